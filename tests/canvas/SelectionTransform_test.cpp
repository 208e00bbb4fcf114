/*
 * Tests moving, turning and scaling selected meshes on a test canvas, and checks that each change
 * is either committed to the meshes' recorded transforms or fully undone. The fixture builds three
 * cylinders, places them as recorded and paints once. Each test marks meshes selected, then drives
 * middle drags (move), right drags (turn), wheel notches (scale), Escape or mesh deletion through
 * the ToolTestCanvas. It then checks the SweepTool stage, the vertices and the recorded
 * transforms. Later tests call SelectionTransform directly, with an axis or by destroying it
 * mid-drag, and the last two check dragRotation alone.
 */
#include "SelectionTransform.h"

#include "MeshExpectations.h"
#include "MeshPicker.h"
#include "QGLWindow.h"
#include "SweepTool.h"
#include "ToolTestCanvas.h"
#include "orvane.h"

#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Centre of the one axis-aligned box around every vertex of the given meshes. For example, x spans
// 0..2 in one mesh and 4..6 in another, giving a centre x of 3. With no vertices, low and high
// stay at ±1e10 and the result is the origin.
OpenMesh::Vec3d jointCentre(const std::vector<OVMesh*>& meshes) {
  OpenMesh::Vec3d low(1e10, 1e10, 1e10), high(-1e10, -1e10, -1e10);
  for (const OVMesh* mesh : meshes)
    for (const OpenMesh::Vec3f& p : verticesOf(mesh)) {
      low.minimize(OpenMesh::Vec3d(p));
      high.maximize(OpenMesh::Vec3d(p));
    }
  return (low + high) / 2.0;
}

// For a rotation matrix the transpose is the inverse, so new rotation times transposed old
// rotation gives the turn that was applied.
Matrix33 transposed(const Matrix33& m) {
  Matrix33 t;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t(r, c) = m(c, r);
  return t;
}

// Compares by the length of the difference, so one tolerance covers all three axes; both vectors
// are printed on failure.
void expectNear(const OpenMesh::Vec3d& a, const OpenMesh::Vec3d& b, double tolerance) {
  EXPECT_LT((a - b).norm(), tolerance) << a << " vs " << b;
}

class SelectionTransformTest : public ::testing::Test {
protected:
  // Gives every test the same three unselected cylinders; only a and b are selected by the tests
  // that drag.
  void SetUp() override {
    view = std::make_unique<ToolTestCanvas>();
    canvas = view->canvas.get();
    core = canvas->core;
    tool = view->sweepTool();
    a = view->addCylinder(300, 450);
    b = view->addCylinder(480, 430, 30, 150);
    c = view->addCylinder(650, 450);
    // A failed assertion ends SetUp, so no test runs with a null mesh or tool.
    ASSERT_TRUE(a && b && c && tool);
    ToolTestCanvas::placeAsRecorded({a, b, c});
    // Paints once so the viewport is current before any projection or press.
    view->paint();
  }

  // Only sets flags; meshes already selected stay selected.
  void select(std::vector<OVMesh*> meshes) {
    for (OVMesh* mesh : meshes) canvas->displayState(mesh).selected = true;
  }

  QWindow* window() { return view->window(); }
  void press(QPoint at, Qt::MouseButton button) { view->press(at, button); }
  void move(QPoint to) { view->move(to); }
  void release(QPoint at, Qt::MouseButton button) { view->release(at, button); }

  // Paints first so the projection uses the current camera, not the one from an earlier frame.
  OpenMesh::Vec3d project(const OpenMesh::Vec3d& world) {
    view->paint();
    return core->viewport->project(world);
  }

  std::unique_ptr<ToolTestCanvas> view;
  QGLWindow* canvas = nullptr;
  ov::Orvane* core = nullptr;
  SweepTool* tool = nullptr;
  OVMesh* a = nullptr;
  OVMesh* b = nullptr;
  OVMesh* c = nullptr;
};

