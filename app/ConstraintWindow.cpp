/*
 * Builds the constraint window in code, then keeps its table in step with the core's constraint
 * list and edits that list when buttons, the Delete key or row selection are used. One table of
 * type buttons drives the creation of the buttons, the clearing of their texts, the names and
 * icons shown in rows, and the button connections. Every reach into the scene, whether the core,
 * the selection, the axis highlights or the view widget, goes through the ConstraintView the
 * window was given. Each change to the list ends in refreshTable, which rebuilds every row and
 * clears every highlight, so row j always stands for record j until the list changes elsewhere.
 */
#include "ConstraintWindow.h"

#include "orvane.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpacerItem>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <iostream>

namespace {

// One row per type button. The member pointer lets one loop build, clear and connect each button,
// and the array's order is the buttons' order from left to right.
struct TypeButton {
  QPushButton* Ui_ConstraintWindow::*button;
  const char* objectName;
  const char* icon;
  consType type;
  const char* name;
};

// Types missing from this array have no button, and refreshTable shows them by number.
const TypeButton kTypeButtons[] = {
    {&Ui_ConstraintWindow::consParallelismButton, "consParallelismButton", "parallelism.png", Parallelism,
     "Parallelism"},
    {&Ui_ConstraintWindow::consOrthogonalityButton, "consOrthogonalityButton", "orthogonality.png", Orthogonality,
     "Orthogonality"},
    {&Ui_ConstraintWindow::consColinearEpButton, "consColinearEpButton", "colinearend.png", ColinearAxisEndpoints,
     "Colinear Axis Endpoints"},
    {&Ui_ConstraintWindow::consOverlapButton, "consOverlapButton", "overlapend.png", OverlappingAxisEndpoints,
     "Overlapping Axis Endpoints"},
    {&Ui_ConstraintWindow::consCoplanarEpButton, "consCoplanarEpButton", "coplanarend.png", CoplanarAxisEndpoints,
     "Coplanar Axis Endpoints"},
    {&Ui_ConstraintWindow::consCoplanarButton, "consCoplanarButton", "coplanar.png", CoplanarAxes, "Coplanar Axes"},
};

QIcon typeIcon(const TypeButton& entry) {
  return QIcon(QString(":/MainWindow/icons/constraints/") + entry.icon);
}

QPushButton* iconButton(QWidget* parent, const char* objectName, const QIcon& icon) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QString::fromUtf8(objectName));
  button->setIcon(icon);
  button->setIconSize(QSize(32, 32));
  return button;
}

bool isSphere(const OVMesh* mesh) { return mesh->type == PrimitiveSphere; }

// pair must hold at least two meshes, which addConstraintReplace ensures. A record matches in
// either order, so (A, B) matches a record of (B, A).
bool samePair(const ConstraintRecord& record, const std::vector<OVMesh*>& pair) {
  if (record.meshes.size() < 2) return false;
  return (record.meshes[0] == pair[0] && record.meshes[1] == pair[1]) ||
         (record.meshes[0] == pair[1] && record.meshes[1] == pair[0]);
}

// Parallelism and Orthogonality exclude each other; no other pair of types does.
bool conflicts(int added, int existing) {
  // Two records of one type on the same pair do not conflict, so adding Parallelism twice to (A,
  // B) keeps both records.
  return (added == Parallelism && existing == Orthogonality) || (added == Orthogonality && existing == Parallelism);
}

}  // namespace

