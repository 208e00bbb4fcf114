#include "ManipulateTool.h"

#include "MeshExpectations.h"
#include "QGLWindow.h"
#include "SweepTool.h"
#include "ToolTestCanvas.h"
#include "orvane.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Selection = std::set<OVMesh*>;

QColor colourAt(const QImage& image, QPoint at) { return image.pixelColor(at); }

// Whether the pixel, or one of its 8 neighbours, has the colour within 2 per channel.
bool colourNear(const QImage& image, QPoint at, QColor colour) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const QColor c = colourAt(image, at + QPoint(dx, dy));
      if (std::abs(c.red() - colour.red()) <= 2 && std::abs(c.green() - colour.green()) <= 2 &&
          std::abs(c.blue() - colour.blue()) <= 2)
        return true;
    }
  return false;
}

bool isGreen(const QColor& c) { return c.green() > 200 && c.red() < 60 && c.blue() < 60; }

// Three straight cylinders side by side over the picture, in manipulating mode: a at x 260..340,
// b at 510..570, c at 610..690 (widget pixels), their bottoms near y 450, standing up to y 250.
class ManipulateToolTest : public ::testing::Test {
protected:
  void SetUp() override {
    view = std::make_unique<ToolTestCanvas>();
    canvas = view->canvas.get();
    core = canvas->core;
    a = view->addCylinder(300, 450);
    b = view->addCylinder(540, 430, 30, 150);
    c = view->addCylinder(650, 450);
    ASSERT_TRUE(a && b && c);
    ToolTestCanvas::placeAsRecorded({a, b, c});
    canvas->setToolMode(ToolManipulating);
    tool = dynamic_cast<ManipulateTool*>(canvas->currentTool);
    ASSERT_NE(tool, nullptr);
    view->paint();
  }

  QWindow* window() { return view->window(); }
  void press(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = {}) {
    view->press(at, button, modifiers);
  }
  void move(QPoint to) { view->move(to); }
  void release(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = {}) {
    view->release(at, button, modifiers);
  }
  void click(QPoint at, Qt::KeyboardModifiers modifiers = {}) { view->click(at, Qt::LeftButton, modifiers); }

  void select(const Selection& meshes) {
    for (OVMesh* mesh : core->meshes) canvas->displayState(mesh).selected = meshes.count(mesh) > 0;
  }
  Selection selection() {
    const std::vector<OVMesh*> selected = canvas->selectedMeshes();
    return Selection(selected.begin(), selected.end());
  }

  QPoint onScreen(const OpenMesh::Vec3d& world) { return view->onScreen(world); }

  std::unique_ptr<ToolTestCanvas> view;
  QGLWindow* canvas = nullptr;
  ov::Orvane* core = nullptr;
  ManipulateTool* tool = nullptr;
  OVMesh* a = nullptr;
  OVMesh* b = nullptr;
  OVMesh* c = nullptr;
};

