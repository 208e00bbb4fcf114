#pragma once

#include <QWidget>

#include <string>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QFormLayout;
class QGLWindow;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTabWidget;
class QVBoxLayout;

// The settings window's widgets, built in code the way the UI compiler builds a form. The editors'
// ranges and steps come from ov::settingRanges.
class Ui_SettingsWindow {
public:
  QVBoxLayout* verticalLayout;
  QTabWidget* tabWidget;
  QWidget* tab;
  QVBoxLayout* verticalLayout_2;
  QGroupBox* groupBox;
  QFormLayout* formLayout;
  QLabel* label;
  QDoubleSpinBox* StraiSIRSpinBox;
  QLabel* label_2;
  QDoubleSpinBox* StraiSORBSpinBox;
  QLabel* label_3;
  QDoubleSpinBox* StraiSOROSpinBox;
  QLabel* label_4;
  QSpinBox* StraiSFSpinBox;
  QGroupBox* groupBox_2;
  QFormLayout* formLayout_2;
  QLabel* Outer;
  QDoubleSpinBox* BendSORSpin;
  QLabel* label_5;
  QSpinBox* BendSFSpin;
  QLabel* label_6;
  QSpinBox* bendMBASpin;
  QWidget* tab_2;
  QVBoxLayout* verticalLayout_3;
  QGroupBox* groupBox_3;
  QFormLayout* formLayout_3;
  QLabel* label_7;
  QComboBox* texMethodCombo;
  QLabel* label_8;
  QCheckBox* teCheck;
  QLabel* label_13;
  QSpinBox* texExpLenSpin;
  QWidget* EdgeD;
  QVBoxLayout* verticalLayout_4;
  QGroupBox* groupBox_4;
  QFormLayout* formLayout_4;
  QLabel* label_9;
  QDoubleSpinBox* snapPenSpin;
  QLabel* label_12;
  QCheckBox* ACBCheck;
  QGroupBox* groupBox_5;
  QFormLayout* formLayout_5;
  QLabel* label_10;
  QLineEdit* cobIpEdit;
  QDialogButtonBox* buttonBox;

  void setupUi(QWidget* SettingsWindow);
  void retranslateUi(QWidget* SettingsWindow);
};

// The "Settings" dialog and the owner of the settings file. Its editors are an editing copy of
// values that live elsewhere: the modeling and texture settings in the canvas's core, the edge
// settings in the canvas's AppSettings, the anti-aliasing request in the canvas.
// fillWidgets copies the values into the editors, applySettings copies them back and saves the
// file; Cancel and the close button drop the edits, so that a later save (the anti-aliasing switch
// runs applySettings too) never applies what the user cancelled.
class SettingsWindow : public QWidget {
  Q_OBJECT
public:
  SettingsWindow(QGLWindow* canvas, QWidget* parent);

  // Shows tab 0 and sets every editor from the value it edits.
  void fillWidgets();
  // Reads the settings file into the core and the canvas's settings, then runs fillWidgets.
  void loadSettings();

  QGLWindow* canvas;
  Ui_SettingsWindow ui;

public slots:
  // Editors to values, then saves the file; false when the file could not be written.
  bool applySettings();
  // applySettings for a change made outside the dialog (the canvas's anti-aliasing switch); a file
  // that could not be written is told in a box.
  void saveRequested();
  void onButtonBoxClicked(QAbstractButton* button);

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void storeEditors();
  // Ok and Apply: tell the user when the file could not be written.
  void applyFromDialog();
  void reportSaveFailure();

  // Why the last save failed, for the box that tells it.
  std::string saveProblem_;
};
