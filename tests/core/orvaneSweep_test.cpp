/*
 * Tests ov::Orvane's placement of primitive templates from four window anchors. It covers the
 * second-stroke point, the two-root profile solve for boxes and cylinders, the sphere solve with
 * its near-round snap, re-placing a swept cylinder from two end points, confirming and committing
 * meshes, and growing a bend path from the cursor. Most tests first build known 3D points, project
 * them through a viewport to lay the anchors, and then check that the solver recovers those
 * points. The exact pinhole camera is used where a case must hit a degenerate equation exactly;
 * FakeViewport is used everywhere else.
 */
#include "FakeViewport.h"
#include "orvane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using Vec2d = OpenMesh::Vec2d;
using Vec3d = OpenMesh::Vec3d;

// Used for the degree-to-radian conversions in turn and in the bend-angle tests.
constexpr double kPi = 3.14159265358979323846;
// Feeds the settings test, where a NaN bend spacing or angle must be replaced by a fallback value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A camera at the origin looking down -z with linear depth: window (f x / -z, f y / -z, -z).
// Small integers stay exact through it, so degenerate equations can be built exactly.
class ExactPinhole : public ov::ViewportInterface {
public:
  // The focal length scales window x and y. For example, f = 8 maps (4, 0, -8) to window (4, 0,
  // 8).
  explicit ExactPinhole(double focal) : f(focal) {}
  Vec3d project(const Vec3d& p) override {
    // A point in the camera plane would divide by zero, so it maps to the window origin with depth
    // 0.
    if (p[2] == 0) return {0, 0, 0};
    return {f * p[0] / -p[2], f * p[1] / -p[2], -p[2]};
  }
  // The window coordinates are truncated toward zero to whole pixels. The depth is written only
  // when the caller passes a pointer.
  cv::Point projectToImage(const Vec3d& p, double* depth) override {
    const Vec3d w = project(p);
    if (depth) *depth = w[2];
    return {static_cast<int>(w[0]), static_cast<int>(w[1])};
  }
  // This is the exact inverse of project for a nonzero depth: window (4, 0, 8) with f = 8 gives
  // back (4, 0, -8).
  Vec3d unproject(const Vec3d& w) override { return {w[0] * w[2] / f, w[1] * w[2] / f, -w[2]}; }
  // Constant stubs, so that the camera satisfies the interface; the tests here read only project
  // and unproject.
  double readDepth(const cv::Point&) override { return 1; }
  int createTexture(const cv::Mat&) override { return 1; }
  void deleteTexture(int) override {}

private:
  double f;
};

// Checks all nine pairwise dot products of the columns against the identity, then checks that the
// triple product is +1, which rejects reflections. Because of the negated "less than", a NaN entry
// makes the matrix fail.
bool isRotation(const Matrix33& r, double tolerance = 1e-9) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (!(std::fabs(dot(r.column(i), r.column(j)) - (i == j ? 1.0 : 0.0)) < tolerance)) return false;
  // The determinant of an orthonormal matrix is ±1; only +1 keeps x, y and z right-handed.
  return std::fabs(dot(cross(r.column(0), r.column(1)), r.column(2)) - 1.0) < tolerance;
}

// Compares two vectors by distance, so one tolerance covers all components, and prints both values
// on failure.
void expectNear(const Vec3d& actual, const Vec3d& expected, double tolerance, const std::string& what) {
  EXPECT_LT((actual - expected).norm(), tolerance) << what << ": " << actual << " expected " << expected;
}

void expectNear(const Vec2d& actual, const Vec2d& expected, double tolerance, const std::string& what) {
  EXPECT_LT((actual - expected).norm(), tolerance) << what << ": " << actual << " expected " << expected;
}

// Keeps the window x and y and drops the depth, so points can be compared with 2D anchors.
Vec2d windowOf(ov::ViewportInterface& view, const Vec3d& p) {
  const Vec3d w = view.project(p);
  return {w[0], w[1]};
}

// The template's world size along each axis is its scale times this extent.
Vec3d templateExtent(const OVMesh& mesh) { return mesh.bboxMax - mesh.bboxMin; }

struct Scene {
  // Declared before core, so the viewport exists when core is constructed with its pointer.
  FakeViewport* view = new FakeViewport();
  ov::Orvane core{view};
};

// The profile's first point on its viewing ray, as the solver finds it from bendZ.
Vec3d profileStart(ov::Orvane& core, ov::ViewportInterface& view, const OVMesh& mesh) {
  // The solver's ray through A0 is parameterised by window depth: depth d0 (the world origin's) is
  // parameter 0 and d0 + 1 is parameter 1.
  const double d0 = view.project({0, 0, 0})[2];
  const Vec2d& a0 = core.anchors[0];
  const Vec3d q0 = view.unproject({a0[0], a0[1], d0});
  // The point is linear in bendZ. With the exact camera, d0 is 0, and A0 = (0, 0) with bendZ 8
  // gives (0, 0, -8).
  return q0 + mesh.bendZ * (view.unproject({a0[0], a0[1], d0 + 1}) - q0);
}

// Lays the anchors A0..A3 on the projections of the profile points and puts p[0] at the
// mesh's depth parameter along its ray.
void layAnchors(ov::Orvane& core, ov::ViewportInterface& view, OVMesh& mesh, const std::array<Vec3d, 4>& p) {
  // Each anchor is the window projection of its profile point, so the point lies on that anchor's
  // ray.
  for (int i = 0; i < 4; ++i) core.anchors[i] = windowOf(view, p[i]);
  const double d0 = view.project({0, 0, 0})[2];
  const Vec2d& a0 = core.anchors[0];
  const Vec3d q0 = view.unproject({a0[0], a0[1], d0});
  const Vec3d v0 = view.unproject({a0[0], a0[1], d0 + 1}) - q0;
  // This projects p[0] onto the ray q0 + t v0 to get t. Since A0 is p[0]'s projection, p[0] lies
  // on the ray, and layAnchors followed by profileStart returns p[0].
  mesh.bendZ = dot(p[0] - q0, v0) / v0.sqrnorm();
}

Matrix33 turn(const Vec3d& axis, double degrees) {
  // rotationFromAxis is given the cosine and sine of the angle. For 90 degrees these are 0 and 1.
  return rotationFromAxis(axis, std::cos(degrees * kPi / 180), std::sin(degrees * kPi / 180));
}