TEST_F(ManipulateToolTest, ARubberBandSelectsTheMeshesInsideIt) {
  struct Case {
    const char* name;
    std::vector<OVMesh*> before;
    Qt::KeyboardModifiers modifiers;
    std::vector<QPoint> path;  // press, moves, release
    std::vector<OVMesh*> after;
  };
  const std::vector<Case> cases = {
      {"over a and b", {c}, {}, {{230, 200}, {400, 300}, {580, 470}}, {a, b}},
      {"corners the other way round", {c}, {}, {{580, 470}, {400, 300}, {230, 200}}, {a, b}},
      {"over the background", {a, c}, {}, {{100, 80}, {150, 100}, {200, 150}}, {}},
      {"Shift adds what it covers", {a}, Qt::ShiftModifier, {{600, 200}, {650, 300}, {720, 470}}, {a, c}},
      {"Shift takes off a selected mesh", {a, b}, Qt::ShiftModifier, {{240, 200}, {300, 300}, {360, 470}}, {b}},
      {"Alt keeps the selection", {b}, Qt::AltModifier, {{240, 200}, {300, 300}, {360, 470}}, {b}},
      {"back to its starting column", {a}, {}, {{230, 200}, {500, 300}, {230, 470}}, {a}},
      {"back to its starting row", {a}, {}, {{230, 300}, {500, 450}, {600, 300}}, {a}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    select(Selection(k.before.begin(), k.before.end()));
    view->drag(k.path, Qt::LeftButton, k.modifiers);
    EXPECT_EQ(selection(), Selection(k.after.begin(), k.after.end()));
    EXPECT_EQ(tool->stage, ManipulateTool::Select);
    EXPECT_FALSE(tool->rubberBand.pressed);
  }
}

TEST_F(ManipulateToolTest, AClickPicksThePixelUnderThePointer) {
  const int column = 300;
  const int top = view->topRowOf(a, column);
  ASSERT_GT(top, 0);
  select({c});
  click({column, top});
  EXPECT_EQ(selection(), Selection({a}));
  click({column, top - 1});
  EXPECT_EQ(selection(), Selection());
}

// In the dark stripe left of the picture's first light band the band's colour shows clearly.
TEST_F(ManipulateToolTest, TheBandIsDrawnOnlyAfterThePointerMoved) {
  const QPoint inside(115, 130);
  const QColor before = colourAt(view->grab(), inside);
  ASSERT_LT(before.blue(), 60);
  press({90, 100}, Qt::LeftButton);
  EXPECT_EQ(colourAt(view->grab(), inside), before);
  move({140, 160});
  const QImage dragged = view->grab();
  EXPECT_GT(colourAt(dragged, inside).blue(), colourAt(dragged, inside).red() + 50);
  // The opaque outline (0.11, 0.37, 0.91).
  EXPECT_TRUE(colourNear(dragged, {140, 130}, QColor(28, 94, 232)));
  release({140, 160}, Qt::LeftButton);
  EXPECT_EQ(colourAt(view->grab(), inside), before);
}

TEST_F(ManipulateToolTest, MiddleAndRightDragsMoveAndTurnTheSelectionAndCommit) {
  struct Case {
    Qt::MouseButton button;
    int stage;
  };
  for (const Case& k : {Case{Qt::MiddleButton, ManipulateTool::MovingSelection},
                        Case{Qt::RightButton, ManipulateTool::RotatingSelection}}) {
    SCOPED_TRACE(k.button);
    select({a, b});
    const Vertices startA = verticesOf(a), startC = verticesOf(c);
    const Recorded recordC = recordedOf(c);
    press({420, 300}, k.button);
    EXPECT_EQ(tool->stage, k.stage);
    move({435, 290});
    move({450, 280});
    release({450, 280}, k.button);
    EXPECT_EQ(tool->stage, ManipulateTool::Select);
    EXPECT_NE(verticesOf(a), startA);
    expectInStepWithRecordedTransform(*a);
    expectInStepWithRecordedTransform(*b);
    EXPECT_EQ(verticesOf(c), startC);
    expectSameRecord(recordedOf(c), recordC);
  }
}

// A mesh moved, turned or scaled by the tool and then optimised with a relation that already holds
// stays where the user put it.
TEST_F(ManipulateToolTest, AMovedTurnedOrScaledMeshStaysWhereItWasPutWhenOptimised) {
  core->addConstraint(Parallelism, {a, a});
  const auto axis = [this]() {
    return std::make_pair(a->ringCentres.front(), a->ringCentres[a->straightRings - 1]);
  };
  for (int step = 0; step < 4; ++step) {
    SCOPED_TRACE(step);
    select({a});
    const auto start = axis();
    if (step < 2) {
      const Qt::MouseButton button = step == 0 ? Qt::MiddleButton : Qt::RightButton;
      press({300, 350}, button);
      move({320, 340});
      move({345, 330});
      release({345, 330}, button);
    } else {
      view->wheel(step == 2 ? 120 : -120);
    }
    const auto placed = axis();
    ASSERT_GT((placed.first - start.first).norm() + (placed.second - start.second).norm(), 0.01);
    QSignalSpy status(canvas, &QGLWindow::statusChanged);
    testing::internal::CaptureStdout();
    canvas->doOptimize();
    testing::internal::GetCapturedStdout();
    view->paint();
    ASSERT_FALSE(status.isEmpty());
    EXPECT_EQ(status.first().at(0).toString(), "Optimize: every constraint holds.");
    const auto optimised = axis();
    EXPECT_LT((optimised.first - placed.first).norm(), 0.01 * a->axisLength);
    EXPECT_LT((optimised.second - placed.second).norm(), 0.01 * a->axisLength);
  }
}

TEST_F(ManipulateToolTest, DragsWithNothingSelectedStayInTheSelectStage) {
  select({});
  for (const Qt::MouseButton button : {Qt::MiddleButton, Qt::RightButton}) {
    const Vertices start = verticesOf(a);
    press({300, 350}, button);
    EXPECT_EQ(tool->stage, ManipulateTool::Select);
    move({330, 330});
    release({330, 330}, button);
    EXPECT_EQ(verticesOf(a), start);
  }
}

// The wheel's delta is its dominant axis: a tilted wheel or a touchpad scrolls sideways, and an
// event that turned nothing (a touchpad's scroll begins and ends so) must not shrink anything.
TEST_F(ManipulateToolTest, TheWheelScalesTheSelectionByItsDominantTurn) {
  struct Case {
    QPoint angle, pixel;
    bool selected;
    double factor;  // 1: nothing changes
  };
  const Case cases[] = {{{0, 120}, {}, true, 1.05f},  {{0, -120}, {}, true, 0.95f},  {{0, 30}, {}, true, 1.05f},
                        {{120, 0}, {}, true, 1.05f},  {{-240, 60}, {}, true, 0.95f}, {{15, -90}, {}, true, 0.95f},
                        {{0, 0}, {0, 15}, true, 1.0}, {{0, 0}, {}, true, 1.0},       {{0, 120}, {}, false, 1.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.angle.x() << "," << k.angle.y() << " selected " << k.selected);
    select(k.selected ? Selection{a} : Selection{});
    const OpenMesh::Vec3d scale = a->scale;
    const Vertices start = verticesOf(a);
    view->wheel(k.angle, k.pixel);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a->scale[i], scale[i] * k.factor, 1e-12);
    EXPECT_TRUE(k.factor != 1.0 || verticesOf(a) == start);
    expectInStepWithRecordedTransform(*a);
  }
}

