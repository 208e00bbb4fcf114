#include "AdjustTool.h"

#include "QGLWindow.h"
#include "ToolTestCanvas.h"
#include "orvane.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

void expectNear(const QVector3D& a, const QVector3D& b, float tolerance) {
  EXPECT_LT((a - b).length(), tolerance) << a.x() << " " << a.y() << " " << a.z() << " vs " << b.x() << " " << b.y()
                                         << " " << b.z();
}

// A canvas in viewing mode with one cylinder (at x 260..340, y 250..450 in widget pixels).
class AdjustToolTest : public ::testing::Test {
protected:
  void SetUp() override {
    view = std::make_unique<ToolTestCanvas>();
    canvas = view->canvas.get();
    mesh = view->addCylinder(300, 450);
    other = view->addCylinder(650, 450);
    ASSERT_TRUE(mesh && other);
    canvas->setToolMode(ToolViewing);
    tool = dynamic_cast<AdjustTool*>(canvas->currentTool);
    ASSERT_NE(tool, nullptr);
    view->paint();
  }

  void press(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = {}) {
    view->press(at, button, modifiers);
  }
  void move(QPoint to) { view->move(to); }
  void release(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = {}) {
    view->release(at, button, modifiers);
  }

  float eyeDistance() const { return (canvas->eye - canvas->centre).length(); }

  std::unique_ptr<ToolTestCanvas> view;
  QGLWindow* canvas = nullptr;
  AdjustTool* tool = nullptr;
  OVMesh* mesh = nullptr;
  OVMesh* other = nullptr;
};

// Every move of an orbit is measured from its press: back at the press point, the camera is that of
// the press.
TEST_F(AdjustToolTest, AnOrbitDraggedOutAndBackRestoresTheCamera) {
  const QVector3D eye = canvas->eye, centre = canvas->centre, up = canvas->up;
  press({450, 320}, Qt::RightButton);
  move({500, 330});
  move({560, 300});
  EXPECT_GT((canvas->eye - eye).length(), 0.1f);
  EXPECT_EQ(canvas->centre, centre);
  EXPECT_NEAR(eyeDistance(), 5.0f, 1e-4f);
  EXPECT_NEAR(canvas->up.length(), 1.0f, 1e-4f);
  EXPECT_NEAR(QVector3D::dotProduct(canvas->up, canvas->eye - canvas->centre), 0.0f, 1e-4f);
  move({450, 320});
  expectNear(canvas->eye, eye, 1e-5f);
  expectNear(canvas->up, up, 1e-5f);
  release({450, 320}, Qt::RightButton);
  EXPECT_FALSE(tool->orbiting);
}

// The world point at the depth of the camera centre under the press stays under the pointer.
// The eye turns against the drag, so that the scene seems to follow the pointer: a drag to the right
// along the centre's row turns the eye about the vertical to the left, in the horizontal plane.
TEST_F(AdjustToolTest, AnOrbitToTheRightTurnsTheEyeToTheLeft) {
  const int row = canvas->widgetHeight / 2;
  press({420, row}, Qt::RightButton);
  move({440, row});
  EXPECT_LT(canvas->eye.x(), -0.1f);
  EXPECT_NEAR(canvas->eye.y(), 0.0f, 1e-3f);
  EXPECT_NEAR(eyeDistance(), 5.0f, 1e-4f);
  release({440, row}, Qt::RightButton);
}

// The eye turns by ten times the angle between the directions from the centre to the points grabbed
// at the press and under the pointer, both 0.4 window depth units in front of the centre.
TEST_F(AdjustToolTest, AnOrbitTurnsTheEyeByTenTimesTheAngleOfTheDrag) {
  const int H = canvas->widgetHeight, row = H / 2;
  ov::ViewportInterface* viewport = canvas->core->viewport;
  const OpenMesh::Vec3d centre(canvas->centre.x(), canvas->centre.y(), canvas->centre.z());
  const double depth = viewport->project(centre)[2] - 0.4;
  const auto grabbed = [&](int x) { return viewport->unproject(OpenMesh::Vec3d(x, H - row, depth)) - centre; };
  const OpenMesh::Vec3d u = grabbed(420), v = grabbed(436);
  const double dragAngle = std::acos(dot(u, v) / (u.norm() * v.norm()));
  ASSERT_GT(dragAngle, 0.002);
  const QVector3D before = canvas->eye - canvas->centre;
  press({420, row}, Qt::RightButton);
  move({436, row});
  const QVector3D after = canvas->eye - canvas->centre;
  const double eyeAngle =
      std::acos(std::clamp(QVector3D::dotProduct(before, after) / (before.length() * after.length()), -1.0f, 1.0f));
  EXPECT_NEAR(eyeAngle, 10 * dragAngle, 0.002 * eyeAngle);
  release({436, row}, Qt::RightButton);
}

