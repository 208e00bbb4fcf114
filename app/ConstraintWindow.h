#pragma once

#include "ConstraintRecord.h"
#include "ConstraintView.h"

#include <QIcon>
#include <QString>
#include <QWidget>

#include <map>
#include <vector>

class OVMesh;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSlider;
class QSpacerItem;
class QTableWidget;
class QVBoxLayout;

// The constraint window's widgets, built in code the way the UI compiler builds a form.
class Ui_ConstraintWindow {
public:
  QVBoxLayout* verticalLayout;
  QHBoxLayout* horizontalLayout;
  QPushButton* consParallelismButton;
  QPushButton* consOrthogonalityButton;
  QPushButton* consColinearEpButton;
  QPushButton* consOverlapButton;
  QPushButton* consCoplanarEpButton;
  QPushButton* consCoplanarButton;
  QSpacerItem* horizontalSpacer;
  QPushButton* deleteButton;
  QTableWidget* consTableWidget;
  QHBoxLayout* horizontalLayout_2;
  QLabel* label;
  QSlider* optimWeightSlider;
  QLabel* label_2;

  void setupUi(QWidget* ConstraintWindow);
  void retranslateUi(QWidget* ConstraintWindow);
};

// The tool window in which the user relates pairs of the canvas's selected meshes by global
// constraints, lists and deletes them, highlights the axes of the meshes of the selected rows, and
// sets the weight of the optimiser's data term. Its table shows the core's constraint list, whose
// row j is record j; it changes the list only through the core's addConstraint and
// removeConstraints.
class ConstraintWindow : public QWidget {
  Q_OBJECT
public:
  // The canvas's core must exist. Sets the core's constraintWeight from the slider (0.1).
  ConstraintWindow(ConstraintView* canvas, QWidget* parent);

  // Rebuilds the table from the core's list and clears every mesh's highlight.
  void refreshTable();
  // The first time the window is shown it is placed beside the canvas; afterwards it stays where
  // the user leaves it.
  void setVisible(bool visible) override;

  struct TypeEntry {
    QString name;
    QIcon icon;
  };

  ConstraintView* canvas;  // not owned
  std::map<int, TypeEntry> typeTable;  // consType -> the text and icon of its rows
  Ui_ConstraintWindow ui;

signals:
  void closePressed();

public slots:
  // Relates the selected meshes: the end-point types need exactly 2, the others at least 2 (every
  // pair in selection order); otherwise an information box tells the user what is needed.
  void tryAddConstraint(consType type);
  // Adds the record for a pair of meshes that holds no sphere; Parallelism and Orthogonality of the
  // same pair replace each other.
  void addConstraintReplace(consType type, std::vector<OVMesh*> meshes);
  // Highlights the axes of the meshes of the selected rows in the colour of each row's type.
  void selectionChanged();
  void deleteSelected();
  void weightSliderMoved(int value);

protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  void placeBesideCanvas();
  bool placed = false;

  // The table's selected rows, in the order the selection model lists them.
  std::vector<int> selectedRows() const;
};