// A box corner and its three edges along the turned x, y and z axes (right-handed, like the
// template's A0-A1, A0-A2, A0-A3).
struct BoxPose {
  // The box corner that becomes A0.
  Vec3d corner;
  // The axis the box is turned about. The poses below pass axes that are not unit length.
  Vec3d axis;
  double degrees;
  // The edge lengths along the turned x, y and z axes.
  Vec3d size;
};

std::array<Vec3d, 4> boxPoints(const BoxPose& pose) {
  const Matrix33 r = turn(pose.axis, pose.degrees);
  const Vec3d& p0 = pose.corner;
  // The order is corner, then the ends of the x, y and z edges, matching anchors A0, A1, A2 and
  // A3.
  return {p0, p0 + r * Vec3d(pose.size[0], 0, 0), p0 + r * Vec3d(0, pose.size[1], 0),
          p0 + r * Vec3d(0, 0, pose.size[2])};
}

// Whether the placed box's corners for the anchors are the given points.
double boxError(const OVMesh& mesh, const std::array<Vec3d, 4>& p) {
  double worst = 0;
  // Takes the largest distance between the placed mesh's anchor vertices and the given points; 0
  // means the box was recovered exactly.
  for (int i = 0; i < 4; ++i) worst = std::max(worst, (mesh.anchorVertex(i) - p[i]).norm());
  return worst;
}

// Checks that a box placement solves the anchors: from the profile start, the rotated and scaled
// x and y edges end on the rays of A1 and A2, and the z edge (either way along the z column,
// the rotation being right-handed) on the ray of A3; the centre is the middle of the three.
void expectPlacementSolvesAnchors(ov::Orvane& core, ov::ViewportInterface& view, const OVMesh& mesh) {
  const Vec3d p0 = profileStart(core, view, mesh);
  const Vec3d extent = templateExtent(mesh);
  // Each edge vector is a rotation column times scale times template extent, which is the world
  // length of that side.
  const Vec3d e1 = mesh.rotation.column(0) * mesh.scale[0] * extent[0];
  const Vec3d e2 = mesh.rotation.column(1) * mesh.scale[1] * extent[1];
  Vec3d e3 = mesh.rotation.column(2) * mesh.scale[2] * extent[2];
  // The z edge may run either way along the z column. The sign whose projection lands nearer A3 is
  // kept.
  if ((windowOf(view, p0 - e3) - core.anchors[3]).norm() < (windowOf(view, p0 + e3) - core.anchors[3]).norm())
    e3 = -e3;
  ASSERT_TRUE(isRotation(mesh.rotation));
  expectNear(windowOf(view, p0 + e1), core.anchors[1], 1e-6, "A1");
  expectNear(windowOf(view, p0 + e2), core.anchors[2], 1e-6, "A2");
  expectNear(windowOf(view, p0 + e3), core.anchors[3], 1e-6, "A3");
  // translation + centroid is the mesh's world centre, which must be the box centre p0 + (e1 + e2
  // + e3) / 2.
  expectNear(mesh.translation + mesh.centroid, p0 + (e1 + e2 + e3) / 2, 1e-9, "centre");
}

// secondStrokePoint ------------------------------------------------------------------------------

struct StrokeCase {
  Vec2d a1, a3;
  int x, y;
  Vec2d expected;
};

TEST(SecondStrokePoint, ProjectsTheCursorOntoThePerpendicularBisector) {
  // A worked case: with A1 (0, 0) and A3 (10, 10), the bisector passes through (5, 5) along (1,
  // -1). Cursor (0, 4) lies at offset (-5, -1) from (5, 5), which projects to -2 along (1, -1), so
  // its foot is (3, 7).
  const StrokeCase cases[] = {
      {{100, 100}, {200, 100}, 130, 100, {150, 100}},  // on the line A1-A3: the midpoint
      {{100, 100}, {200, 100}, 170, 100, {150, 100}},
      {{100, 100}, {200, 100}, 150, 160, {150, 160}},  // on the bisector: the cursor itself
      {{100, 100}, {200, 100}, 120, 60, {150, 60}},    // elsewhere: its foot on the bisector
      {{0, 0}, {10, 10}, 3, 3, {5, 5}},
      {{0, 0}, {10, 10}, 0, 10, {0, 10}},
      {{0, 0}, {10, 10}, 0, 4, {3, 7}},
      {{50, 50}, {50, 50}, 7, 9, {7, 9}},              // no first stroke: the cursor
  };
  // Only A1 and A3 define the bisector, so A0 and A2 are left at their defaults.
  ov::Orvane core(new FakeViewport());
  for (const StrokeCase& c : cases) {
    core.anchors[1] = c.a1;
    core.anchors[3] = c.a3;
    expectNear(core.secondStrokePoint(c.x, c.y), c.expected, 1e-12,
               "cursor " + std::to_string(c.x) + "," + std::to_string(c.y));
  }
}

// solveProfile ---------------------------------------------------------------------------------------

class BoxRecovery : public ::testing::TestWithParam<BoxPose> {};

// Both roots must satisfy the anchors as valid placements, but only one is the box the anchors
// came from.
TEST_P(BoxRecovery, OneRootGivesTheBoxAndTheOtherTheSecondSolution) {
  Scene scene;
  OVMesh* mesh = scene.core.setPrimitiveType(PrimitiveBox);
  const std::array<Vec3d, 4> p = boxPoints(GetParam());
  layAnchors(scene.core, *scene.view, *mesh, p);

  // Indexed by the bool choice: error[0] holds root false and error[1] holds root true.
  double error[2];
  for (bool choice : {false, true}) {
    ASSERT_TRUE(scene.core.solveProfile(mesh, choice)) << "root " << choice;
    EXPECT_EQ(mesh->rootChoice, choice);
    expectPlacementSolvesAnchors(scene.core, *scene.view, *mesh);
    error[choice] = boxError(*mesh, p);
  }
  // The tolerances are relative to the box diagonal, so poses of different sizes are held to the
  // same standard.
  const double size = GetParam().size.norm();
  EXPECT_LT(std::min(error[0], error[1]), 1e-7 * size) << "one root recovers the box";
  EXPECT_GT(std::max(error[0], error[1]), 1e-3 * size) << "the other root is a different box";
}