TEST_F(AdjustToolTest, APanKeepsTheGrabbedPointUnderThePointer) {
  const QPoint start(250, 200);
  const int H = canvas->widgetHeight;
  ov::ViewportInterface* viewport = canvas->core->viewport;
  const double centreDepth = viewport->project(OpenMesh::Vec3d(0, 0, 0))[2];
  const OpenMesh::Vec3d grabbed = viewport->unproject(OpenMesh::Vec3d(start.x(), H - start.y(), centreDepth));
  const QVector3D up = canvas->up;
  const QVector3D sight = canvas->centre - canvas->eye;
  press(start, Qt::MiddleButton);
  EXPECT_TRUE(tool->panning);
  for (const QPoint to : {QPoint(300, 230), QPoint(420, 180), QPoint(180, 400)}) {
    SCOPED_TRACE(testing::Message() << to.x() << "," << to.y());
    move(to);
    const OpenMesh::Vec3d window = viewport->project(grabbed);
    EXPECT_NEAR(window[0], to.x(), 0.05);
    EXPECT_NEAR(window[1], H - to.y(), 0.05);
    EXPECT_EQ(canvas->up, up);
    expectNear(canvas->centre - canvas->eye, sight, 1e-5f);
  }
  release({180, 400}, Qt::MiddleButton);
  EXPECT_FALSE(tool->panning);
}

TEST_F(AdjustToolTest, TheWheelMovesTheEyeAlongItsLineByWholeNotches) {
  struct Case {
    QPoint angle;
    bool duringPan;
    double factor;
  };
  const Case cases[] = {{{0, 240}, false, 1.44},  {{0, -120}, false, 1 / 1.2}, {{0, 60}, false, 1.0},
                        {{0, -360}, false, 1 / 1.728}, {{240, 30}, false, 1.44}, {{0, 120}, true, 1.0},
                        {{0, 0}, false, 1.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.angle.x() << "," << k.angle.y() << (k.duringPan ? " during a pan" : ""));
    canvas->eye = QVector3D(1, 2, 4);
    canvas->centre = QVector3D(0.5f, 0, -1);
    canvas->cameraDirty = true;
    view->paint();
    const QVector3D sight = canvas->eye - canvas->centre;
    if (k.duringPan) press({400, 300}, Qt::MiddleButton);
    view->wheel(k.angle, QPoint());
    if (k.duringPan) release({400, 300}, Qt::MiddleButton);
    expectNear(canvas->eye - canvas->centre, sight * static_cast<float>(k.factor), 1e-5f);
    EXPECT_EQ(canvas->centre, QVector3D(0.5f, 0, -1));
  }
}

TEST_F(AdjustToolTest, TheRubberBandSelectsWithoutTheAxisRuleOfTheManipulateTool) {
  struct Case {
    Qt::KeyboardModifiers modifiers;
    bool otherSelectedAfter;
  };
  for (const Case& k : {Case{{}, false}, Case{Qt::AltModifier, false}, Case{Qt::ShiftModifier, true}}) {
    SCOPED_TRACE(k.modifiers);
    canvas->displayState(mesh).selected = false;
    canvas->displayState(other).selected = true;
    press({240, 200}, Qt::LeftButton, k.modifiers);
    move({300, 300});
    move({360, 470});
    release({360, 470}, Qt::LeftButton, k.modifiers);
    EXPECT_TRUE(canvas->displayState(mesh).selected);
    EXPECT_EQ(canvas->displayState(other).selected, k.otherSelectedAfter);
  }
}

// A drag whose press this tool never saw (the mode changed after the press) has no camera of its
// press to be measured in.
TEST_F(AdjustToolTest, MovesOfADragPressedElsewhereLeaveTheCamera) {
  const QVector3D eye = canvas->eye, centre = canvas->centre, up = canvas->up;
  for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
    QMouseEvent drag(QEvent::MouseMove, QPointF(500, 330), Qt::NoButton, button, Qt::NoModifier);
    QApplication::sendEvent(canvas, &drag);
    EXPECT_EQ(canvas->eye, eye);
    EXPECT_EQ(canvas->centre, centre);
    EXPECT_EQ(canvas->up, up);
  }
}

}  // namespace
