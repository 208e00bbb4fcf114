#include "SweepTool.h"

#include "GLHelpers.h"
#include "QGLWindow.h"
#include "ToolTestCanvas.h"
#include "orvane.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const std::string kSweep1 = "Sweep 1: Drag to destination and release your mouse.";
const std::string kSweep2 = "Sweep 2: Move to destination and click to confirm.";
const std::string kSweep3 = "Sweep 3: Move to destination. Left click to confirm model. Right click to bend the model.";
const std::string kBending = "Sweep 3: Move along the bending curve. Left click to confirm model.";

using Texts = std::vector<std::string>;

// The three strokes of a sweep, in widget pixels (y down): the first stroke's press and release,
// the second stroke's click and the third stroke's click. The picture's light band between
// columns 384 and 444 gives the profile edges to snap to.
struct Strokes {
  QPoint press, release, second, third;
};

Strokes strokesFor(int type) {
  switch (type) {
    case PrimitiveBox:
      return {{384, 450}, {424, 462}, {460, 445}, {460, 233}};
    case PrimitiveSphere:
      return {{384, 450}, {444, 450}, {414, 420}, {}};
    default:
      return {{384, 450}, {444, 450}, {414, 459}, {414, 250}};
  }
}

Texts texts(const QSignalSpy& spy) {
  Texts list;
  for (const QList<QVariant>& arguments : spy) list.push_back(arguments[0].toString().toStdString());
  return list;
}

std::vector<bool> flags(const QSignalSpy& spy) {
  std::vector<bool> list;
  for (const QList<QVariant>& arguments : spy) list.push_back(arguments[0].toBool());
  return list;
}

OpenMesh::Vec3f vertex0(const OVMesh* mesh) { return mesh->point(OVMesh::VertexHandle(0)); }

class SweepToolTest : public ::testing::Test {
protected:
  void SetUp() override {
    view = std::make_unique<ToolTestCanvas>();
    tool = view->sweepTool();
    ASSERT_NE(tool, nullptr);
    core = view->canvas->core;
  }

  QWindow* window() { return view->window(); }
  void press(QPoint at, Qt::MouseButton button = Qt::LeftButton) { QTest::mousePress(window(), button, {}, at); }
  void release(QPoint at, Qt::MouseButton button = Qt::LeftButton) { QTest::mouseRelease(window(), button, {}, at); }
  void move(QPoint to) { QTest::mouseMove(window(), to); }
  void click(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    move(at);
    QTest::mouseClick(window(), button, {}, at);
  }
  // A left drag in two moves.
  void drag(QPoint from, QPoint to) {
    move(from);
    press(from);
    move((from + to) / 2);
    move(to);
    release(to);
  }

  // First stroke and second stroke; the third stroke is then in progress (a sphere is done).
  void firstTwoStrokes(const Strokes& s) {
    drag(s.press, s.release);
    move(s.second);
    click(s.second);
  }

  // Into the third stroke with the mesh placed at the third stroke's point.
  void intoPlacedThirdStroke(int type) {
    core->setPrimitiveType(type);
    const Strokes s = strokesFor(type);
    firstTwoStrokes(s);
    move((s.second + s.third) / 2);
    move(s.third);
    ASSERT_EQ(tool->stage, SweepTool::ThirdStroke);
    ASSERT_TRUE(core->activeMesh->visible) << "the third stroke found no placement";
  }

  std::unique_ptr<ToolTestCanvas> view;
  SweepTool* tool = nullptr;
  ov::Orvane* core = nullptr;
};