TEST_F(SelectionTransformTest, MiddleDragMovesTheSelectionInTheScreenPlaneAndCommitsTheMove) {
  select({a, b});
  const Vertices startA = verticesOf(a), startB = verticesOf(b), startC = verticesOf(c);
  const Recorded recordA = recordedOf(a), recordC = recordedOf(c);
  const OpenMesh::Vec3d pivot = jointCentre({a, b});
  const OpenMesh::Vec3d pivotOnScreen = project(pivot);
  press({400, 350}, Qt::MiddleButton);
  EXPECT_EQ(tool->stage, SweepTool::MovingSelection);
  move({420, 345});
  move({440, 330});
  // Vertex 0's offset is the reference; the loops below require every vertex of a and b to share
  // it.
  const OpenMesh::Vec3f d = a->point(OVMesh::VertexHandle(0)) - startA[0];
  ASSERT_GT(d.norm(), 1e-3f);
  // One offset for every vertex, keeping the pivot under the pointer.
  const Vertices movedA = verticesOf(a), movedB = verticesOf(b);
  for (size_t i = 0; i < startA.size(); ++i) EXPECT_LT((movedA[i] - startA[i] - d).norm(), 1e-5f);
  for (size_t i = 0; i < startB.size(); ++i) EXPECT_LT((movedB[i] - startB[i] - d).norm(), 1e-5f);
  // The pointer went from (400,350) to (440,330), i.e. +40 and -20 in widget pixels with y down.
  // In projected coordinates with y up that is (+40, +20), so the pivot must follow the pointer
  // exactly.
  expectNear(project(pivot + OpenMesh::Vec3d(d)), pivotOnScreen + OpenMesh::Vec3d(40, 20, 0), 0.05);
  release({440, 330}, Qt::MiddleButton);
  EXPECT_EQ(tool->stage, SweepTool::Idle);
  // Release commits the preview: the offset is added to the recorded translation.
  expectNear(a->translation, recordA.translation + OpenMesh::Vec3d(d), 1e-6);
  expectInStepWithRecordedTransform(*a);
  expectInStepWithRecordedTransform(*b);
  // The unselected mesh keeps both its vertices and its record.
  EXPECT_EQ(verticesOf(c), startC);
  expectSameRecord(recordedOf(c), recordC);
}

TEST_F(SelectionTransformTest, RightDragTurnsTheSelectionAboutItsJointCentreAndCommitsTheTurn) {
  select({a, b});
  const Vertices startA = verticesOf(a), startB = verticesOf(b);
  const Matrix33 rotationA = a->rotation, rotationB = b->rotation;
  const OpenMesh::Vec3d pivot = jointCentre({a, b});
  press({420, 300}, Qt::RightButton);
  EXPECT_EQ(tool->stage, SweepTool::RotatingSelection);
  move({435, 290});
  move({450, 280});
  release({450, 280}, Qt::RightButton);
  EXPECT_EQ(tool->stage, SweepTool::Idle);
  // The recorded turn of each mesh is the same, and it is the one that moved its vertices.
  const Matrix33 turnA = multiplyMatrix33(a->rotation, transposed(rotationA));
  const Matrix33 turnB = multiplyMatrix33(b->rotation, transposed(rotationB));
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col < 3; ++col) EXPECT_NEAR(turnA(r, col), turnB(r, col), 1e-6);
  // The trace of a rotation is 1 + 2cos θ, which reaches 3 only for no turn; staying below 2.999
  // proves a real turn.
  EXPECT_LT(turnA(0, 0) + turnA(1, 1) + turnA(2, 2), 2.999) << "the drag did not turn the meshes";
  const Vertices endA = verticesOf(a), endB = verticesOf(b);
  for (size_t i = 0; i < startA.size(); ++i)
    expectNear(OpenMesh::Vec3d(endA[i]), pivot + turnA * (OpenMesh::Vec3d(startA[i]) - pivot), 2e-5);
  for (size_t i = 0; i < startB.size(); ++i)
    expectNear(OpenMesh::Vec3d(endB[i]), pivot + turnA * (OpenMesh::Vec3d(startB[i]) - pivot), 2e-5);
  expectInStepWithRecordedTransform(*a);
  expectInStepWithRecordedTransform(*b);
}

TEST_F(SelectionTransformTest, APressAndReleaseWithoutMovingChangesNothing) {
  select({a});
  // Both drag buttons must leave everything as it was when the pointer never moves.
  for (const Qt::MouseButton button : {Qt::MiddleButton, Qt::RightButton}) {
    SCOPED_TRACE(button);
    const Vertices start = verticesOf(a);
    const Recorded record = recordedOf(a);
    press({300, 350}, button);
    release({300, 350}, button);
    EXPECT_EQ(tool->stage, SweepTool::Idle);
    EXPECT_EQ(verticesOf(a), start);
    expectSameRecord(recordedOf(a), record);
  }
}

// Exact equality, not a tolerance: returning to the press point must give back the starting
// vertices.
TEST_F(SelectionTransformTest, ARotationDragBackToItsStartChangesNothing) {
  select({a, b});
  const Vertices start = verticesOf(a);
  const Recorded record = recordedOf(a);
  press({420, 300}, Qt::RightButton);
  move({450, 280});
  move({420, 300});
  release({420, 300}, Qt::RightButton);
  EXPECT_EQ(verticesOf(a), start);
  expectSameRecord(recordedOf(a), record);
}