// Alt-clicking a straight cylinder shows its axis as a green line a fifth longer at each end, and
// the next right drag turns the selection about that line: the axis stays where it is.
TEST_F(ManipulateToolTest, AnAltClickedAxisIsShownAndTheSelectionTurnsAboutIt) {
  const OpenMesh::Vec3d bottom = a->ringCentre(0);
  const OpenMesh::Vec3d top = a->ringCentre(a->lastStraightRing());
  const OpenMesh::Vec3d axis = top - bottom;
  // Points of the line beyond the mesh's ends, and one beyond the line's own end.
  const QPoint belowEnd = onScreen(bottom - 0.1 * axis);
  const QPoint aboveEnd = onScreen(top + 0.1 * axis);
  const QPoint pastLine = onScreen(top + 0.35 * axis);
  EXPECT_FALSE(isGreen(colourAt(view->grab(), belowEnd)));

  select({a, b});
  click(onScreen(a->axisCentre()), Qt::AltModifier);
  ASSERT_EQ(tool->axis.mesh, a);
  EXPECT_EQ(selection(), Selection({a, b}));
  const QImage shown = view->grab();
  EXPECT_TRUE(isGreen(colourAt(shown, belowEnd)));
  EXPECT_TRUE(isGreen(colourAt(shown, aboveEnd)));
  EXPECT_FALSE(isGreen(colourAt(shown, pastLine)));

  const OpenMesh::Vec3f startA = a->point(OVMesh::VertexHandle(0));
  const OpenMesh::Vec3d centreB = b->axisCentre();
  const auto distanceToAxis = [&](const OpenMesh::Vec3d& p) {
    const OpenMesh::Vec3d d = axis.normalized();
    return (p - bottom - d * ((p - bottom) | d)).norm();
  };
  view->drag({{340, 350}, {360, 345}, {380, 340}}, Qt::RightButton);
  EXPECT_GT((a->point(OVMesh::VertexHandle(0)) - startA).norm(), 1e-3f);
  EXPECT_LT((a->ringCentre(0) - bottom).norm(), 1e-5);
  EXPECT_LT((a->ringCentre(a->lastStraightRing()) - top).norm(), 1e-5);
  EXPECT_GT((b->axisCentre() - centreB).norm(), 1e-3);
  EXPECT_NEAR(distanceToAxis(b->axisCentre()), distanceToAxis(centreB), 1e-5);
  expectInStepWithRecordedTransform(*a);
  expectInStepWithRecordedTransform(*b);

  // The next pick without Alt clears the axis.
  click({100, 80});
  EXPECT_EQ(tool->axis.mesh, nullptr);
  EXPECT_FALSE(isGreen(colourAt(view->grab(), belowEnd)));
}