// The three poses use non-unit axes and angles of both signs, so the box is seen at general
// orientations.
INSTANTIATE_TEST_SUITE_P(Poses, BoxRecovery,
                         ::testing::Values(BoxPose{{0.1, -0.3, 0.2}, {1, 0.3, 0.2}, 30, {0.6, 0.8, 0.5}},
                                           BoxPose{{-0.4, -0.2, -0.5}, {0.2, 1, 0.1}, 40, {0.5, 0.4, 0.7}},
                                           BoxPose{{0.2, 0.1, 0.4}, {-0.5, 0.4, 1}, -25, {0.3, 0.9, 0.3}}));

TEST(SolveProfile, RecoversACylinderFromADiameterAndTheQuarterPointBetween) {
  Scene scene;
  OVMesh* mesh = scene.core.setPrimitiveType(PrimitiveCylinder);
  const Matrix33 r = turn({1, 0.2, -0.3}, 25);
  // u and a are the cylinder's radial and axial directions, and w completes a right-handed frame.
  const Vec3d u = r.column(0), a = r.column(1), w = cross(u, a);
  const Vec3d base(0.1, -0.4, 0.1);
  const double radius = 0.3, height = 0.9;
  // A0 is the base-rim point at -w. A1 and A3 are the ends of the base diameter along u, and A2 is
  // straight above A0 at full height.
  const Vec3d p0 = base - radius * w;
  layAnchors(scene.core, *scene.view, *mesh, {p0, base + radius * u, p0 + height * a, base - radius * u});

  int recovered = 0;
  for (bool choice : {false, true}) {
    ASSERT_TRUE(scene.core.solveProfile(mesh, choice));
    ASSERT_TRUE(isRotation(mesh->rotation));
    const Vec3d extent = templateExtent(*mesh);
    // The recovered root must have a as its axis and x along (u + w) normalised. Its x size must
    // be the diameter, its z scale must equal its x scale (a round section), its y size must be
    // the height, and its centre must lie half the height above the base.
    const bool same = (mesh->rotation.column(1) - a).norm() < 1e-7 &&
                      (mesh->rotation.column(0) - (u + w).normalized()).norm() < 1e-7 &&
                      std::fabs(mesh->scale[0] * extent[0] - 2 * radius) < 1e-7 &&
                      std::fabs(mesh->scale[2] - mesh->scale[0]) < 1e-12 &&
                      std::fabs(mesh->scale[1] * extent[1] - height) < 1e-7 &&
                      (mesh->translation + mesh->centroid - (base + height / 2 * a)).norm() < 1e-7;
    // Exactly one of the two roots may match the cylinder the anchors were laid from.
    recovered += same;
  }
  EXPECT_EQ(recovered, 1);
}

TEST(SolveProfile, FlippingTheRootChoiceSwitchesBetweenTheTwoSolutions) {
  Scene scene;
  OVMesh* mesh = scene.core.setPrimitiveType(PrimitiveBox);
  const std::array<Vec3d, 4> p = boxPoints({{0.1, -0.3, 0.2}, {1, 0.3, 0.2}, 30, {0.6, 0.8, 0.5}});
  layAnchors(scene.core, *scene.view, *mesh, p);

  std::vector<Vec3d> translations;
  // confirmAnchor(false) re-solves with core.rootChoice. Toggling it twice must return to the same
  // translation to 1e-12, so the solve is deterministic per root.
  for (bool choice : {true, false, true, false}) {
    scene.core.rootChoice = choice;
    scene.core.confirmAnchor(false);
    ASSERT_TRUE(mesh->visible);
    translations.push_back(mesh->translation);
  }
  EXPECT_GT((translations[0] - translations[1]).norm(), 1e-3);
  expectNear(translations[2], translations[0], 1e-12, "back to the first root");
  expectNear(translations[3], translations[1], 1e-12, "back to the second root");
}

// The anchors of a box edge seen end-on by the exact camera: the equation has a double root.
void layDoubleRoot(ov::Orvane& core, OVMesh* mesh) {
  // Under the exact camera, d0 is 0 and A0 is (0, 0), so bendZ 8 puts the profile start at (0, 0,
  // -8).
  core.anchors = {Vec2d(0, 0), Vec2d(0, 8), Vec2d(0, -8), Vec2d(4, 0)};
  mesh->bendZ = 8;
}

// A root at which the ray of A1 is perpendicular to the third edge while the discriminant is positive.
void layPerpendicularRay(ov::Orvane& core, OVMesh* mesh) {
  core.anchors = {Vec2d(0, 0), Vec2d(-3, -1), Vec2d(-2, 3), Vec2d(0, -3)};
  // With focal 1, this puts the profile start at (0, 0, -1).
  mesh->bendZ = 1;
}

struct NoSolutionCase {
  // Also used as the instantiated test's name.
  const char* name;
  double focal;
  // Lays the anchors and bendZ for the case.
  void (*lay)(ov::Orvane&, OVMesh*);
  bool choice;
  // The exact standard output that solveProfile is expected to print on failure.
  const char* printed;
};

class NoSolution : public ::testing::TestWithParam<NoSolutionCase> {};