// A click whose pointer moved by at most 2 pixels picks the mesh under the press point instead.
TEST_F(SweepToolTest, OnlyADragOfMoreThanTwoPixelsStartsASweep) {
  struct Case {
    QPoint offset;
    int stage;
  };
  const Case cases[] = {{{2, 0}, SweepTool::Idle},
                        {{1, 1}, SweepTool::Idle},
                        {{-1, -1}, SweepTool::Idle},
                        {{2, 1}, SweepTool::FirstStroke},
                        {{0, -3}, SweepTool::FirstStroke}};
  OVMesh* mesh = view->addCylinder(300, 450);
  ASSERT_NE(mesh, nullptr);
  const QPoint start(300, 380);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset.x() << "," << c.offset.y());
    view->canvas->displayState(mesh).selected = false;
    QSignalSpy status(view->canvas.get(), &QGLWindow::statusChanged);
    QSignalSpy protectedSpy(view->canvas.get(), &QGLWindow::modelingProtected);
    move(start);
    press(start);
    move(start + c.offset);
    EXPECT_EQ(tool->stage, c.stage);
    if (c.stage == SweepTool::FirstStroke) {
      EXPECT_EQ(texts(status), Texts{kSweep1});
      EXPECT_EQ(flags(protectedSpy), std::vector<bool>{true});
      EXPECT_EQ(core->anchors[1], OpenMesh::Vec2d(start.x(), view->height() - start.y()));
      const QPoint end = start + c.offset;
      EXPECT_EQ(core->anchors[3], OpenMesh::Vec2d(end.x(), view->height() - end.y()));
    }
    release(start + c.offset);
    if (c.stage == SweepTool::Idle) {
      EXPECT_TRUE(protectedSpy.isEmpty());
      EXPECT_TRUE(view->canvas->displayState(mesh).selected);
      EXPECT_EQ(texts(status), Texts{"Ready. Selected Mesh(es): #" + std::to_string(mesh->id) + " "});
    } else {
      EXPECT_FALSE(view->canvas->displayState(mesh).selected);
    }
    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_EQ(tool->stage, SweepTool::Idle);
  }
}

TEST_F(SweepToolTest, ThreeStrokesCommitABoxOrACylinderAndTwoASphere) {
  for (const int type : {PrimitiveBox, PrimitiveCylinder, PrimitiveSphere}) {
    SCOPED_TRACE(type);
    core->setPrimitiveType(type);
    const size_t before = core->meshes.size();
    QSignalSpy status(view->canvas.get(), &QGLWindow::statusChanged);
    QSignalSpy protectedSpy(view->canvas.get(), &QGLWindow::modelingProtected);
    const Strokes s = strokesFor(type);
    drag(s.press, s.release);
    EXPECT_EQ(tool->stage, SweepTool::SecondStroke);
    move(s.second);
    const OVMesh* swept = core->activeMesh;
    const int sweptId = swept->id;
    click(s.second);
    if (type != PrimitiveSphere) {
      EXPECT_EQ(tool->stage, SweepTool::ThirdStroke);
      EXPECT_EQ(core->meshes.size(), before);
      move((s.second + s.third) / 2);
      click(s.third);
    }
    EXPECT_EQ(tool->stage, SweepTool::Idle);
    Texts expected{kSweep1, kSweep2};
    if (type != PrimitiveSphere) expected.push_back(kSweep3);
    EXPECT_EQ(texts(status), expected);
    EXPECT_EQ(flags(protectedSpy), (std::vector<bool>{true, false}));
    ASSERT_EQ(core->meshes.size(), before + 1);
    const OVMesh* committed = core->meshes.back();
    EXPECT_EQ(committed, swept);
    EXPECT_EQ(committed->id, sweptId);
    EXPECT_EQ(committed->type, type);
    EXPECT_TRUE(committed->visible);
    EXPECT_NE(core->activeMesh, committed);
    EXPECT_EQ(core->activeMesh->type, type);
    EXPECT_FALSE(core->activeMesh->visible);
  }
}

// The outline the tool draws over the picture in pure blue while the sweep has no mesh to show. Points are
// widget positions (y down); the overlay's lines are 5 pixels wide.
struct OverlayCase {
  const char* name;
  int type;
  int stage;                   // 1: first stroke under way, 2: second stroke, 3: third stroke before any solve
  std::vector<QPoint> drawn;   // on the outline
  std::vector<QPoint> clear;   // off it
};

void PrintTo(const OverlayCase& c, std::ostream* out) { *out << c.name; }

bool isBlue(QRgb pixel) { return qRed(pixel) == 0 && qGreen(pixel) == 0 && qBlue(pixel) == 255; }

bool blueNear(const QImage& frame, QPoint at, int reach) {
  for (int dy = -reach; dy <= reach; ++dy)
    for (int dx = -reach; dx <= reach; ++dx)
      if (frame.rect().contains(at + QPoint(dx, dy)) && isBlue(frame.pixel(at + QPoint(dx, dy)))) return true;
  return false;
}

int bluePixels(const QImage& frame) {
  int count = 0;
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x) count += isBlue(frame.pixel(x, y));
  return count;
}

class SweepOverlay : public SweepToolTest, public ::testing::WithParamInterface<OverlayCase> {
protected:
  QImage frame() { return view->canvas->grabFramebuffer().convertToFormat(QImage::Format_RGB32); }
};