TEST_F(SelectionTransformTest, EscapeDuringADragRestoresTheVerticesAndCommitsNothing) {
  select({a, b});
  for (const Qt::MouseButton button : {Qt::MiddleButton, Qt::RightButton}) {
    SCOPED_TRACE(button);
    const Vertices start = verticesOf(a);
    const Recorded record = recordedOf(a);
    press({420, 300}, button);
    move({450, 280});
    // Makes sure the preview really moved, so the restore check below means something.
    ASSERT_NE(verticesOf(a), start);
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_EQ(tool->stage, SweepTool::Idle);
    EXPECT_EQ(verticesOf(a), start);
    // A release after Escape must not reapply or commit the abandoned drag.
    release({450, 280}, button);
    EXPECT_EQ(verticesOf(a), start);
    expectSameRecord(recordedOf(a), record);
  }
}

struct Deletion {
  Qt::MouseButton button;
  bool deleteBoth;  // both dragged meshes, as the delete shortcut does, or only the first
};

// Names each case in gtest output as button and deletion kind.
void PrintTo(const Deletion& k, std::ostream* out) {
  *out << (k.button == Qt::MiddleButton ? "middle" : "right") << (k.deleteBoth ? ", both deleted" : ", one deleted");
}

class SelectionTransformDeletionTest : public SelectionTransformTest, public ::testing::WithParamInterface<Deletion> {};

// The delete shortcut can remove selected meshes while a drag holds them.
TEST_P(SelectionTransformDeletionTest, MeshesDeletedDuringADragAreDroppedFromIt) {
  const Deletion& k = GetParam();
  select({a, b});
  press({420, 300}, k.button);
  move({430, 295});
  if (k.deleteBoth) {
    canvas->deleteSelected();
  } else {
    // Deletes only a; display states are rebuilt so the canvas no longer refers to it.
    core->deleteMesh(a);
    canvas->rebuildDisplayStates();
  }
  // A new mesh may take the address of a deleted one.
  OVMesh* copy = core->copyMesh(c);
  ASSERT_NE(copy, nullptr);
  const Vertices copyStart = verticesOf(copy);
  // Taken after the first move, so the check below shows b still follows the drag after a's
  // removal.
  const Vertices startB = k.deleteBoth ? Vertices() : verticesOf(b);
  move({450, 280});
  release({450, 280}, k.button);
  EXPECT_EQ(tool->stage, SweepTool::Idle);
  EXPECT_EQ(verticesOf(copy), copyStart);
  if (!k.deleteBoth) {
    EXPECT_NE(verticesOf(b), startB);
    expectInStepWithRecordedTransform(*b);
  }
}

// Every combination of drag button and deletion kind.
INSTANTIATE_TEST_SUITE_P(Drags, SelectionTransformDeletionTest,
                         ::testing::Values(Deletion{Qt::MiddleButton, true}, Deletion{Qt::RightButton, true},
                                           Deletion{Qt::MiddleButton, false}, Deletion{Qt::RightButton, false}));

TEST_F(SelectionTransformTest, AWheelNotchScalesTheSelectionAboutItsJointCentre) {
  select({a, b});
  const Vertices startA = verticesOf(a), startB = verticesOf(b), startC = verticesOf(c);
  const OpenMesh::Vec3d scaleA = a->scale;
  const OpenMesh::Vec3d pivot = jointCentre({a, b});
  // One notch of 120 scales by 1.05 about the joint centre without entering a drag stage.
  view->wheel(120);
  EXPECT_EQ(tool->stage, SweepTool::Idle);
  const Vertices endA = verticesOf(a), endB = verticesOf(b);
  for (size_t i = 0; i < startA.size(); ++i)
    expectNear(OpenMesh::Vec3d(endA[i]), pivot + 1.05 * (OpenMesh::Vec3d(startA[i]) - pivot), 2e-5);
  for (size_t i = 0; i < startB.size(); ++i)
    expectNear(OpenMesh::Vec3d(endB[i]), pivot + 1.05 * (OpenMesh::Vec3d(startB[i]) - pivot), 2e-5);
  // The factor is compared as 1.05f widened to double, matching the stored scale within 1e-9.
  expectNear(a->scale, scaleA * double(1.05f), 1e-9);
  expectInStepWithRecordedTransform(*a);
  expectInStepWithRecordedTransform(*b);
  EXPECT_EQ(verticesOf(c), startC);
}

// The wheel's delta is its dominant axis; an event that turned nothing scales nothing.
TEST_F(SelectionTransformTest, TheIdleWheelScalesByTheDominantTurnOnly) {
  struct Case {
    QPoint angle, pixel;
    double factor;
  };
  // Worked cases: x angle 120 dominates and gives 1.05. In (-120,40) the -120 dominates and gives
  // 0.95. A pixel-only delta, and an all-zero event, both give 1.0.
  const Case cases[] = {{{120, 0}, {}, 1.05f}, {{-120, 40}, {}, 0.95f}, {{0, 0}, {0, 20}, 1.0}, {{0, 0}, {}, 1.0}};
  select({a});
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.angle.x() << "," << k.angle.y());
    const OpenMesh::Vec3d scale = a->scale;
    view->wheel(k.angle, k.pixel);
    // A tolerance of 1e-12 requires the exact factor, not merely a close one.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a->scale[i], scale[i] * k.factor, 1e-12);
  }
}