TEST_P(NoSolution, KeepsThePlacementAndUpdatesOnlyTheAnchors) {
  const NoSolutionCase& c = GetParam();
  // Each case needs the exact camera so that the discriminant or denominator is exactly zero and
  // not merely small.
  ov::Orvane core(new ExactPinhole(c.focal));
  OVMesh* mesh = core.setPrimitiveType(PrimitiveBox);
  const Matrix33 rotation = turn({0, 1, 0}, 10);
  // A known placement is set first, so the test can check that a failed solve leaves it untouched.
  mesh->setTransform({1, 2, 3}, {0.5, 0.5, 0.5}, rotation, false);
  const Vec3d corner = Vec3d(mesh->point(OVMesh::VertexHandle(0)));
  // Set opposite to the requested choice, to show that a failure does not record the choice.
  mesh->rootChoice = !c.choice;
  c.lay(core, mesh);

  testing::internal::CaptureStdout();
  EXPECT_FALSE(core.solveProfile(mesh, c.choice));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
  // Even on failure, the mesh takes the current anchors.
  EXPECT_EQ(mesh->anchors, core.anchors);
  EXPECT_EQ(mesh->translation, Vec3d(1, 2, 3));
  EXPECT_EQ(mesh->scale, Vec3d(0.5, 0.5, 0.5));
  EXPECT_EQ(Vec3d(mesh->point(OVMesh::VertexHandle(0))), corner);
  EXPECT_EQ(mesh->rootChoice, !c.choice);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoSolution,
    ::testing::Values(NoSolutionCase{"DiscriminantExactlyZero", 8, layDoubleRoot, true, "No Solution.\n"},
                      NoSolutionCase{"DiscriminantExactlyZeroOtherRoot", 8, layDoubleRoot, false, "No Solution.\n"},
                      NoSolutionCase{"VanishingRayDotEdge", 1, layPerpendicularRay, true, "No Solution.\n"},
                      NoSolutionCase{"DegenerateEquation", 1,
                                     [](ov::Orvane& core, OVMesh* mesh) {
                                       // With all anchors on one point and bendZ 0, the exact
                                       // camera puts the profile start at the origin, and every
                                       // edge direction vanishes.
                                       core.anchors = {Vec2d(2, 3), Vec2d(2, 3), Vec2d(2, 3), Vec2d(2, 3)};
                                       mesh->bendZ = 0;
                                     },
                                     true, ""}),
    [](const ::testing::TestParamInfo<NoSolutionCase>& info) { return std::string(info.param.name); });

TEST(SolveProfile, TheOtherRootBesideAVanishingDenominatorIsASolution) {
  ov::Orvane core(new ExactPinhole(1));
  OVMesh* mesh = core.setPrimitiveType(PrimitiveBox);
  layPerpendicularRay(core, mesh);
  // The same layout as VanishingRayDotEdge, with the other root: only the root that hits the zero
  // denominator fails.
  EXPECT_TRUE(core.solveProfile(mesh, false));
  EXPECT_TRUE(isRotation(mesh->rotation));
}

// solveSphere ------------------------------------------------------------------------------------------

struct SphereCase {
  double height;
  bool snapped;
};

// With the exact camera at depth 8, window pixels are world units: the ratios are exact.
TEST(SolveSphere, SnapsANearlyRoundProfileStrictlyInsideTheTenPercentBand) {
  // The second point's height above the middle of a 100 pixel first stroke: ratio = height / 50.
  const SphereCase cases[] = {{52, true}, {48, true}, {55, false}, {45, false}, {56, false}, {25, false}};
  // A worked case: A1 (0, 0) and A3 (100, 0) form the first stroke, with its middle at (50, 0).
  // A0's height 52 gives ratio 1.04, inside the band, so it snaps round. A height of 55 gives
  // 1.10, on the band's edge, and does not snap.
  for (const SphereCase& c : cases) {
    ov::Orvane core(new ExactPinhole(8));
    OVMesh* mesh = core.setPrimitiveType(PrimitiveSphere);
    // Under this camera, the sphere's placement is expected at depth 8, where one window pixel is
    // one world unit.
    mesh->bendZ = -8;
    core.anchors = {Vec2d(50, c.height), Vec2d(0, 0), Vec2d(0, 0), Vec2d(100, 0)};
    core.solveSphere(mesh);
    // The test expects the template to span 20 units, so scale is a world length divided by 20.
    // When snapped, the second diameter takes the first's value.
    const double first = 100, second = c.snapped ? first : 2 * c.height;
    EXPECT_NEAR(mesh->scale[0], first / 20, 1e-12) << c.height;
    EXPECT_NEAR(mesh->scale[1], second / 20, 1e-12) << c.height;
    EXPECT_NEAR(mesh->scale[2], second / 20, 1e-12) << c.height;
    // The centre is the first stroke's middle at depth 8, and it also equals the translation.
    expectNear(mesh->centre, {50, 0, -8}, 1e-12, "centre");
    expectNear(mesh->translation, {50, 0, -8}, 1e-12, "translation");
  }
}

TEST(SolveSphere, PlacesThroughThePinholeCamera) {
  struct Ratio {
    double ratio;  // second stroke's diameter over the first's
    bool snapped;
  };
  // Ratio 1.04 lies inside the band and snaps to 1, while 1.12 keeps its ratio.
  for (const Ratio& c : {Ratio{1.04, true}, Ratio{1.12, false}}) {
    Scene scene;
    OVMesh* mesh = scene.core.setPrimitiveType(PrimitiveSphere);
    mesh->bendZ = 0.3;
    const Vec3d p1(-0.5, 0.1, 0.3), p3(0.4, 0.2, 0.3);
    // p1 and p3 share a z value, so along has no z component, and across is along turned a quarter
    // within that plane.
    const Vec3d centre = (p1 + p3) / 2, along = (p3 - p1).normalized(), across(-along[1], along[0], 0);
    const double diameter = (p3 - p1).norm();
    const Vec3d p0 = centre + across * (diameter * c.ratio / 2);
    // A2 is set to (0, 0); the sphere solve is expected to place from A0, A1 and A3.
    scene.core.anchors = {windowOf(*scene.view, p0), windowOf(*scene.view, p1), Vec2d(0, 0),
                          windowOf(*scene.view, p3)};
    scene.core.confirmAnchor(false);
    EXPECT_TRUE(mesh->visible);
    // The second stroke's diameter over the first's appears as the y scale over the x scale.
    EXPECT_NEAR(mesh->scale[1] / mesh->scale[0], c.snapped ? 1.0 : c.ratio, 1e-6);
    EXPECT_NEAR(mesh->scale[0] * 20, diameter, 1e-6);
    expectNear(mesh->centre, centre, 1e-6, "centre");
    expectNear(mesh->rotation.column(0), along, 1e-6, "x axis along the first stroke");
    EXPECT_TRUE(isRotation(mesh->rotation));
  }
}