void Ui_ConstraintWindow::setupUi(QWidget* ConstraintWindow) {
  if (ConstraintWindow->objectName().isEmpty())
    ConstraintWindow->setObjectName(QString::fromUtf8("ConstraintWindow"));
  ConstraintWindow->resize(440, 567);
  // The family is not installed on most systems; Qt then falls back to a default family.
  QFont font;
  font.setFamily(QString::fromUtf8("微软雅黑"));
  ConstraintWindow->setFont(font);
  ConstraintWindow->setWindowIcon(QIcon(QString::fromUtf8(":/MainWindow/icons/constraint.png")));

  verticalLayout = new QVBoxLayout(ConstraintWindow);
  verticalLayout->setSpacing(6);
  verticalLayout->setContentsMargins(11, 11, 11, 11);
  verticalLayout->setObjectName(QString::fromUtf8("verticalLayout"));

  horizontalLayout = new QHBoxLayout();
  horizontalLayout->setSpacing(6);
  horizontalLayout->setObjectName(QString::fromUtf8("horizontalLayout"));
  // Each button is created, stored through its member pointer and laid out in array order, before
  // the spacer and the delete button.
  for (const TypeButton& entry : kTypeButtons) {
    this->*entry.button = iconButton(ConstraintWindow, entry.objectName, typeIcon(entry));
    horizontalLayout->addWidget(this->*entry.button);
  }
  // The expanding spacer pushes the delete button to the right end of the row.
  horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
  horizontalLayout->addItem(horizontalSpacer);
  deleteButton =
      iconButton(ConstraintWindow, "deleteButton", QIcon(QString::fromUtf8(":/MainWindow/icons/delete.png")));
  horizontalLayout->addWidget(deleteButton);
  verticalLayout->addLayout(horizontalLayout);

  consTableWidget = new QTableWidget(ConstraintWindow);
  consTableWidget->setColumnCount(2);
  consTableWidget->setHorizontalHeaderItem(0, new QTableWidgetItem());
  consTableWidget->setHorizontalHeaderItem(1, new QTableWidgetItem());
  consTableWidget->setObjectName(QString::fromUtf8("consTableWidget"));
  consTableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
  consTableWidget->setTabKeyNavigation(false);
  consTableWidget->setProperty("showDropIndicator", QVariant(false));
  // Whole rows are selected, so selectedRows(0) in selectedRows() reports each selected row once.
  consTableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
  consTableWidget->setIconSize(QSize(32, 32));
  consTableWidget->setShowGrid(true);
  consTableWidget->horizontalHeader()->setCascadingSectionResizes(false);
  consTableWidget->horizontalHeader()->setDefaultSectionSize(200);
  consTableWidget->horizontalHeader()->setStretchLastSection(true);
  consTableWidget->verticalHeader()->setVisible(false);
  verticalLayout->addWidget(consTableWidget);

  horizontalLayout_2 = new QHBoxLayout();
  horizontalLayout_2->setSpacing(6);
  horizontalLayout_2->setObjectName(QString::fromUtf8("horizontalLayout_2"));
  label = new QLabel(ConstraintWindow);
  label->setObjectName(QString::fromUtf8("label"));
  horizontalLayout_2->addWidget(label);
  optimWeightSlider = new QSlider(ConstraintWindow);
  optimWeightSlider->setObjectName(QString::fromUtf8("optimWeightSlider"));
  // The slider runs 0..100 and starts at 10; weightSliderMoved divides by 100, so the weight runs
  // 0..1.
  optimWeightSlider->setMaximum(100);
  optimWeightSlider->setValue(10);
  optimWeightSlider->setOrientation(Qt::Horizontal);
  horizontalLayout_2->addWidget(optimWeightSlider);
  label_2 = new QLabel(ConstraintWindow);
  label_2->setObjectName(QString::fromUtf8("label_2"));
  horizontalLayout_2->addWidget(label_2);
  verticalLayout->addLayout(horizontalLayout_2);

  retranslateUi(ConstraintWindow);
  // Connects slots named on_<object>_<signal> on the window, if it has any.
  QMetaObject::connectSlotsByName(ConstraintWindow);
}

void Ui_ConstraintWindow::retranslateUi(QWidget* ConstraintWindow) {
  ConstraintWindow->setWindowTitle(QCoreApplication::translate("ConstraintWindow", "ConstraintWindow"));
  // Type and delete buttons show icons only.
  for (const TypeButton& entry : kTypeButtons) (this->*entry.button)->setText(QString());
  deleteButton->setText(QString());
  label->setText(QCoreApplication::translate("ConstraintWindow", "Prefer Endpoint Change"));
  label_2->setText(QCoreApplication::translate("ConstraintWindow", "Prefer Z Axis Change"));
}

