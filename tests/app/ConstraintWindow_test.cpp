/*
 * Drives the constraint window of a real canvas, and then of the main window, to check what it
 * shows and what it does. The fixture builds three upright cylinders and a sphere, shows the
 * window, and clears the message log. Helpers set the canvas selection, click the type buttons,
 * and read back the core's records and the table's rows in the same (type, id, id) or "name | ids"
 * form. They also select table rows and read the cylinders' highlights, or count coloured pixels
 * along their axes in a grabbed frame. The canvas selection and the table selection are separate
 * inputs: buttons read the first, while highlights and deletion read the second.
 */
#include "ConstraintWindow.h"

#include "AbstractTool.h"
#include "MainWindow.h"
#include "QGLWindow.h"
#include "TemporaryWorkingDirectory.h"
#include "ToolTestCanvas.h"
#include "orvane.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTableWidget>
#include <QTest>
#include <QMenuBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

using Vec3d = OpenMesh::Vec3d;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The real canvas with three upright cylinders and a sphere; its constraint window is shown.
class ConstraintWindowTest : public ::testing::Test {
protected:
  // The cylinders are placed at x = 200, 420 and 640 (200 + 220 * i). The sphere's anchors use
  // widgetHeight minus an offset, so the sphere sits near the same height whatever the canvas
  // size.
  void SetUp() override {
    scene = std::make_unique<ToolTestCanvas>(QSize(900, 640));
    canvas = scene->canvas.get();
    core = canvas->core;
    window = canvas->constraintWindow;
    for (int i = 0; i < 3; ++i) {
      cylinder[i] = scene->addCylinder(200 + 220 * i, 520, 35, 300);
      ASSERT_NE(cylinder[i], nullptr);
    }
    core->setPrimitiveType(PrimitiveSphere);
    const int H = canvas->widgetHeight;
    // Four anchors 40 pixels from the point (780, H - 110), above, left, below and right of it;
    // confirming them appends the sphere to core->meshes, so it is taken from the back.
    core->anchors = {OpenMesh::Vec2d(780, H - 150), OpenMesh::Vec2d(740, H - 110), OpenMesh::Vec2d(780, H - 70),
                     OpenMesh::Vec2d(820, H - 110)};
    core->confirmAnchor(true);
    sphere = core->meshes.back();
    ASSERT_EQ(sphere->type, PrimitiveSphere);
    // Display states are rebuilt after the sphere is added so that displayState(sphere) exists
    // before any test selects it; the window is only shown once the scene is complete.
    canvas->rebuildDisplayStates();
    canvas->toggleConstraint(true);
    // Clearing the answerer's log means each test sees only the boxes raised by its own steps.
    scene->answerer.seen.clear();
  }

  // Every flag is cleared first, so the list replaces the whole selection rather than adding to
  // it; the order of the list has no effect, as the pairing test shows.
  void select(std::vector<OVMesh*> meshes) {
    for (auto& entry : canvas->displayStates) entry.second.selected = false;
    for (OVMesh* mesh : meshes) canvas->displayState(mesh).selected = true;
  }

  // The index is a constraint type, and the array follows the type order checked by the form test.
  // An index outside 0..5 is not checked.
  QPushButton* button(int type) {
    QPushButton* buttons[] = {window->ui.consParallelismButton, window->ui.consOrthogonalityButton,
                              window->ui.consColinearEpButton,  window->ui.consOverlapButton,
                              window->ui.consCoplanarEpButton,  window->ui.consCoplanarButton};
    return buttons[type];
  }

  // Pending events are processed after the click so the table refresh and any queued work are done
  // before the caller reads records.
  void press(int type) {
    QTest::mouseClick(button(type), Qt::LeftButton);
    QApplication::processEvents();
  }