TEST(SolveSphere, AFirstStrokeAgainstTheTemplateAxisIsAHalfTurn) {
  ov::Orvane core(new ExactPinhole(8));
  OVMesh* mesh = core.setPrimitiveType(PrimitiveSphere);
  mesh->bendZ = -8;
  // The first stroke runs from (100, 0) to (0, 0), against the template's +x axis. The expected x
  // axis is therefore -x, a half turn.
  core.anchors = {Vec2d(50, 50), Vec2d(100, 0), Vec2d(0, 0), Vec2d(0, 0)};
  core.solveSphere(mesh);
  ASSERT_TRUE(isRotation(mesh->rotation));
  expectNear(mesh->rotation.column(0), {-1, 0, 0}, 1e-12, "x axis");
  // Every vertex must stay finite after the half-turn placement.
  for (auto v : mesh->vertices()) {
    const OVMesh::Point& p = mesh->point(v);
    ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]));
  }
}

// placeFromOptimum -------------------------------------------------------------------------------------

// A cylinder placed by the sweep: anchors over a known cylinder, solved and snapped (no edges).
OVMesh* sweptCylinder(Scene& scene) {
  OVMesh* mesh = scene.core.setPrimitiveType(PrimitiveCylinder);
  // The tilt keeps the cylinder in view under FakeViewport.
  const Matrix33 r = turn({1, 0, 0}, 20);
  const Vec3d u = r.column(0), a = r.column(1), w = cross(u, a);
  const Vec3d base(0, -0.4, 0);
  const Vec3d p0 = base - 0.25 * w;
  layAnchors(scene.core, *scene.view, *mesh, {p0, base + 0.25 * u, p0 + 0.8 * a, base - 0.25 * u});
  // Tries both roots and stops at the one whose axis is a. If neither matches, the mesh keeps root
  // true's placement.
  for (bool choice : {false, true}) {
    scene.core.rootChoice = choice;
    scene.core.confirmAnchor(false);
    if ((mesh->rotation.column(1) - a).norm() < 1e-6) break;
  }
  return mesh;
}

TEST(PlaceFromOptimum, TheCurrentEndsKeepRotationAndScale) {
  Scene scene;
  OVMesh* mesh = sweptCylinder(scene);
  ASSERT_TRUE(mesh->visible);
  const Matrix33 rotation = mesh->rotation;
  const Vec3d scale = mesh->scale;
  // The first straightRings ring centres are the straight part, so index straightRings - 1 is the
  // axis end.
  const Vec3d first = mesh->ringCentres[0], last = mesh->ringCentres[mesh->straightRings - 1];
  // Passing the current ends should change nothing but the centre, which goes to their midpoint.
  scene.core.placeFromOptimum(mesh, {first, last});
  for (int c = 0; c < 3; ++c) expectNear(mesh->rotation.column(c), rotation.column(c), 1e-9, "rotation");
  expectNear(mesh->scale, scale, 1e-9, "scale");
  expectNear(mesh->translation + mesh->centroid, (first + last) / 2, 1e-9, "centre");
}

TEST(PlaceFromOptimum, ReversedEndsGiveAValidHalfTurn) {
  Scene scene;
  OVMesh* mesh = sweptCylinder(scene);
  const Vec3d axis = mesh->rotation.column(1);
  const Vec3d scale = mesh->scale;
  // The ends are swapped, so the axis must turn through half a turn while the scale stays the
  // same.
  const Vec3d first = mesh->ringCentres[0], last = mesh->ringCentres[mesh->straightRings - 1];
  scene.core.placeFromOptimum(mesh, {last, first});
  ASSERT_TRUE(isRotation(mesh->rotation));
  // The axis from the ring centres agrees with the rotation up to the vertices' float precision.
  expectNear(mesh->rotation.column(1), -axis, 1e-6, "axis reversed");
  expectNear(mesh->scale, scale, 1e-9, "scale");
  for (auto v : mesh->vertices()) {
    const OVMesh::Point& p = mesh->point(v);
    ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]));
  }
}

TEST(PlaceFromOptimum, AMeshNeverSolvedOnlyMoves) {
  Scene scene;
  OVMesh* mesh = scene.core.setPrimitiveType(PrimitiveCylinder);
  // A cylinder that was never solved has no ring centres, so only its centre moves, to the
  // midpoint (0, 0.5, 0).
  scene.core.placeFromOptimum(mesh, {Vec3d(0, 0, 0), Vec3d(0, 1, 0)});
  expectNear(mesh->translation + mesh->centroid, {0, 0.5, 0}, 1e-12, "centre");
  EXPECT_TRUE(isRotation(mesh->rotation));
}

TEST(PlaceFromOptimum, LengthensTheAxisByTheRatioOfTheEnds) {
  Scene scene;
  OVMesh* mesh = sweptCylinder(scene);
  const Vec3d scale = mesh->scale;
  const Vec3d first = mesh->ringCentres[0], last = mesh->ringCentres[mesh->straightRings - 1];
  // Ends 1.5 times as far apart lengthen the axis scale by 1.5; the radial scales keep their
  // values.
  scene.core.placeFromOptimum(mesh, {first, first + 1.5 * (last - first)});
  EXPECT_NEAR(mesh->scale[0], scale[0], 1e-12);
  EXPECT_NEAR(mesh->scale[1], 1.5 * scale[1], 1e-9);
  EXPECT_NEAR(mesh->scale[2], scale[2], 1e-12);
}

// Every anchor on one point: no profile and no first stroke.
const AnchorPoints kOnePoint = {Vec2d(500, 300), Vec2d(500, 300), Vec2d(500, 300), Vec2d(500, 300)};

// What confirming and committing prints.
std::string commitPrinting(ov::Orvane& core) {
  testing::internal::CaptureStdout();
  // true means commit as well as confirm.
  core.confirmAnchor(true);
  return testing::internal::GetCapturedStdout();
}

// confirmAnchor ---------------------------------------------------------------------------------------

TEST(ConfirmAnchor, CommittingACylinderPrintsTheAnchorsInTheOrderA1A3A0A2) {
  Scene scene;
  OVMesh* mesh = scene.core.setPrimitiveType(PrimitiveCylinder);
  // Each anchor is printed in the order A1, A3, A0, A2. The stream's default six significant
  // digits print 612.3456789 as 612.346.
  scene.core.anchors = {Vec2d(500, 270), Vec2d(400.25, 300), Vec2d(500, 500), Vec2d(612.3456789, 300)};
  scene.core.confirmAnchor(false);
  ASSERT_TRUE(mesh->visible);

  EXPECT_EQ(commitPrinting(scene.core),
            "orvane:387 User confirmed anchor:\n400.25 300\n612.346 300\n500 270\n500 500\n--->>\n");
  // Committing appends the mesh to meshes and replaces the active mesh with a fresh, invisible one
  // of the same type.
  ASSERT_EQ(scene.core.meshes.size(), 1u);
  EXPECT_EQ(scene.core.meshes[0], mesh);
  EXPECT_NE(scene.core.activeMesh, mesh);
  EXPECT_EQ(scene.core.activeMesh->type, PrimitiveCylinder);
  EXPECT_FALSE(scene.core.activeMesh->visible);
}