ConstraintWindow::ConstraintWindow(ConstraintView* canvas, QWidget* parent)
    // A tool window floats over the main window only, and the main window's shortcuts keep working
    // while it is active.
    : QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint),
      canvas(canvas) {
  // Builds the widgets first, because everything below reaches them through ui.
  ui.setupUi(this);
  ui.consTableWidget->horizontalHeaderItem(0)->setText(tr("Type"));
  ui.consTableWidget->horizontalHeaderItem(1)->setText(tr("Mesh ID(s)"));
  // At this point typeTable is still empty, so this first pass shows every row's type by number.
  refreshTable();
  for (const TypeButton& entry : kTypeButtons) typeTable[entry.type] = {entry.name, typeIcon(entry)};

  for (const TypeButton& entry : kTypeButtons) {
    const consType type = entry.type;
    // The type is captured by value, so each button adds its own type, even though entry is a loop
    // variable.
    connect(ui.*entry.button, &QPushButton::pressed, this, [this, type]() { tryAddConstraint(type); });
  }
  connect(ui.consTableWidget, &QTableWidget::itemSelectionChanged, this, &ConstraintWindow::selectionChanged);
  connect(ui.deleteButton, &QPushButton::pressed, this, &ConstraintWindow::deleteSelected);
  connect(ui.optimWeightSlider, &QSlider::valueChanged, this, &ConstraintWindow::weightSliderMoved);

  // The slider's starting value of 10 gives a core weight of 0.1 before the user moves the slider.
  canvas->constraintCore()->constraintWeight = ui.optimWeightSlider->value() / 100.0;
  std::cout << "Weight set to " << canvas->constraintCore()->constraintWeight << std::endl;
}

void ConstraintWindow::refreshTable() {
  // Highlights belong to the selected rows, and those rows are about to be dropped.
  for (OVMesh* mesh : canvas->constraintCore()->getMeshes()) canvas->setAxisHighlight(mesh, -1);
  QTableWidget* table = ui.consTableWidget;
  // Dropping every row and inserting them again keeps row j equal to record j, even after
  // deletions from the middle of the list.
  table->setRowCount(0);
  const std::vector<ConstraintRecord>& records = canvas->constraintCore()->constraints;
  for (size_t j = 0; j < records.size(); ++j) {
    const ConstraintRecord& record = records[j];
    const int row = static_cast<int>(j);
    table->insertRow(row);
    const auto entry = typeTable.find(record.type);
    auto* typeItem = entry != typeTable.end() ? new QTableWidgetItem(entry->second.icon, entry->second.name)
                                              : new QTableWidgetItem(QString::number(record.type));
    table->setItem(row, 0, typeItem);
    QStringList ids;
    // Only the first two mesh ids are shown. A record with fewer meshes shows fewer ids, and one
    // with none shows an empty cell.
    for (size_t k = 0; k < record.meshes.size() && k < 2; ++k) ids << QString::number(record.meshes[k]->id);
    table->setItem(row, 1, new QTableWidgetItem(ids.join(", ")));
  }
  // The longest type name shows whole; the ids take what is left.
  table->resizeColumnToContents(0);
}

void ConstraintWindow::tryAddConstraint(consType type) {
  const std::vector<OVMesh*> selected = canvas->selectedMeshes();
  // The end-point types relate exactly one pair. The other types are spread over every pair of the
  // selection.
  const bool endpointType =
      type == ColinearAxisEndpoints || type == OverlappingAxisEndpoints || type == CoplanarAxisEndpoints;
  if (endpointType) {
    if (selected.size() != 2) {
      QMessageBox::information(this, tr("Selected mismatch"), tr("The required constraint needs 2 meshes precisely."),
                               QMessageBox::Ok);
      return;
    }
    addConstraintReplace(type, selected);
  } else {
    if (selected.size() < 2) {
      QMessageBox::information(this, tr("Selected mismatch"), tr("The required constraint needs more than 2 meshes."),
                               QMessageBox::Ok);
      return;
    }
    // Each unordered pair is visited once, with a before b in selection order. For A, B and C that
    // gives (A,B), (A,C) and (B,C), which is n(n-1)/2 calls in all. Pairs holding a sphere are
    // passed over silently inside addConstraintReplace.
    for (size_t a = 0; a < selected.size(); ++a)
      for (size_t b = a + 1; b < selected.size(); ++b) addConstraintReplace(type, {selected[a], selected[b]});
  }
  refreshTable();
}

void ConstraintWindow::addConstraintReplace(consType type, std::vector<OVMesh*> meshes) {
  // A sphere has no axis to constrain, so the request is dropped without telling the user.
  if (meshes.size() != 2 || isSphere(meshes[0]) || isSphere(meshes[1])) return;
  ov::Orvane* core = canvas->constraintCore();
  std::vector<int> replaced;
  // The conflicting records' indexes are collected before removal, so the loop never runs over a
  // list that is shrinking. For example, adding Orthogonality to (B, A) removes a Parallelism
  // record on (A, B) first.
  for (size_t j = 0; j < core->constraints.size(); ++j)
    if (samePair(core->constraints[j], meshes) && conflicts(type, core->constraints[j].type))
      replaced.push_back(static_cast<int>(j));
  core->removeConstraints(replaced);
  // The new record is appended, so it lands in the table's last row after refreshTable.
  core->addConstraint(type, meshes);
}