TEST_F(SelectionTransformTest, TheWheelWithNothingSelectedChangesNothing) {
  const Vertices start = verticesOf(a);
  const Recorded record = recordedOf(a);
  // With nothing selected the wheel changes neither vertices nor records.
  view->wheel(-120);
  EXPECT_EQ(verticesOf(a), start);
  expectSameRecord(recordedOf(a), record);
}

// The manipulate tool's hook: with a chosen axis the pivot is the axis point and the drag turns the
// selection about the axis line, which therefore stays where it is.
TEST_F(SelectionTransformTest, WithAnAxisADragTurnsAboutTheAxisLine) {
  select({a});
  a->updateBoundingBox();
  MeshAxis axis;
  axis.mesh = a;
  axis.meshId = a->id;
  // The axis runs through the first ring centre along the mesh's axis direction.
  axis.point = OpenMesh::Vec3f(a->ringCentres.front());
  axis.direction = OpenMesh::Vec3f(a->axisDir);
  const OpenMesh::Vec3d bottom = a->ringCentre(0);
  const OpenMesh::Vec3d top = a->ringCentre(a->lastStraightRing());
  const OpenMesh::Vec3f start = a->point(OVMesh::VertexHandle(0));
  SelectionTransform transform(canvas);
  view->paint();
  // Gathering with an axis sets the pivot to the axis point, not the joint centre.
  ASSERT_TRUE(transform.gatherSelection(QPoint(300, 350), &axis));
  EXPECT_EQ(transform.pivot, axis.point);
  QMouseEvent drag(QEvent::MouseMove, QPointF(340, 340), Qt::NoButton, Qt::RightButton, Qt::NoModifier);
  transform.onRotateMouse(&drag, 1, &axis);
  QMouseEvent up(QEvent::MouseButtonRelease, QPointF(340, 340), Qt::RightButton, Qt::NoButton, Qt::NoModifier);
  EXPECT_TRUE(transform.onRotateMouse(&up, 2, &axis));
  EXPECT_GT((a->point(OVMesh::VertexHandle(0)) - start).norm(), 1e-3f);
  // Ring centres lie on the axis line, so a turn about that line leaves them in place.
  expectNear(a->ringCentre(0), bottom, 1e-5);
  expectNear(a->ringCentre(a->lastStraightRing()), top, 1e-5);
  expectInStepWithRecordedTransform(*a);
}

// A tool may be destroyed during a drag (a change of mode): the previews are taken back.
TEST_F(SelectionTransformTest, ATransformEndedDuringADragRestoresTheVertices) {
  select({a});
  const Vertices start = verticesOf(a);
  const Recorded record = recordedOf(a);
  {
    SelectionTransform transform(canvas);
    ASSERT_TRUE(transform.gatherSelection(QPoint(300, 350)));
    // Moves the first gathered mesh by a preview only, without committing.
    transform.translatePreview(0, OpenMesh::Vec3f(0.1f, 0, 0));
    ASSERT_NE(verticesOf(a), start);
  }
  EXPECT_EQ(verticesOf(a), start);
  expectSameRecord(recordedOf(a), record);
}

TEST(DragRotation, IsTheIdentityForDegenerateDirections) {
  const QVector3D u(0.3f, -0.2f, 0.9f);
  // Parallel, scaled, opposite and zero-length directions all give no turn.
  const QVector3D cases[][2] = {{u, u}, {u, 2.5f * u}, {u, -u}, {u, -0.5f * u}, {QVector3D(), u}, {u, QVector3D()}};
  for (const auto& pair : cases) {
    const QQuaternion q = dragRotation(pair[0], pair[1]);
    EXPECT_TRUE(q.isIdentity()) << q.scalar() << " " << q.x() << " " << q.y() << " " << q.z();
  }
}

TEST(DragRotation, TurnsByTenTimesTheAngleBetweenTheDirections) {
  const float degree = 3.14159265f / 180.0f;
  // The first vector has length 2, so lengths do not matter. One degree between directions must
  // give a ten-degree turn about z.
  const QQuaternion q = dragRotation(QVector3D(2, 0, 0), QVector3D(std::cos(degree), std::sin(degree), 0));
  const QVector3D turned = q.rotatedVector(QVector3D(1, 0, 0));
  EXPECT_NEAR(turned.x(), std::cos(10 * degree), 1e-4);
  EXPECT_NEAR(turned.y(), std::sin(10 * degree), 1e-4);
  EXPECT_NEAR(turned.z(), 0, 1e-6);
}

}  // namespace