TEST(ConfirmAnchor, CommitAfterAFailedSolveKeepsTheLastPlacement) {
  Scene scene;
  OVMesh* mesh = scene.core.setPrimitiveType(PrimitiveCylinder);
  scene.core.anchors = {Vec2d(500, 270), Vec2d(400, 300), Vec2d(500, 500), Vec2d(600, 300)};
  scene.core.confirmAnchor(false);
  const Vec3d placed = mesh->translation;
  // With every anchor on one point the re-solve fails, but the commit still prints its header and
  // keeps the earlier translation.
  scene.core.anchors = kOnePoint;
  const std::string printed = commitPrinting(scene.core);
  EXPECT_EQ(printed.rfind("orvane:387 User confirmed anchor:\n", 0), 0u) << printed;
  ASSERT_EQ(scene.core.meshes.size(), 1u);
  EXPECT_EQ(scene.core.meshes[0]->translation, placed);
}

// Under the default camera the profile's first point at depth parameter 0.2 or -0.2 lies past the
// clipping range: the window depth d0 + 1 that gives its ray's direction is beyond the far plane.
TEST(ConfirmAnchor, APlacementOutOfViewCountsAsNoneAndTheLastOneIsCommitted) {
  for (double bendZ : {0.2, -0.2}) {
    SCOPED_TRACE(bendZ);
    Scene scene;
    OVMesh* mesh = scene.core.setPrimitiveType(PrimitiveCylinder);
    scene.core.anchors = {Vec2d(500, 270), Vec2d(400, 300), Vec2d(500, 500), Vec2d(600, 300)};
    // First, a placement that succeeds, so that there is a last placement to keep.
    ASSERT_TRUE(scene.core.confirmAnchor(false));
    const Vec3d placed = mesh->translation;
    const std::vector<double> radii = mesh->ringRadii;

    // Only bendZ changes. The solve now lands the mesh outside the window depth range, which
    // confirmAnchor treats as no solution.
    mesh->bendZ = bendZ;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(scene.core.confirmAnchor(false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No Solution.\n");
    EXPECT_EQ(mesh->translation, placed);
    EXPECT_EQ(mesh->ringRadii, radii);
    EXPECT_TRUE(mesh->visible);
    // solveProfile itself still finds the placement.
    OVMesh probe(PrimitiveCylinder);
    probe.bendZ = bendZ;
    EXPECT_TRUE(scene.core.solveProfile(&probe, scene.core.rootChoice));
    EXPECT_GT(scene.view->project(probe.translation + probe.centroid)[2], 1);

    commitPrinting(scene.core);
    ASSERT_EQ(scene.core.meshes.size(), 1u);
    EXPECT_EQ(scene.core.meshes[0]->translation, placed);
    // Every committed vertex must lie inside the window depth range (0, 1), so the earlier
    // placement was the one committed.
    for (const auto v : mesh->vertices()) {
      const double depth = scene.view->project(Vec3d(mesh->point(v)))[2];
      ASSERT_TRUE(depth > 0 && depth < 1) << v.idx() << " at depth " << depth;
    }
  }
}

TEST(ConfirmAnchor, AMeshNoSolveHasPlacedIsNotCommitted) {
  // For each type, a commit with no placement prints nothing and stores nothing. The active mesh
  // is still replaced by a new one of the same type with a larger id.
  for (int type : {PrimitiveBox, PrimitiveCylinder, PrimitiveSphere}) {
    Scene scene;
    OVMesh* mesh = scene.core.setPrimitiveType(type);
    const int id = mesh->id;
    scene.core.anchors = kOnePoint;
    EXPECT_EQ(commitPrinting(scene.core), "") << type;
    EXPECT_TRUE(scene.core.meshes.empty()) << type;
    EXPECT_EQ(scene.core.activeMesh->type, type);
    EXPECT_GT(scene.core.activeMesh->id, id);
    EXPECT_FALSE(scene.core.activeMesh->visible);
  }
}

TEST(ConfirmAnchor, ASphereIsCommittedSilently) {
  Scene scene;
  OVMesh* mesh = scene.core.setPrimitiveType(PrimitiveSphere);
  // A2 is set to (0, 0); the sphere commit places from the other anchors and prints nothing.
  scene.core.anchors = {Vec2d(500, 460), Vec2d(400, 400), Vec2d(0, 0), Vec2d(600, 400)};
  EXPECT_EQ(commitPrinting(scene.core), "");
  ASSERT_EQ(scene.core.meshes.size(), 1u);
  EXPECT_EQ(scene.core.meshes[0], mesh);
  EXPECT_TRUE(mesh->visible);
  EXPECT_EQ(scene.core.activeMesh->type, PrimitiveSphere);
}

TEST(ConfirmAnchor, APlaceholderIsLeftAlone) {
  Scene scene;
  // Before setPrimitiveType is ever called, the active mesh is a placeholder, and committing must
  // neither replace it nor store it.
  OVMesh* placeholder = scene.core.activeMesh;
  scene.core.confirmAnchor(true);
  EXPECT_EQ(scene.core.activeMesh, placeholder);
  EXPECT_TRUE(scene.core.meshes.empty());
}

// extendBendPath ---------------------------------------------------------------------------------------

// A vertical cylinder on the screen whose axis end projects to a known window point.
class BendPath : public ::testing::Test {
protected:
  void SetUp() override {
    mesh = scene.core.setPrimitiveType(PrimitiveCylinder);
    // A1 and A3 are a horizontal diameter and A2 lies below them, so the axis runs vertically on
    // the screen.
    scene.core.anchors = {Vec2d(500, 280), Vec2d(440, 300), Vec2d(500, 420), Vec2d(560, 300)};
    scene.core.confirmAnchor(false);
    ASSERT_TRUE(mesh->visible);
    // At least two straight rings are needed to get the direction of the last straight segment.
    ASSERT_GE(mesh->straightRings, 2u);
    // end is the axis end's window point, and up is the unit window direction of the last straight
    // segment.
    end = windowOf(*scene.view, mesh->ringCentres[mesh->straightRings - 1]);
    const Vec2d before = windowOf(*scene.view, mesh->ringCentres[mesh->straightRings - 2]);
    up = (end - before).normalized();
  }

  void moveTo(const Vec2d& p, bool finish = false) {
    // extendBendPath takes whole pixels, so the cursor is rounded as a real mouse position would
    // be.
    scene.core.extendBendPath(static_cast<int>(std::lround(p[0])), static_cast<int>(std::lround(p[1])), finish);
  }

  // A cursor at whole pixels, offset from the axis end along and across it.
  Vec2d at(double along, double across) const {
    // up turned a quarter gives the direction across the axis.
    const Vec2d side(up[1], -up[0]);
    const Vec2d p = end + along * up + across * side;
    // Rounding here makes moveTo's rounding a no-op, so stored samples compare exactly with the
    // points passed in.
    return {std::round(p[0]), std::round(p[1])};
  }

  Scene scene;
  OVMesh* mesh = nullptr;
  Vec2d end, up;
};

TEST_F(BendPath, GrowsBySamplesMoreThanHalfASpacingAhead) {
  const double sf = scene.core.bendSampleFrequency;
  // Growth needs the cursor more than half a spacing ahead of the axis end: 0.4 spacing adds no
  // sample and 0.6 spacing adds one.
  moveTo(at(0.4 * sf, 0));
  EXPECT_TRUE(mesh->bendPath.empty()) << "0.4 spacing beyond the axis end adds nothing";
  moveTo(at(0.6 * sf, 0));
  ASSERT_EQ(mesh->bendPath.size(), 1u) << "0.6 spacing beyond the axis end adds a sample";
  EXPECT_EQ(mesh->bendPath[0], at(0.6 * sf, 0));

  // A sample nearer than a spacing to the one before gives way to the next cursor.
  const Vec2d first = at(1.2 * sf, 0);
  // The 0.6 sample is less than a spacing from the axis end, so the cursor at 1.2 spacings
  // replaces it, and the path stays at one sample.
  moveTo(first);
  ASSERT_EQ(mesh->bendPath.size(), 1u);
  EXPECT_EQ(mesh->bendPath[0], first);

  // The step is rounded to whole pixels along up, so that it measures 0.4 or 0.6 of a spacing past
  // the last sample.
  moveTo(first + std::round(0.4 * sf) * up);
  EXPECT_EQ(mesh->bendPath.size(), 1u) << "0.4 spacing beyond the last sample adds nothing";
  moveTo(first + std::round(0.6 * sf) * up);
  EXPECT_EQ(mesh->bendPath.size(), 2u) << "0.6 spacing beyond the last sample adds a sample";
}

TEST_F(BendPath, TurnsBeyondTheMaximumAngleAreRefused) {
  const double sf = scene.core.bendSampleFrequency;
  const Vec2d first = at(1.2 * sf, 0);
  moveTo(first);
  ASSERT_EQ(mesh->bendPath.size(), 1u);
  // Turns are measured against the direction from the axis end to the last sample.
  const Vec2d dir = (first - end).normalized(), side(dir[1], -dir[0]);
  const auto turned = [&](double degrees) {
    const double a = degrees * kPi / 180;
    // The cursor is three spacings away, so distance never limits growth here and only the angle
    // decides.
    return first + 3 * sf * (std::cos(a) * dir + std::sin(a) * side);
  };
  moveTo(turned(scene.core.maxBendAngle + 8));
  EXPECT_EQ(mesh->bendPath.size(), 1u) << "a turn beyond the maximum adds nothing";
  moveTo(turned(-(scene.core.maxBendAngle + 8)));
  EXPECT_EQ(mesh->bendPath.size(), 1u) << "nor the other way";
  moveTo(turned(scene.core.maxBendAngle - 8));
  EXPECT_EQ(mesh->bendPath.size(), 2u) << "a turn within the maximum adds a sample";
}

TEST_F(BendPath, BacktrackingCutsThePathAfterTheSampleNearTheCursor) {
  const double sf = scene.core.bendSampleFrequency;
  // Each step is 1.2 spacings, so each adds one sample.
  for (int k = 1; k <= 4; ++k) moveTo(at(1.2 * sf * k, 0));
  ASSERT_EQ(mesh->bendPath.size(), 4u);
  const Vec2d first = mesh->bendPath[0];
  // A cursor within 0.3 spacing of the first sample cuts the path back to that sample, and one
  // bent ring remains after the straight ones.
  moveTo(first + Vec2d(0.3 * sf, 0));
  ASSERT_EQ(mesh->bendPath.size(), 1u);
  EXPECT_EQ(mesh->bendPath[0], first);
  EXPECT_EQ(mesh->ringCentres.size(), mesh->straightRings + 1u);
}

TEST_F(BendPath, ReturningToTheAxisEndStraightensTheMesh) {
  const double sf = scene.core.bendSampleFrequency;
  // Copies the straight ring centres to compare after the bend is undone.
  const std::vector<Vec3d> straight(mesh->ringCentres.begin(), mesh->ringCentres.end());
  const unsigned int rings = mesh->straightRings;
  moveTo(at(1.2 * sf, 0));
  moveTo(at(2.4 * sf, 0.5 * sf));
  ASSERT_EQ(mesh->bendPath.size(), 2u);
  ASSERT_GT(mesh->ringCentres.size(), rings);

  // Finishing near the axis end with two samples empties the path and restores the straight rings
  // to within 1e-5 of the originals.
  moveTo(at(0.5 * sf, 0.3 * sf), true);
  EXPECT_TRUE(mesh->bendPath.empty());
  EXPECT_TRUE(scene.core.meshes.empty()) << "returning to straight commits nothing";
  ASSERT_EQ(mesh->straightRings, rings);
  ASSERT_EQ(mesh->ringCentres.size(), straight.size());
  for (size_t i = 0; i < straight.size(); ++i) expectNear(mesh->ringCentres[i], straight[i], 1e-5, "ring centre");
}

TEST_F(BendPath, TheBentRingsFollowThePathAndFinishingCommits) {
  const double sf = scene.core.bendSampleFrequency;
  // The radius of the last straight ring, which each bent ring should keep.
  const double radius = mesh->ringRadii[mesh->straightRings - 1];
  // Offsets grow quadratically across the axis (0.25, 1 and 2.25 spacings), so the path curves.
  for (int k = 1; k <= 3; ++k) moveTo(at(1.2 * sf * k, 0.25 * sf * k * k));
  const std::vector<Vec2d> path = mesh->bendPath;
  ASSERT_EQ(path.size(), 3u);
  const unsigned int s = mesh->straightRings;
  ASSERT_EQ(mesh->ringCentres.size(), s + path.size());
  for (size_t k = 0; k < path.size(); ++k) {
    // Each bent ring's centre projects onto its path sample, keeps the straight radius, and
    // matches the centre computed from its vertices.
    expectNear(windowOf(*scene.view, mesh->ringCentres[s + k]), path[k], 1e-6, "bend ring centre");
    EXPECT_NEAR(mesh->ringRadius(static_cast<int>(s + k)), radius, 1e-5 * radius);
    expectNear(mesh->ringCentre(static_cast<int>(s + k)), mesh->ringCentres[s + k], 1e-5, "ring about its centre");
  }
  // The last ring is not mitred: its cross-section is square to the last segment.
  const Vec3d segment = (mesh->ringCentres[s + 2] - mesh->ringCentres[s + 1]).normalized();
  // Each column lists one vertex index per ring, so column[s + 2] is that column's vertex on the
  // last ring.
  for (const std::vector<int>& column : mesh->columns) {
    const Vec3d offset = Vec3d(mesh->point(OVMesh::VertexHandle(column[s + 2]))) - mesh->ringCentres[s + 2];
    EXPECT_NEAR(dot(offset, segment), 0, 1e-5 * radius);
  }

  // Finishing with a cursor past the last sample commits the bent mesh and starts a new active
  // cylinder.
  moveTo(path.back() + 0.3 * sf * up, true);
  ASSERT_EQ(scene.core.meshes.size(), 1u);
  EXPECT_EQ(scene.core.meshes[0], mesh);
  EXPECT_EQ(scene.core.activeMesh->type, PrimitiveCylinder);
  EXPECT_NE(scene.core.activeMesh, mesh);
}

TEST_F(BendPath, APathFoldingBackOnItselfStaysFinite) {
  const double sf = scene.core.bendSampleFrequency;
  // The third and fourth samples coincide with each other and with the first, so the path doubles
  // back and then has a zero-length segment.
  mesh->bendPath = {at(1.5 * sf, 0), at(3 * sf, 0), at(1.5 * sf, 0), at(1.5 * sf, 0)};
  // Re-sweeps directly from the path that was set, without going through the cursor.
  scene.core.resweepAxis(mesh, true);
  const unsigned int s = mesh->straightRings;
  ASSERT_EQ(mesh->ringCentres.size(), s + 4u);
  for (auto v : mesh->vertices()) {
    const OVMesh::Point& p = mesh->point(v);
    ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]));
  }
  // The ring after the fold is the cross-section turned half round, at full size.
  const double radius = mesh->ringRadii[s - 1];
  // The ring after the fold keeps the straight radius and does not shrink.
  EXPECT_NEAR(mesh->ringRadius(static_cast<int>(s + 2)), radius, 1e-5 * radius);
}