// A band that reads no pixel is no pick: the axis stays chosen.
TEST_F(ManipulateToolTest, ABandOfZeroWidthKeepsTheAxis) {
  click(onScreen(a->axisCentre()), Qt::AltModifier);
  ASSERT_EQ(tool->axis.mesh, a);
  view->drag({{230, 200}, {500, 300}, {230, 470}}, Qt::LeftButton);
  EXPECT_EQ(tool->axis.mesh, a);
}

// The axis mesh moved after the pick: the turn goes about the line where the mesh now stands,
// the line that is drawn.
TEST_F(ManipulateToolTest, TheAxisMovesWithItsMesh) {
  click(onScreen(a->axisCentre()), Qt::AltModifier);
  ASSERT_EQ(tool->axis.mesh, a);
  select({a});
  view->drag({{300, 350}, {320, 345}, {340, 340}}, Qt::MiddleButton);
  const OpenMesh::Vec3d bottom = a->ringCentre(0);
  const OpenMesh::Vec3d top = a->ringCentre(a->lastStraightRing());
  const OpenMesh::Vec3f start = a->point(OVMesh::VertexHandle(0));
  view->drag({{380, 350}, {400, 345}, {420, 340}}, Qt::RightButton);
  EXPECT_GT((a->point(OVMesh::VertexHandle(0)) - start).norm(), 1e-3f);
  EXPECT_LT((a->ringCentre(0) - bottom).norm(), 1e-5);
  EXPECT_LT((a->ringCentre(a->lastStraightRing()) - top).norm(), 1e-5);
}

TEST_F(ManipulateToolTest, WithAnAxisTheWheelScalesAboutTheAxisPoint) {
  select({a, b});
  click(onScreen(a->axisCentre()), Qt::AltModifier);
  ASSERT_EQ(tool->axis.mesh, a);
  const OpenMesh::Vec3d bottom = a->ringCentres[0];
  const OpenMesh::Vec3d centreB = b->axisCentre();
  view->wheel(120);
  EXPECT_LT((a->ringCentre(0) - bottom).norm(), 1e-5);
  const OpenMesh::Vec3d expected = bottom + double(1.05f) * (centreB - bottom);
  EXPECT_LT((b->axisCentre() - expected).norm(), 1e-5);
}

// The axis mesh may leave the scene while the axis is chosen: nothing reads it afterwards.
TEST_F(ManipulateToolTest, DeletingTheAxisMeshDropsTheAxis) {
  select({b});
  click(onScreen(a->axisCentre()), Qt::AltModifier);
  ASSERT_EQ(tool->axis.mesh, a);
  const QPoint belowEnd = onScreen(a->ringCentre(0) - 0.1 * (a->ringCentre(a->lastStraightRing()) - a->ringCentre(0)));
  core->deleteMesh(a);
  canvas->rebuildDisplayStates();
  EXPECT_FALSE(isGreen(colourAt(view->grab(), belowEnd)));
  EXPECT_EQ(tool->chosenAxis(), nullptr);
  const OpenMesh::Vec3d centreB = b->axisCentre();
  view->wheel(120);
  EXPECT_GT((b->axisCentre() - centreB).norm(), 0.0);
  expectInStepWithRecordedTransform(*b);
}

// The manipulate tool has no keys: Escape leaves a drag running, and its release commits it.
TEST_F(ManipulateToolTest, EscapeLeavesADragRunningToItsRelease) {
  select({a, b});
  for (const Qt::MouseButton button : {Qt::MiddleButton, Qt::RightButton}) {
    SCOPED_TRACE(button);
    const Vertices start = verticesOf(a);
    press({420, 300}, button);
    move({440, 290});
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_NE(tool->stage, ManipulateTool::Select);
    move({460, 280});
    release({460, 280}, button);
    EXPECT_EQ(tool->stage, ManipulateTool::Select);
    EXPECT_NE(verticesOf(a), start);
    expectInStepWithRecordedTransform(*a);
    expectInStepWithRecordedTransform(*b);
  }
}