std::vector<int> ConstraintWindow::selectedRows() const {
  std::vector<int> rows;
  // Only rows whose every column is selected are reported, and with whole-row selection that is
  // every selected row.
  for (const QModelIndex& index : ui.consTableWidget->selectionModel()->selectedRows(0)) rows.push_back(index.row());
  return rows;
}

void ConstraintWindow::selectionChanged() {
  ov::Orvane* core = canvas->constraintCore();
  // Every highlight is cleared first, so meshes of rows that are no longer selected lose their
  // colour.
  for (OVMesh* mesh : core->getMeshes()) canvas->setAxisHighlight(mesh, -1);
  // The table may lag behind a list changed elsewhere until the canvas asks for a refresh.
  for (int row : selectedRows()) {
    // An index past the end of the core's list is skipped rather than read.
    if (row < 0 || static_cast<size_t>(row) >= core->constraints.size()) continue;
    const ConstraintRecord& record = core->constraints[row];
    // A mesh in several selected rows keeps the type of the last row listed.
    for (OVMesh* mesh : record.meshes) canvas->setAxisHighlight(mesh, record.type);
  }
  // The new highlights only show once the view repaints.
  canvas->viewWidget()->update();
}

void ConstraintWindow::deleteSelected() {
  // The rows are passed in selection-model order, and they are equal to record indexes because the
  // table mirrors the list.
  canvas->constraintCore()->removeConstraints(selectedRows());
  refreshTable();
}

void ConstraintWindow::weightSliderMoved(int value) {
  // Slider value 25 sets the weight to 0.25.
  canvas->constraintCore()->constraintWeight = value / 100.0;
  std::cout << "Weight set to " << canvas->constraintCore()->constraintWeight << std::endl;
}

void ConstraintWindow::setVisible(bool visible) {
  // Placement happens once, before the first show, so a window the user has moved stays where it
  // is when it is hidden and shown again.
  if (visible && !placed) {
    placeBesideCanvas();
    placed = true;
  }
  QWidget::setVisible(visible);
}

// Right of the canvas's visible part when the screen has room there, otherwise over the right edge
// of that part, level with its top: never over the menus and tool bars above the canvas.
void ConstraintWindow::placeBesideCanvas() {
  const QWidget* view = canvas->viewWidget();
  // Only the part of the canvas that is visible inside its scroll area counts. A widget that shows
  // nothing falls back to its whole rectangle.
  QRect area = view->visibleRegion().boundingRect();
  if (area.isEmpty()) area = view->rect();
  area.moveTopLeft(view->mapToGlobal(area.topLeft()));
  const QScreen* screen = view->screen();
  // Without a screen, the canvas's own area bounds the placement.
  const QRect available = screen ? screen->availableGeometry() : area;
  // The frame may not be known before the first show, so the size is at least the client size.
  const QSize frame = frameGeometry().size().expandedTo(size());
  QPoint at(area.right() + 1, area.top());
  // With a canvas area whose right edge is 1279, a frame 440 wide and a screen whose right edge is
  // 1599, x starts at 1280. Since 1719 > 1599, it moves to 840, so the window overlaps the
  // canvas's right edge.
  if (at.x() + frame.width() - 1 > available.right()) at.setX(area.right() + 1 - frame.width());
  at.setX(std::max(at.x(), available.left()));
  // The window is kept on screen vertically. If it is taller than the screen, it sticks to the
  // top.
  at.setY(std::clamp(at.y(), available.top(), std::max(available.top(), available.bottom() + 1 - frame.height())));
  move(at);
}

bool ConstraintWindow::event(QEvent* event) {
  // The main window's Delete deletes meshes: here the key deletes the selected rows.
  if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    // Accepting the override stops the main window's Delete shortcut, so Qt delivers the key as an
    // ordinary press to keyPressEvent.
    event->accept();
    return true;
  }
  return QWidget::event(event);
}

void ConstraintWindow::closeEvent(QCloseEvent* event) {
  // Lets the main window uncheck its menu action so that it stays in step with the window.
  emit closePressed();
  event->accept();
}

void ConstraintWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete)
    deleteSelected();
  else
    event->ignore();
}