struct BendSettingCase {
  // The bend spacing and the maximum bend angle to set.
  double spacing, angle;
  // How far, and at what angle from up, the cursor lands from the axis end.
  double stepPixels, turnDegrees;
  // Whether one sample is expected.
  bool grows;
};

TEST_F(BendPath, SettingsOutsideTheirRangesAreHeldToThem) {
  const BendSettingCase cases[] = {
      {0, 30, 1, 0, false},  // spacing 0 acts as 4: a 1 pixel step is below half of it
      {-5, 30, 1, 0, false},
      {0, 30, 3, 0, true},  // ... and a 3 pixel step above
      {kNaN, 30, 4, 0, false},  // NaN takes 10
      {kNaN, 30, 6, 0, true},
      {1000, 30, 11, 0, true},  // 1000 acts as 20
      {1000, 30, 9, 0, false},
      {10, 0, 30, 5, true},  // angle 0 acts as 10 degrees
      {10, -40, 30, 5, true},
      {10, kNaN, 30, 20, true},  // NaN takes 30
      {10, kNaN, 30, 40, false},
      {10, 500, 30, 80, true},  // 500 acts as 90
  };
  // Each case starts from an empty path and a single cursor move from the axis end. It grows only
  // if the step exceeds half of the held spacing: for example, NaN becomes 10, so a 6 pixel step
  // is above 5 and a 4 pixel step is not.
  for (const BendSettingCase& c : cases) {
    mesh->bendPath.clear();
    scene.core.bendSampleFrequency = c.spacing;
    scene.core.maxBendAngle = c.angle;
    const double turnRadians = c.turnDegrees * kPi / 180;
    const Vec2d side(up[1], -up[0]);
    // The step is taken from the axis end, turned from up by turnDegrees. This tests the held
    // angle against the axis direction.
    const Vec2d target = end + c.stepPixels * (std::cos(turnRadians) * up + std::sin(turnRadians) * side);
    scene.core.extendBendPath(static_cast<int>(std::lround(target[0])), static_cast<int>(std::lround(target[1])),
                              false);
    EXPECT_EQ(!mesh->bendPath.empty(), c.grows) << "spacing " << c.spacing << " angle " << c.angle;
  }
}

TEST(ExtendBendPath, AMeshWithoutRingsIsLeftAlone) {
  Scene scene;
  OVMesh* mesh = scene.core.setPrimitiveType(PrimitiveCylinder);
  // A visible mesh that has no ring centres must leave its path empty even when finishing, and
  // must commit nothing.
  mesh->visible = true;  // as a pasted copy of a mesh that was never swept
  scene.core.extendBendPath(500, 500, true);
  EXPECT_TRUE(mesh->bendPath.empty());
  EXPECT_TRUE(scene.core.meshes.empty());
}

}  // namespace