// With the strokes of strokesFor. The first stroke is held half way: the segment from the press point to
// the cursor. In the second stroke a cylinder's profile is the ellipse about the middle of the first
// stroke, its semi-axis along the stroke reaching the release point (30 pixels) and the other the
// second stroke's distance from the stroke (9 pixels); a box's are its two bottom edges, press to
// release to the second point, without the third side; a sphere has none.
TEST_P(SweepOverlay, ShowsTheProfileUntilTheMeshIsPlaced) {
  const OverlayCase& c = GetParam();
  core->setPrimitiveType(c.type);
  const Strokes s = strokesFor(c.type);
  move(s.press);
  press(s.press);
  move((s.press + s.release) / 2);
  if (c.stage >= 2) {
    move(s.release);
    release(s.release);
    move(s.second);
  }
  if (c.stage == 3) click(s.second);
  ASSERT_EQ(tool->stage, c.stage);
  // A sphere is placed from the second stroke on, and shows itself.
  ASSERT_EQ(core->activeMesh->visible, c.type == PrimitiveSphere && c.stage == 2);

  const QImage shown = frame();
  for (const QPoint& p : c.drawn) EXPECT_TRUE(blueNear(shown, p, 3)) << p.x() << "," << p.y();
  for (const QPoint& p : c.clear) EXPECT_FALSE(blueNear(shown, p, 3)) << p.x() << "," << p.y();
  if (c.drawn.empty()) {
    EXPECT_EQ(bluePixels(shown), 0);
  }

  // Once a move of the third stroke has placed the mesh, the mesh shows the sweep itself.
  if (c.stage == 3) {
    move((s.second + s.third) / 2);
    ASSERT_TRUE(core->activeMesh->visible);
    EXPECT_EQ(bluePixels(frame()), 0);
  }
}

const std::vector<QPoint> kCylinderEllipse = {{444, 450}, {384, 450}, {414, 459}, {414, 441}, {435, 456}};
const std::vector<QPoint> kCylinderEllipseInside = {{414, 450}, {400, 450}, {414, 470}};
const std::vector<QPoint> kBoxEdges = {{394, 453}, {404, 456}, {442, 453}, {451, 449}};
const std::vector<QPoint> kBoxOpenSide = {{422, 447}, {414, 480}};

INSTANTIATE_TEST_SUITE_P(
    Stages, SweepOverlay,
    ::testing::Values(OverlayCase{"CylinderFirstStroke", PrimitiveCylinder, 1, {{391, 450}, {399, 450}, {406, 450}},
                                  {{399, 465}, {430, 450}}},
                      OverlayCase{"BoxFirstStroke", PrimitiveBox, 1, {{389, 451}, {394, 453}, {399, 454}},
                                  {{394, 468}, {414, 459}}},
                      OverlayCase{"SphereFirstStroke", PrimitiveSphere, 1, {{391, 450}, {399, 450}, {406, 450}},
                                  {{399, 465}, {430, 450}}},
                      OverlayCase{"CylinderSecondStroke", PrimitiveCylinder, 2, kCylinderEllipse, kCylinderEllipseInside},
                      OverlayCase{"BoxSecondStroke", PrimitiveBox, 2, kBoxEdges, kBoxOpenSide},
                      OverlayCase{"SphereSecondStroke", PrimitiveSphere, 2, {}, {}},
                      OverlayCase{"CylinderThirdStrokeBeforeASolve", PrimitiveCylinder, 3, kCylinderEllipse,
                                  kCylinderEllipseInside},
                      OverlayCase{"BoxThirdStrokeBeforeASolve", PrimitiveBox, 3, kBoxEdges, kBoxOpenSide}),
    [](const ::testing::TestParamInfo<OverlayCase>& info) { return std::string(info.param.name); });

TEST_F(SweepToolTest, MiddlePressInTheThirdStrokeTakesTheOtherRoot) {
  intoPlacedThirdStroke(PrimitiveCylinder);
  const bool root = core->rootChoice;
  const OpenMesh::Vec3f first = vertex0(core->activeMesh);
  const QPoint at = strokesFor(PrimitiveCylinder).third;
  click(at, Qt::MiddleButton);
  EXPECT_EQ(core->rootChoice, !root);
  EXPECT_EQ(tool->stage, SweepTool::ThirdStroke);
  EXPECT_GT((vertex0(core->activeMesh) - first).norm(), 1e-4f);
  click(at, Qt::MiddleButton);
  EXPECT_EQ(core->rootChoice, root);
  EXPECT_LT((vertex0(core->activeMesh) - first).norm(), 1e-5f);
}