  // (type, first id, second id) of every record, and the rows of the table in the same form.
  using Row = std::tuple<int, int, int>;
  // Reads the first two meshes of each record, so it relies on every record holding a pair.
  std::vector<Row> records() {
    std::vector<Row> rows;
    for (const ConstraintRecord& r : core->constraints) rows.emplace_back(r.type, r.meshes[0]->id, r.meshes[1]->id);
    return rows;
  }
  // Builds strings like "Parallelism | 3, 4" from the two cells of each row, in the same form as
  // ids().
  std::vector<std::string> tableRows() {
    std::vector<std::string> rows;
    QTableWidget* table = window->ui.consTableWidget;
    for (int r = 0; r < table->rowCount(); ++r)
      rows.push_back((table->item(r, 0)->text() + " | " + table->item(r, 1)->text()).toStdString());
    return rows;
  }
  std::string ids(const OVMesh* a, const OVMesh* b) { return std::to_string(a->id) + ", " + std::to_string(b->id); }

  // Rows are selected through the selection model with the Rows flag, in the order listed. The
  // highlight test depends on that order, because the last listed row wins. An empty list leaves
  // no row selected.
  void selectRows(std::vector<int> rows) {
    QTableWidget* table = window->ui.consTableWidget;
    table->clearSelection();
    for (int r : rows)
      table->selectionModel()->select(table->model()->index(r, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  // One value per cylinder, in cylinder order: -1 when unhighlighted, otherwise the type of the
  // highlighting row.
  std::vector<int> highlights() {
    std::vector<int> h;
    for (OVMesh* mesh : {cylinder[0], cylinder[1], cylinder[2]}) h.push_back(canvas->displayState(mesh).highlight);
    return h;
  }

  // Pixels of the picture (top row first) within 3 pixels of the axis of the mesh at 1/4 and 3/4 of
  // its length (its id label sits in the middle) that have the colour.
  int axisPixelsOf(const QImage& frame, const OVMesh* mesh, QColor colour) {
    // The GL context is made current and the projection set up so that viewport->project uses the
    // canvas's present matrices.
    canvas->makeCurrent();
    canvas->setupProjection();
    int found = 0;
    for (double t : {0.25, 0.75}) {
      // Samples the axis at 1/4 and 3/4 of its length from the first ring centre, avoiding the id
      // label drawn at the middle.
      const Vec3d p = mesh->ringCentres.front() + mesh->axisDir * (mesh->axisLength * t);
      const Vec3d w = core->viewport->project(p);
      // Projected y counts up from the bottom while image rows count down, so it is flipped. In
      // the 640-pixel-high fixture frame, w[1] = 100 gives row 539.
      const int x = static_cast<int>(w[0]), y = frame.height() - 1 - static_cast<int>(w[1]);
      // A 7 x 7 box around each sample point gives at most 98 matches for a mesh. frame.valid
      // skips pixels that fall outside the frame.
      for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
          if (frame.valid(x + dx, y + dy) && QColor(frame.pixel(x + dx, y + dy)) == colour) ++found;
    }
    return found;
  }

  // The scene owns the canvas. All the raw pointers below borrow from it and are only set by
  // SetUp.
  std::unique_ptr<ToolTestCanvas> scene;
  QGLWindow* canvas = nullptr;
  ov::Orvane* core = nullptr;
  ConstraintWindow* window = nullptr;
  OVMesh* cylinder[3] = {};
  OVMesh* sphere = nullptr;
};

// Pins the designer form: flags, size, font, layouts and widget order, the six buttons with icons
// but no text, then a spacer and the delete button.
TEST_F(ConstraintWindowTest, IsTheCanvasToolWindowWithItsForm) {
  EXPECT_EQ(window->parentWidget(), canvas);
  EXPECT_EQ(window->objectName(), "ConstraintWindow");
  EXPECT_EQ(window->windowTitle(), "ConstraintWindow");
  // Qt adds the system menu that a close button needs.
  EXPECT_EQ(window->windowFlags(), Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                                       Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint);
  EXPECT_EQ(window->size(), QSize(440, 567));
  EXPECT_FALSE(window->windowIcon().isNull());
  EXPECT_EQ(window->font().family(), QString::fromUtf8("微软雅黑"));

  QVBoxLayout* column = window->ui.verticalLayout;
  ASSERT_EQ(window->layout(), column);
  EXPECT_EQ(column->spacing(), 6);
  EXPECT_EQ(column->contentsMargins(), QMargins(11, 11, 11, 11));
  ASSERT_EQ(column->count(), 3);
  EXPECT_EQ(column->itemAt(0)->layout(), window->ui.horizontalLayout);
  EXPECT_EQ(column->itemAt(1)->widget(), window->ui.consTableWidget);
  EXPECT_EQ(column->itemAt(2)->layout(), window->ui.horizontalLayout_2);

  const char* names[] = {"consParallelismButton", "consOrthogonalityButton", "consColinearEpButton",
                         "consOverlapButton",     "consCoplanarEpButton",    "consCoplanarButton"};
  QHBoxLayout* buttons = window->ui.horizontalLayout;
  ASSERT_EQ(buttons->count(), 8);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(buttons->itemAt(i)->widget(), window->findChild<QPushButton*>(names[i]));
    EXPECT_EQ(button(i)->objectName(), names[i]);
    EXPECT_TRUE(button(i)->text().isEmpty());
    EXPECT_FALSE(button(i)->icon().isNull());
    EXPECT_EQ(button(i)->iconSize(), QSize(32, 32));
    EXPECT_FALSE(window->typeTable.at(i).icon.isNull());
  }
  EXPECT_NE(buttons->itemAt(6)->spacerItem(), nullptr);
  EXPECT_EQ(buttons->itemAt(7)->widget(), window->ui.deleteButton);
  EXPECT_EQ(window->ui.deleteButton->objectName(), "deleteButton");
  EXPECT_FALSE(window->ui.deleteButton->icon().isNull());

  std::vector<std::string> typeNames;
  // typeTable is iterated in key order, so the names come out in the same type order as the
  // buttons.
  for (const auto& entry : window->typeTable) typeNames.push_back(entry.second.name.toStdString());
  EXPECT_EQ(typeNames, (std::vector<std::string>{"Parallelism", "Orthogonality", "Colinear Axis Endpoints",
                                                 "Overlapping Axis Endpoints", "Coplanar Axis Endpoints",
                                                 "Coplanar Axes"}));

  QTableWidget* table = window->ui.consTableWidget;
  ASSERT_EQ(table->columnCount(), 2);
  EXPECT_EQ(table->horizontalHeaderItem(0)->text(), "Type");
  EXPECT_EQ(table->horizontalHeaderItem(1)->text(), "Mesh ID(s)");
  EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_FALSE(table->tabKeyNavigation());
  EXPECT_FALSE(table->showDropIndicator());
  EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(table->iconSize(), QSize(32, 32));
  EXPECT_TRUE(table->showGrid());
  EXPECT_FALSE(table->horizontalHeader()->cascadingSectionResizes());
  EXPECT_EQ(table->horizontalHeader()->defaultSectionSize(), 200);
  EXPECT_TRUE(table->horizontalHeader()->stretchLastSection());
  EXPECT_FALSE(table->verticalHeader()->isVisible());

  QHBoxLayout* weight = window->ui.horizontalLayout_2;
  ASSERT_EQ(weight->count(), 3);
  EXPECT_EQ(weight->itemAt(0)->widget(), window->ui.label);
  EXPECT_EQ(weight->itemAt(1)->widget(), window->ui.optimWeightSlider);
  EXPECT_EQ(weight->itemAt(2)->widget(), window->ui.label_2);
  EXPECT_EQ(window->ui.label->text(), "Prefer Endpoint Change");
  EXPECT_EQ(window->ui.label_2->text(), "Prefer Z Axis Change");
  QSlider* slider = window->ui.optimWeightSlider;
  EXPECT_EQ(slider->orientation(), Qt::Horizontal);
  EXPECT_EQ(slider->minimum(), 0);
  EXPECT_EQ(slider->maximum(), 100);
  EXPECT_EQ(slider->value(), 10);
  // The slider starts at 10, and the window has already turned that into the core's weight 10 /
  // 100 = 0.1.
  EXPECT_DOUBLE_EQ(core->constraintWeight, 0.1);
}

TEST_F(ConstraintWindowTest, ConstructionSetsTheDataWeightFromTheSlider) {
  core->constraintWeight = 0.7;
  CaptureStdout();
  // A second window on the same canvas overwrites the 0.7 set above with its own slider's 0.1
  // while it is being built, and prints the message.
  ConstraintWindow second(canvas, canvas);
  EXPECT_EQ(GetCapturedStdout(), "Weight set to 0.1\n");
  EXPECT_DOUBLE_EQ(core->constraintWeight, 0.1);
}

// Three selected meshes give all three pairs, (a, b), (a, c) and (b, c), ordered by scene order.
// No message box is raised.
TEST_F(ConstraintWindowTest, PairsOfThreeSelectedMeshesAreRelatedInSelectionOrder) {
  OVMesh *a = cylinder[0], *b = cylinder[1], *c = cylinder[2];
  select({c, a, b});  // the selection follows the scene's order, not the order of selecting
  press(Parallelism);
  EXPECT_EQ(records(), (std::vector<Row>{{Parallelism, a->id, b->id}, {Parallelism, a->id, c->id},
                                         {Parallelism, b->id, c->id}}));
  EXPECT_EQ(tableRows(), (std::vector<std::string>{"Parallelism | " + ids(a, b), "Parallelism | " + ids(a, c),
                                                   "Parallelism | " + ids(b, c)}));
  EXPECT_FALSE(window->ui.consTableWidget->item(0, 0)->icon().isNull());
  EXPECT_TRUE(scene->answerer.seen.isEmpty());

  select({a, c});
  // Endpoint types take exactly two meshes; the new row is appended after the three parallelism
  // rows.
  press(CoplanarAxisEndpoints);
  EXPECT_EQ(tableRows().back(), "Coplanar Axis Endpoints | " + ids(a, c));
}

TEST_F(ConstraintWindowTest, ParallelismAndOrthogonalityOfAPairReplaceEachOther) {
  OVMesh *a = cylinder[0], *b = cylinder[1], *c = cylinder[2];
  // The pair is given as {b, a}, yet the Orthogonality press on {a, b} below replaces it.
  // Replacement therefore ignores the order within a pair, and the new record goes to the end.
  window->addConstraintReplace(Parallelism, {b, a});
  window->addConstraintReplace(CoplanarAxes, {a, b});
  window->addConstraintReplace(Parallelism, {a, c});
  select({a, b});
  press(Orthogonality);
  EXPECT_EQ(records(), (std::vector<Row>{{CoplanarAxes, a->id, b->id}, {Parallelism, a->id, c->id},
                                         {Orthogonality, a->id, b->id}}));
  EXPECT_EQ(tableRows().back(), "Orthogonality | " + ids(a, b));
  press(Parallelism);
  EXPECT_EQ(records(), (std::vector<Row>{{CoplanarAxes, a->id, b->id}, {Parallelism, a->id, c->id},
                                         {Parallelism, a->id, b->id}}));
  // The same relation twice is two rows; the other types replace nothing.
  press(Parallelism);
  press(CoplanarAxes);
  press(OverlappingAxisEndpoints);
  EXPECT_EQ(records().size(), 6u);
  EXPECT_EQ(tableRows()[2], tableRows()[3]);
}

struct MismatchCase {
  std::vector<int> selected;  // cylinder indices
  std::vector<int> types;
  const char* message;
};

// Pairwise types with 0 or 1 meshes, and endpoint types with 1 or 3 meshes. Each press is expected
// to log exactly one "title|text" box and leave no record.
TEST_F(ConstraintWindowTest, WrongSelectionsAreExplainedAndChangeNothing) {
  const MismatchCase cases[] = {
      {{}, {Parallelism, Orthogonality, CoplanarAxes}, "The required constraint needs more than 2 meshes."},
      {{1}, {Parallelism, Orthogonality, CoplanarAxes}, "The required constraint needs more than 2 meshes."},
      {{0, 1, 2},
       {ColinearAxisEndpoints, OverlappingAxisEndpoints, CoplanarAxisEndpoints},
       "The required constraint needs 2 meshes precisely."},
      {{2},
       {ColinearAxisEndpoints, OverlappingAxisEndpoints, CoplanarAxisEndpoints},
       "The required constraint needs 2 meshes precisely."},
  };
  for (const MismatchCase& c : cases) {
    std::vector<OVMesh*> chosen;
    for (int i : c.selected) chosen.push_back(cylinder[i]);
    select(chosen);
    for (int type : c.types) {
      SCOPED_TRACE(std::to_string(c.selected.size()) + " selected, type " + std::to_string(type));
      scene->answerer.seen.clear();
      press(type);
      // The box appears after the click returns, so the loop polls for up to a second (100 x 10
      // ms).
      for (int i = 0; i < 100 && scene->answerer.seen.isEmpty(); ++i) QTest::qWait(10);
      EXPECT_EQ(scene->answerer.seen, QStringList{QString("Selected mismatch|") + c.message});
      EXPECT_TRUE(core->constraints.empty());
    }
  }
}

// With {a, b, sphere}, Parallelism gives (a, b), Orthogonality then replaces it, and CoplanarAxes
// is appended. Every pair containing the sphere is dropped, hence two records.
TEST_F(ConstraintWindowTest, PairsWithASphereAreSkippedSilently) {
  OVMesh *a = cylinder[0], *b = cylinder[1];
  select({a, sphere});
  for (int type : {ColinearAxisEndpoints, OverlappingAxisEndpoints, CoplanarAxisEndpoints}) press(type);
  EXPECT_TRUE(core->constraints.empty());
  select({a, b, sphere});
  for (int type : {Parallelism, Orthogonality, CoplanarAxes}) press(type);
  EXPECT_EQ(records(), (std::vector<Row>{{Orthogonality, a->id, b->id}, {CoplanarAxes, a->id, b->id}}));
  window->addConstraintReplace(Parallelism, {sphere, b});
  EXPECT_EQ(records().size(), 2u);
  // A short wait gives any queued box time to appear before the log is checked to be empty.
  QTest::qWait(50);
  EXPECT_TRUE(scene->answerer.seen.isEmpty()) << scene->answerer.seen.join("; ").toStdString();
}

TEST_F(ConstraintWindowTest, DeletesTheSelectedRowsByButtonAndByKey) {
  OVMesh *a = cylinder[0], *b = cylinder[1], *c = cylinder[2];
  const int types[] = {Parallelism, CoplanarAxes, OverlappingAxisEndpoints, ColinearAxisEndpoints,
                       CoplanarAxisEndpoints, Orthogonality};
  // type % 2 picks b or c as the partner; the expected records after deletion show which rows held
  // which pair.
  for (int type : types) core->addConstraint(type, {a, type % 2 ? b : c});
  // core->addConstraint does not update the window, so the table must be rebuilt before rows can
  // be selected.
  window->refreshTable();
  // Rows 4, 0 and 2 are selected out of order; all three are deleted, leaving the original rows 1,
  // 3 and 5.
  selectRows({4, 0, 2});
  QTest::mouseClick(window->ui.deleteButton, Qt::LeftButton);
  EXPECT_EQ(records(), (std::vector<Row>{{CoplanarAxes, a->id, b->id}, {ColinearAxisEndpoints, a->id, c->id},
                                         {Orthogonality, a->id, b->id}}));
  EXPECT_EQ(tableRows().size(), 3u);

  selectRows({1});
  QKeyEvent other(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
  QApplication::sendEvent(window, &other);
  // Backspace is left unaccepted, and no record changes; only Delete removes rows.
  EXPECT_FALSE(other.isAccepted());
  EXPECT_EQ(records().size(), 3u);
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(window, &del);
  EXPECT_EQ(records(), (std::vector<Row>{{CoplanarAxes, a->id, b->id}, {Orthogonality, a->id, b->id}}));
  EXPECT_EQ(tableRows(), (std::vector<std::string>{"Coplanar Axes | " + ids(a, b), "Orthogonality | " + ids(a, b)}));
}

// The weight is the slider value over 100, printed without trailing zeros: 55 prints 0.55, 0
// prints 0 and 100 prints 1.
TEST_F(ConstraintWindowTest, SliderSetsTheDataWeightAndSaysSo) {
  const struct {
    int value;
    double weight;
    const char* text;
  } cases[] = {{55, 0.55, "Weight set to 0.55\n"}, {0, 0.0, "Weight set to 0\n"}, {100, 1.0, "Weight set to 1\n"}};
  for (const auto& c : cases) {
    CaptureStdout();
    window->ui.optimWeightSlider->setValue(c.value);
    EXPECT_EQ(GetCapturedStdout(), c.text);
    EXPECT_DOUBLE_EQ(core->constraintWeight, c.weight);
  }
}

// The axes are drawn over everything while the window is shown: in the colour of the type of
// the selected row for the meshes of that row, in no colour for the others.
TEST_F(ConstraintWindowTest, SelectedRowsColourTheAxesOfTheirMeshes) {
  OVMesh *a = cylinder[0], *b = cylinder[1], *c = cylinder[2];
  // Row 0 is Parallelism (a, b), drawn yellow here; row 1 is CoplanarAxes (b, c), drawn green.
  // More than 10 matching pixels out of the 98 sampled counts as drawn.
  core->addConstraint(Parallelism, {a, b});
  core->addConstraint(CoplanarAxes, {b, c});
  window->refreshTable();
  const QColor yellow(255, 255, 0), green(0, 255, 0);

  selectRows({0});
  EXPECT_EQ(highlights(), (std::vector<int>{Parallelism, Parallelism, -1}));
  QImage frame = canvas->grabFramebuffer();
  EXPECT_GT(axisPixelsOf(frame, a, yellow), 10);
  EXPECT_GT(axisPixelsOf(frame, b, yellow), 10);
  EXPECT_EQ(axisPixelsOf(frame, c, yellow), 0);
  EXPECT_EQ(axisPixelsOf(frame, c, green), 0);

  // A mesh in several selected rows takes the type of the last row listed.
  selectRows({0, 1});
  // b sits in both rows and is not checked; a keeps row 0's type and c takes row 1's.
  EXPECT_EQ(highlights()[0], Parallelism);
  EXPECT_EQ(highlights()[2], CoplanarAxes);
  frame = canvas->grabFramebuffer();
  EXPECT_GT(axisPixelsOf(frame, c, green), 10);

  selectRows({});
  EXPECT_EQ(highlights(), (std::vector<int>{-1, -1, -1}));
  frame = canvas->grabFramebuffer();
  for (OVMesh* mesh : {a, b, c}) {
    EXPECT_EQ(axisPixelsOf(frame, mesh, yellow), 0);
    EXPECT_EQ(axisPixelsOf(frame, mesh, green), 0);
  }

  // Hidden, the window's highlights are not drawn.
  selectRows({0});
  // Hiding the window through the canvas clears constraintWindowVisible. The row stays selected,
  // but its highlight is no longer drawn.
  canvas->toggleConstraint(false);
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(canvas->constraintWindowVisible);
  frame = canvas->grabFramebuffer();
  EXPECT_EQ(axisPixelsOf(frame, a, yellow), 0);
}

// Row 2 is Parallelism (a, c), so a starts out highlighted.
TEST_F(ConstraintWindowTest, TableFollowsTheCanvasAfterDeletionsAndLoads) {
  OVMesh *a = cylinder[0], *b = cylinder[1], *c = cylinder[2];
  core->addConstraint(Parallelism, {a, b});
  core->addConstraint(Orthogonality, {b, c});
  core->addConstraint(Parallelism, {a, c});
  window->refreshTable();
  selectRows({2});
  ASSERT_EQ(canvas->displayState(a).highlight, Parallelism);

  select({b});
  // Deleting b drops both records that use it. The rebuilt table keeps only (a, c) with no row
  // selected, so a's highlight returns to -1.
  canvas->deleteSelected();
  EXPECT_EQ(tableRows(), (std::vector<std::string>{"Parallelism | " + ids(a, c)}));
  EXPECT_EQ(canvas->displayState(a).highlight, -1);

  // Loading a picture drops every record, also when the models are kept.
  const std::string path = scene->directory.filePath("again.png").toStdString();
  // The new picture is a plain grey 640 x 480 image in the scene's directory. Loading it clears
  // every record and empties the table.
  ASSERT_TRUE(cv::imwrite(path, cv::Mat(480, 640, CV_8UC3, cv::Scalar(90, 90, 90))));
  canvas->loadImage(path);
  EXPECT_EQ(core->getMeshes().size(), 3u);
  EXPECT_TRUE(core->constraints.empty());
  EXPECT_EQ(window->ui.consTableWidget->rowCount(), 0);
}

// In the main window the constraint window opens beside the canvas, clear of the menus and tool
// bars, as a tool window that floats over the main window only; the mode shortcuts work while it is
// active, its Delete deletes rows and not meshes, and its type names show whole.
TEST(ConstraintWindowInTheMainWindow, OpensBesideTheCanvasAndLeavesTheShortcutsWorking) {
  TemporaryWorkingDirectory workingDirectory;
  ModalAnswerer answerer;
  MainWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The first paint reports Xvfb's software renderer in a box.
  for (int i = 0; i < 300 && answerer.seen.isEmpty(); ++i) QTest::qWait(10);
  QGLWindow* canvas = window.canvas;
  ov::Orvane* core = canvas->core;
  for (int type = 0; type < 6; ++type) {
    auto* mesh = new OVMesh(PrimitiveCylinder);
    core->meshes.push_back(mesh);
    core->addConstraint(type, {mesh, mesh});
  }

  window.ui.actionConstraintWindow->trigger();
  ConstraintWindow* constraints = canvas->constraintWindow;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(constraints));
  EXPECT_EQ(constraints->windowType(), Qt::Tool);
  EXPECT_FALSE(constraints->windowFlags() & Qt::WindowStaysOnTopHint);
  const QRect frame = constraints->frameGeometry();
  std::vector<QWidget*> above{window.menuBar()};
  for (QToolBar* bar : window.findChildren<QToolBar*>())
    if (bar->isVisible()) above.push_back(bar);
  for (QWidget* widget : above) {
    const QRect covered(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    EXPECT_FALSE(frame.intersects(covered)) << widget->objectName().toStdString();
  }
  const QRect canvasArea(canvas->mapToGlobal(QPoint(0, 0)), canvas->size());
  EXPECT_GE(frame.top(), canvasArea.top());

  constraints->refreshTable();
  QTableWidget* table = constraints->ui.consTableWidget;
  ASSERT_EQ(table->rowCount(), 6);
  for (int row = 0; row < 6; ++row) {
    const QString name = table->item(row, 0)->text();
    // Column 0 must fit the icon, the whole name and 8 pixels of margin.
    const int needed = table->iconSize().width() + table->fontMetrics().horizontalAdvance(name) + 8;
    EXPECT_GE(table->columnWidth(0), needed) << name.toStdString();
  }

  constraints->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(constraints));
  // The digit key typed into the table still reaches the main window's mode shortcut.
  QTest::keyClick(table, Qt::Key_2);
  ASSERT_NE(canvas->currentTool, nullptr);
  EXPECT_EQ(canvas->currentTool->kind, ToolManipulating);
  EXPECT_TRUE(window.ui.actionManipulating->isChecked());

  canvas->displayState(core->meshes[0]).selected = true;
  table->selectRow(0);
  // With a mesh selected on the canvas and row 0 selected in the table, Delete removes the record
  // and leaves all six meshes.
  QTest::keyClick(table, Qt::Key_Delete);
  EXPECT_EQ(core->constraints.size(), 5u);
  EXPECT_EQ(core->meshes.size(), 6u);
}

TEST_F(ConstraintWindowTest, ClosingTheWindowSaysSo) {
  // A close reports itself exactly once through closePressed, and the window ends up hidden.
  QSignalSpy closed(window, &ConstraintWindow::closePressed);
  ASSERT_TRUE(window->isVisible());
  EXPECT_TRUE(window->close());
  EXPECT_EQ(closed.count(), 1);
  EXPECT_FALSE(window->isVisible());
}

}  // namespace