// The delete command may remove dragged meshes, the axis mesh among them, while a drag holds them:
// the rest of the drag goes on with the others.
TEST_F(ManipulateToolTest, MeshesDeletedDuringADragAreDroppedFromIt) {
  for (const Qt::MouseButton button : {Qt::MiddleButton, Qt::RightButton}) {
    SCOPED_TRACE(button);
    ToolTestCanvas scene;
    QGLWindow* canvas = scene.canvas.get();
    OVMesh* first = scene.addCylinder(300, 450);
    OVMesh* second = scene.addCylinder(540, 430, 30, 150);
    ASSERT_TRUE(first && second);
    second->setTransform(second->translation, second->scale, second->rotation, true);
    canvas->setToolMode(ToolManipulating);
    auto* manipulate = dynamic_cast<ManipulateTool*>(canvas->currentTool);
    // The first mesh's axis, then both selected.
    scene.click(scene.onScreen(first->axisCentre()), Qt::LeftButton, Qt::AltModifier);
    ASSERT_EQ(manipulate->axis.mesh, first);
    canvas->displayState(first).selected = canvas->displayState(second).selected = true;
    const Vertices start = verticesOf(second);
    scene.press({420, 300}, button);
    scene.move({440, 290});
    canvas->core->deleteMesh(first);
    canvas->rebuildDisplayStates();
    // A new mesh may take the deleted one's address.
    OVMesh* copy = canvas->core->copyMesh(second);
    const Vertices copyStart = verticesOf(copy);
    scene.move({460, 280});
    scene.release({460, 280}, button);
    EXPECT_EQ(manipulate->stage, ManipulateTool::Select);
    EXPECT_EQ(manipulate->chosenAxis(), nullptr);
    EXPECT_NE(verticesOf(second), start);
    expectInStepWithRecordedTransform(*second);
    EXPECT_EQ(verticesOf(copy), copyStart);
  }
}

// A sphere has no axis and a bent mesh no straight one: an Alt-click on either chooses none and
// changes no selection.
class ManipulateToolAxisRefusalTest : public ::testing::TestWithParam<bool> {};

TEST_P(ManipulateToolAxisRefusalTest, AnAltClickOnASphereOrABentMeshChoosesNoAxis) {
  const bool sphere = GetParam();
  ToolTestCanvas view;
  ov::Orvane* core = view.canvas->core;
  core->setPrimitiveType(sphere ? PrimitiveSphere : PrimitiveCylinder);
  // The strokes of the sweep tool over the light band between columns 384 and 444.
  view.drag({{384, 450}, {414, 450}, {444, 450}}, Qt::LeftButton);
  if (sphere) {
    view.move({414, 420});
    view.click({414, 420});
  } else {
    view.move({414, 459});
    view.click({414, 459});
    view.move({414, 350});
    view.move({414, 250});
    view.click({414, 250}, Qt::RightButton);
    for (const QPoint at : {QPoint(416, 235), QPoint(420, 220), QPoint(426, 205), QPoint(434, 190)}) view.move(at);
    view.click({434, 190});
  }
  ASSERT_EQ(core->meshes.size(), 1u);
  OVMesh* mesh = core->meshes[0];
  ASSERT_EQ(mesh->bendPath.empty(), sphere);
  OVMesh* other = view.addCylinder(200, 450);
  ASSERT_NE(other, nullptr);
  view.canvas->displayState(other).selected = true;
  view.canvas->setToolMode(ToolManipulating);
  auto* tool = dynamic_cast<ManipulateTool*>(view.canvas->currentTool);
  ASSERT_NE(tool, nullptr);
  const QPoint at = view.onScreen(mesh->axisCentre());
  view.click(at, Qt::LeftButton, Qt::AltModifier);
  EXPECT_EQ(tool->axis.mesh, nullptr);
  EXPECT_TRUE(view.canvas->displayState(other).selected);
  EXPECT_FALSE(view.canvas->displayState(mesh).selected);
  // The click was on the mesh: without Alt it selects it.
  view.click(at);
  EXPECT_TRUE(view.canvas->displayState(mesh).selected);
}

INSTANTIATE_TEST_SUITE_P(Meshes, ManipulateToolAxisRefusalTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Sphere" : "BentCylinder");
                         });

}  // namespace