TEST_F(SweepToolTest, RightReleaseBendsAndTheNextLeftReleaseFinishes) {
  intoPlacedThirdStroke(PrimitiveCylinder);
  OVMesh* swept = core->activeMesh;
  const size_t before = core->meshes.size();
  QSignalSpy status(view->canvas.get(), &QGLWindow::statusChanged);
  QSignalSpy protectedSpy(view->canvas.get(), &QGLWindow::modelingProtected);
  click(strokesFor(PrimitiveCylinder).third, Qt::RightButton);
  EXPECT_EQ(tool->stage, SweepTool::Bending);
  EXPECT_EQ(texts(status), Texts{kBending});
  // Up from the axis end, turning gently to the right.
  const QPoint path[] = {{416, 235}, {420, 220}, {426, 205}, {434, 190}};
  for (const QPoint& step : path) move(step);
  EXPECT_EQ(core->meshes.size(), before);
  click(path[3]);
  EXPECT_EQ(tool->stage, SweepTool::Idle);
  EXPECT_EQ(flags(protectedSpy), std::vector<bool>{false});
  ASSERT_EQ(core->meshes.size(), before + 1);
  EXPECT_EQ(core->meshes.back(), swept);
  EXPECT_FALSE(swept->bendPath.empty());
  EXPECT_NE(core->activeMesh, swept);
  EXPECT_EQ(core->activeMesh->type, PrimitiveCylinder);
}

// Each way of abandoning a sweep leaves the scene as it was and a fresh template of the same type.
TEST_F(SweepToolTest, EscapeOrAReleaseBeforeAnySolveRestartsTheSweep) {
  enum Abandon { EscapeInFirstStroke, EscapeInSecondStroke, EscapeInThirdStroke, ClickBeforeAnySolve };
  for (const Abandon abandon : {EscapeInFirstStroke, EscapeInSecondStroke, EscapeInThirdStroke, ClickBeforeAnySolve}) {
    SCOPED_TRACE(abandon);
    core->setPrimitiveType(PrimitiveCylinder);
    const Strokes s = strokesFor(PrimitiveCylinder);
    move(s.press);
    press(s.press);
    move(s.release);
    if (abandon != EscapeInFirstStroke) {
      release(s.release);
      move(s.second);
    }
    if (abandon == EscapeInThirdStroke || abandon == ClickBeforeAnySolve) click(s.second);
    if (abandon == EscapeInThirdStroke) move(s.third);
    const int abandonedId = core->activeMesh->id;
    QSignalSpy protectedSpy(view->canvas.get(), &QGLWindow::modelingProtected);
    if (abandon == ClickBeforeAnySolve) {
      ASSERT_FALSE(core->activeMesh->visible);
      QTest::mouseClick(window(), Qt::LeftButton, {}, s.second);
    } else {
      QTest::keyClick(window(), Qt::Key_Escape);
    }
    if (abandon == EscapeInFirstStroke) release(s.release);
    EXPECT_EQ(tool->stage, SweepTool::Idle);
    EXPECT_EQ(flags(protectedSpy), std::vector<bool>{false});
    EXPECT_TRUE(core->meshes.empty());
    EXPECT_NE(core->activeMesh->id, abandonedId);
    EXPECT_EQ(core->activeMesh->type, PrimitiveCylinder);
    EXPECT_FALSE(core->activeMesh->visible);
  }
}

// A third stroke whose every position has no placement creates nothing and says so: a box whose
// bottom edges meet at a right angle on screen (no three perpendicular edges project so), and a
// cylinder clicked before any move of its third stroke.
TEST_F(SweepToolTest, AThirdStrokeWithoutAPlacementSaysNoSolution) {
  const struct {
    int type;
    Strokes strokes;
    std::vector<QPoint> moves;  // of the third stroke, before its click at strokes.third
    std::string told;
  } cases[] = {
      {PrimitiveBox,
       {{384, 450}, {484, 450}, {484, 350}, {484, 250}},
       {{484, 320}, {490, 280}, {484, 250}},
       "No Solution: no box fits these strokes. Sweep it again."},
      {PrimitiveCylinder,
       {{384, 450}, {444, 450}, {414, 459}, {414, 459}},
       {},
       "No Solution: no cylinder fits these strokes. Sweep it again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told);
    core->setPrimitiveType(c.type);
    firstTwoStrokes(c.strokes);
    ASSERT_EQ(tool->stage, SweepTool::ThirdStroke);
    for (const QPoint& at : c.moves) move(at);
    ASSERT_FALSE(core->activeMesh->visible);
    QSignalSpy status(view->canvas.get(), &QGLWindow::statusChanged);
    QTest::mouseClick(window(), Qt::LeftButton, {}, c.strokes.third);
    EXPECT_EQ(tool->stage, SweepTool::Idle);
    EXPECT_TRUE(core->meshes.empty());
    EXPECT_EQ(core->activeMesh->type, c.type);
    ASSERT_FALSE(texts(status).empty());
    EXPECT_EQ(texts(status).back(), c.told);
  }
}

// The profile's first point lies at depth parameter 0 after the second stroke. Steps of 0.02 keep the
// profile in view; under the canvas's default camera a step of 0.2 either way puts its first point past
// the clipping range (the direction along its ray is that of a window depth beyond the far plane).
TEST_F(SweepToolTest, ZAndXMoveTheProfileAlongItsRayWhileItStaysInView) {
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    double bendZ;  // after the key
    bool moves;
  };
  const Case cases[] = {{Qt::Key_Z, Qt::ControlModifier, 0.02, true},
                        {Qt::Key_X, Qt::ControlModifier, 0, true},
                        {Qt::Key_X, Qt::ControlModifier, -0.02, true},
                        {Qt::Key_Z, Qt::ControlModifier, 0, true},
                        {Qt::Key_Z, Qt::NoModifier, 0, false},
                        {Qt::Key_X, Qt::NoModifier, 0, false}};
  intoPlacedThirdStroke(PrimitiveCylinder);
  ASSERT_EQ(core->activeMesh->bendZ, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " " << c.modifiers);
    const OpenMesh::Vec3f before = vertex0(core->activeMesh);
    testing::internal::CaptureStdout();
    QTest::keyClick(window(), c.key, c.modifiers);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NEAR(core->activeMesh->bendZ, c.bendZ, 1e-12);
    EXPECT_EQ((vertex0(core->activeMesh) - before).norm() > 1e-5f, c.moves);
    EXPECT_EQ(printed.find("No Solution.") != std::string::npos, !c.moves) << printed;
    EXPECT_TRUE(core->activeMesh->visible);
  }
  const OpenMesh::Vec3f before = vertex0(core->activeMesh);
  const double bendZ = core->activeMesh->bendZ;
  QTest::keyClick(window(), Qt::Key_Shift);
  EXPECT_EQ(core->activeMesh->bendZ, bendZ);
  EXPECT_LT((vertex0(core->activeMesh) - before).norm(), 1e-6f);
  EXPECT_EQ(tool->stage, SweepTool::ThirdStroke);
}

// After a refused step the mesh keeps the placement it is shown at, and the click commits that.
TEST_F(SweepToolTest, TheClickAfterARefusedDepthStepCommitsTheMeshAsShown) {
  intoPlacedThirdStroke(PrimitiveCylinder);
  const OpenMesh::Vec3f shown = vertex0(core->activeMesh);
  testing::internal::CaptureStdout();
  QTest::keyClick(window(), Qt::Key_Z);
  click(strokesFor(PrimitiveCylinder).third);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(core->meshes.size(), 1u);
  const OVMesh* committed = core->meshes[0];
  EXPECT_TRUE(committed->visible);
  EXPECT_LT((vertex0(committed) - shown).norm(), 1e-6f);
  // Every vertex lies between the near and the far plane of the view.
  view->paint();
  for (const auto v : committed->vertices()) {
    const double depth = projectPoint(OpenMesh::Vec3d(committed->point(v)))[2];
    ASSERT_GT(depth, 0) << v.idx();
    ASSERT_LT(depth, 1) << v.idx();
  }
}

TEST_F(SweepToolTest, WheelInTheThirdStrokeChangesTheFieldOfViewOfAnEmptyScene) {
  struct Case {
    double fovY;
    int delta;
    double expected;
  };
  const Case cases[] = {{5, -120, 5}, {5, 120, 10}, {357, 120, 357}, {20, -240, 10}, {20, 60, 20}};
  intoPlacedThirdStroke(PrimitiveCylinder);
  for (const Case& c : cases) {
    view->canvas->setFovY(c.fovY);
    view->wheel(c.delta);
    EXPECT_DOUBLE_EQ(view->canvas->fovY, c.expected) << c.fovY << " " << c.delta;
  }
}

TEST_F(SweepToolTest, WheelInTheThirdStrokeLeavesTheFieldOfViewWithMeshesInTheScene) {
  ASSERT_NE(view->addCylinder(200, 450), nullptr);
  intoPlacedThirdStroke(PrimitiveCylinder);
  const double fovY = view->canvas->fovY;
  view->wheel(120);
  EXPECT_EQ(view->canvas->fovY, fovY);
}

}  // namespace
