#include "ConstraintProblem.h"
#include "FakeViewport.h"
#include "SweptCylinder.h"
#include "orvane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

using Vec2d = OpenMesh::Vec2d;
using Vec3d = OpenMesh::Vec3d;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Vec3d axisStart(const OVMesh* mesh) { return mesh->ringCentres.front(); }
Vec3d axisEnd(const OVMesh* mesh) { return mesh->ringCentres[mesh->straightRings - 1]; }
Vec3d unit(const Vec3d& v) { return v / v.norm(); }

std::vector<OVMesh::Point> pointsOf(const OVMesh* mesh) {
  std::vector<OVMesh::Point> points;
  for (auto v : mesh->vertices()) points.push_back(mesh->point(v));
  return points;
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The inner minimisations of a run, one line each.
int innerMinimisations(const std::string& out) {
  return count(out, "Minimum found after ") + count(out, "Minimizer failed after ");
}

// A scene of swept cylinders in the default view of a 1000 x 800 canvas with a 640 x 480
// picture in its middle (no picture is loaded: no edges to snap to).
class OptimiseScene : public ::testing::Test {
protected:
  OptimiseScene() { view->setPictureSize(640, 480); }

  OVMesh* sweep(Vec2d base, double degrees, double height = 250) {
    OVMesh* mesh = sweepCylinder(core, base, degrees, 40, height);
    EXPECT_NE(mesh, nullptr) << "no profile at " << base << ", " << degrees;
    return mesh;
  }

  Vec2d window(const Vec3d& p) {
    const Vec3d w = view->project(p);
    return {w[0], w[1]};
  }

  // Runs the optimisation; returns its standard output.
  std::string optimise() {
    CaptureStdout();
    core.optimizeConstraints();
    return GetCapturedStdout();
  }

  FakeViewport* view = new FakeViewport();
  ov::Orvane core{view};
};

// --- Target axis points -------------------------------------------------------------------------

struct TargetCase {
  const char* name;
  int type;
  bool rootChoice;
  // A cylinder sweep: base, angle and height (window pixels, degrees).
  Vec2d base;
  double degrees, height;
  // A box sweep: its anchors.
  AnchorPoints anchors;
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class TargetAxisPoints : public OptimiseScene, public ::testing::WithParamInterface<TargetCase> {};

// The sweep places the mesh from the same rays by other algebra: the targets at the mesh's own
// depth parameter are its axis, from the first ring's centre to the last straight ring's.
TEST_P(TargetAxisPoints, AtTheMeshsDepthParameterAreItsSweptAxis) {
  const TargetCase& c = GetParam();
  core.rootChoice = c.rootChoice;
  if (c.type == PrimitiveCylinder) {
    sweepCylinder(core, c.base, c.degrees, 40, c.height);
  } else {
    core.setPrimitiveType(c.type);
    core.anchors = c.anchors;
    core.confirmAnchor(true);
  }
  ASSERT_EQ(core.meshes.size(), 1u) << "no placement";
  const OVMesh* mesh = core.meshes[0];
  ASSERT_EQ(mesh->rootChoice, c.rootChoice);

  const std::array<ov::ADPoint, 2> T = core.targetAxisPoints(mesh, ov::ADReal(mesh->bendZ));
  const double tolerance = 1e-6 * mesh->axisLength;
  EXPECT_LT((ov::valueOf(T[0]) - axisStart(mesh)).norm(), tolerance) << ov::valueOf(T[0]) << " / " << axisStart(mesh);
  EXPECT_LT((ov::valueOf(T[1]) - axisEnd(mesh)).norm(), tolerance) << ov::valueOf(T[1]) << " / " << axisEnd(mesh);
}

INSTANTIATE_TEST_SUITE_P(
    Sweeps, TargetAxisPoints,
    ::testing::Values(TargetCase{"UprightCylinder", PrimitiveCylinder, false, {500, 250}, 90, 250, {}},
                      TargetCase{"LeaningCylinder", PrimitiveCylinder, false, {560, 240}, 50, 300, {}},
                      TargetCase{"LyingCylinder", PrimitiveCylinder, false, {300, 500}, 10, 200, {}},
                      TargetCase{"CylinderOtherRoot", PrimitiveCylinder, true, {500, 250}, 100, 250, {}},
                      TargetCase{"Box", PrimitiveBox, false, {}, 0, 0,
                                 {Vec2d(470, 210), Vec2d(560, 230), Vec2d(470, 600), Vec2d(420, 250)}}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

// --- Objective ----------------------------------------------------------------------------------

struct DataTermCase {
  const char* name;
  double weight;
  cv::Size picture;  // empty: no picture loaded
  double area;       // the picture's pixel count that the weight divides by
};

void PrintTo(const DataTermCase& c, std::ostream* os) { *os << c.name; }

class DataTerm : public OptimiseScene, public ::testing::WithParamInterface<DataTermCase> {};

// With the axes moved off their targets by a known offset and no residual, the objective is the
// data term w (|P0 - T0|^2 + |P1 - T1|^2), w = |A0 - A2| |A1 - A3| / area * weight.
TEST_P(DataTerm, WeighsTheSquaredDistancesToTheTargets) {
  const DataTermCase& c = GetParam();
  OVMesh* a = sweep({400, 250}, 90);
  ASSERT_NE(a, nullptr);
  // A record whose residual is 0 wherever the axis is: the mesh parallel to itself.
  core.addConstraint(Parallelism, {a, a});
  std::map<OVMesh*, OVMesh*> partner;
  std::vector<double> x = core.setupConstraintVariables(partner);
  ASSERT_EQ(x.size(), 7u);
  if (!c.picture.empty()) core.picture = cv::Mat(c.picture, CV_8UC3, cv::Scalar::all(0));
  core.constraintWeight = c.weight;

  std::vector<ov::ADReal> at(x.begin(), x.end());
  EXPECT_EQ(core.objectiveValue(at).val(), 0) << "the start point lies on the targets";

  const std::vector<int>& k = core.paramIndices.at(a->id);
  x[k[0]] += 0.03;
  x[k[4]] -= 0.04;  // |P0 - T0|^2 = 0.0009, |P1 - T1|^2 = 0.0016
  const AnchorPoints& A = a->anchors;
  const double w = (A[0] - A[2]).norm() * (A[1] - A[3]).norm() / c.area * c.weight;
  at.assign(x.begin(), x.end());
  EXPECT_NEAR(core.objectiveValue(at).val(), w * 0.0025, 1e-12 * std::max(1.0, w));
}

INSTANTIATE_TEST_SUITE_P(Weights, DataTerm,
                         ::testing::Values(DataTermCase{"Default", 0.1, {}, 640000},
                                           DataTermCase{"Heaviest", 1.0, {}, 640000},
                                           DataTermCase{"Dropped", 0.0, {}, 640000},
                                           DataTermCase{"OverAPicture", 0.1, {600, 400}, 240000}),
                         [](const ::testing::TestParamInfo<DataTermCase>& info) { return std::string(info.param.name); });

// lambda c + mu c^2 / 2 per record; here c = |uP . uP| for an axis orthogonal to itself.
TEST_F(OptimiseScene, ObjectiveAddsMultiplierAndPenaltyTermsOfEveryRecord) {
  OVMesh* a = sweep({400, 250}, 90);
  OVMesh* b = sweep({600, 250}, 60);
  ASSERT_TRUE(a && b);
  core.addConstraint(Orthogonality, {a, a});
  core.addConstraint(Parallelism, {b, b});
  core.addConstraint(Orthogonality, {b, b});
  std::map<OVMesh*, OVMesh*> partner;
  const std::vector<double> x = core.setupConstraintVariables(partner);
  const double la = (axisEnd(a) - axisStart(a)).sqrnorm(), lb = (axisEnd(b) - axisStart(b)).sqrnorm();
  core.penaltyMu = 40;
  core.multipliers = {0.5, 7, -2};
  std::vector<ov::ADReal> at(x.begin(), x.end());
  const double expected = 0.5 * la + 20 * la * la + 0 + (-2 * lb + 20 * lb * lb);
  EXPECT_NEAR(core.objectiveValue(at).val(), expected, 1e-6 * expected);
}

// --- Optimisation of real sweeps ----------------------------------------------------------------

// How far a pair of meshes is from a relation, scaled to be free of units: 0 when it holds.
using Measure = std::function<double(const OVMesh*, const OVMesh*, const ConstraintRecord&)>;

double parallelism(const OVMesh* a, const OVMesh* b, const ConstraintRecord&) {
  return cross(unit(axisEnd(a) - axisStart(a)), unit(axisEnd(b) - axisStart(b))).sqrnorm();
}

double orthogonality(const OVMesh* a, const OVMesh* b, const ConstraintRecord&) {
  return std::fabs(dot(unit(axisEnd(a) - axisStart(a)), unit(axisEnd(b) - axisStart(b))));
}

// The distance between the joined ends, in lengths of the shorter axis.
double overlap(const OVMesh* a, const OVMesh* b, const ConstraintRecord& record) {
  const Vec3d p = record.endpoints.at(0) ? axisEnd(a) : axisStart(a);
  const Vec3d q = record.endpoints.at(1) ? axisEnd(b) : axisStart(b);
  return (p - q).norm() / std::min(a->axisLength, b->axisLength);
}

// The distance of mesh 2's start from the plane both axes are parallel to, in lengths of mesh
// 1's axis.
double coplanarity(const OVMesh* a, const OVMesh* b, const ConstraintRecord&) {
  const Vec3d n = unit(cross(axisEnd(a) - axisStart(a), axisEnd(b) - axisStart(b)));
  return std::fabs(dot(axisStart(b) - axisStart(a), n)) / a->axisLength;
}

struct SweepCase {
  const char* name;
  int type;
  Vec2d baseB;
  double degreesB;  // mesh 1 stands upright at (400, 250), 250 pixels high
  Measure measure;
  double before;  // the measure is above this before the run
  double after;   // and below this after it
};

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

class OptimisedSweeps : public OptimiseScene, public ::testing::WithParamInterface<SweepCase> {};

TEST_P(OptimisedSweeps, HoldTheRelationAndStayNearTheirStrokes) {
  const SweepCase& c = GetParam();
  OVMesh* a = sweep({400, 250}, 90);
  OVMesh* b = sweep(c.baseB, c.degreesB);
  ASSERT_TRUE(a && b);
  core.addConstraint(c.type, {a, b});
  const double bendZ[2] = {a->bendZ, b->bendZ};
  const Vec2d strokes[2][2] = {{window(axisStart(a)), window(axisEnd(a))}, {window(axisStart(b)), window(axisEnd(b))}};

  const std::string out = optimise();
  const ConstraintRecord& record = core.constraints[0];
  ConstraintRecord start = record;
  EXPECT_LT(c.measure(a, b, record), c.after);

  // Each axis end stays within a tenth of the axis's projected length of the stroke's.
  const OVMesh* both[2] = {a, b};
  for (int m = 0; m < 2; ++m) {
    const double length = (strokes[m][1] - strokes[m][0]).norm();
    EXPECT_LT((window(axisStart(both[m])) - strokes[m][0]).norm(), 0.1 * length) << "mesh " << m << " start";
    EXPECT_LT((window(axisEnd(both[m])) - strokes[m][1]).norm(), 0.1 * length) << "mesh " << m << " end";
    EXPECT_EQ(both[m]->bendNormal, Vec3d(0, 0, 0)) << "mesh " << m;
    EXPECT_EQ(both[m]->bendZ, bendZ[m]) << "mesh " << m;
  }

  const int runs = innerMinimisations(out);
  EXPECT_GE(runs, 1);
  EXPECT_LE(runs, 50);
  const std::set<double> penalties{10, 20, 40, 80, 160, 320, 640, 1000};
  EXPECT_EQ(penalties.count(core.penaltyMu), 1u) << core.penaltyMu;
  EXPECT_EQ(core.multipliers.size(), 1u);
  EXPECT_EQ(core.constrainedMeshes, (std::set<OVMesh*>{a, b}));

  // The same sweeps before the run were far from the relation.
  ov::Orvane fresh(new FakeViewport());
  OVMesh* a0 = sweepCylinder(fresh, {400, 250}, 90, 40, 250);
  OVMesh* b0 = sweepCylinder(fresh, c.baseB, c.degreesB, 40, 250);
  ASSERT_TRUE(a0 && b0);
  EXPECT_GT(c.measure(a0, b0, start), c.before);
}

INSTANTIATE_TEST_SUITE_P(
    Relations, OptimisedSweeps,
    ::testing::Values(
        // Axes 10 degrees apart on the screen become parallel in space.
        SweepCase{"Parallelism", Parallelism, {600, 250}, 80, parallelism, 1e-2, 1e-4},
        // Axes 80 degrees apart become perpendicular.
        SweepCase{"Orthogonality", Orthogonality, {600, 250}, 10, orthogonality, 0.2, 1e-3},
        // Mesh 2 starts a few pixels from mesh 1's top.
        SweepCase{"OverlappingAxisEndpoints", OverlappingAxisEndpoints, {420, 505}, 80, overlap, 0.05, 1e-2},
        SweepCase{"CoplanarAxes", CoplanarAxes, {600, 300}, 80, coplanarity, 1e-2, 1e-4}),
    [](const ::testing::TestParamInfo<SweepCase>& info) { return std::string(info.param.name); });

TEST_F(OptimiseScene, CoplanarAxesBendEachMeshOnceAndReportItWithoutLineEnds) {
  OVMesh* a = sweep({400, 250}, 90);
  OVMesh* b = sweep({600, 300}, 80);
  ASSERT_TRUE(a && b);
  core.addConstraint(CoplanarAxes, {a, b});
  const std::string out = optimise();
  EXPECT_EQ(count(out, "Bend Z activated"), 2);
  EXPECT_NE(out.find("Bend Z activatedBend Z activated"), std::string::npos) << out;
  EXPECT_EQ(a->bendNormal, Vec3d(0, 0, 0));
  EXPECT_EQ(b->bendNormal, Vec3d(0, 0, 0));
}

// A mesh coplanar with itself: P0, P1 and Q0 = P0 give no plane to bend in.
TEST_F(OptimiseScene, CoplanarAxesOfOneLineGiveNoBend) {
  OVMesh* a = sweep({400, 250}, 90);
  ASSERT_NE(a, nullptr);
  core.addConstraint(CoplanarAxes, {a, a});
  const std::string out = optimise();
  EXPECT_EQ(count(out, "Bend Z activated"), 0) << out;
  EXPECT_EQ(a->bendNormal, Vec3d(0, 0, 0));
}

TEST_F(OptimiseScene, WithoutConstraintsNothingChanges) {
  OVMesh* a = sweep({400, 250}, 90);
  ASSERT_NE(a, nullptr);
  core.penaltyMu = 123;
  core.multipliers = {4, 5};
  const auto before = pointsOf(a);
  const std::string out = optimise();
  EXPECT_EQ(out, "");
  EXPECT_EQ(core.penaltyMu, 123);
  EXPECT_EQ(core.multipliers, (std::vector<double>{4, 5}));
  EXPECT_EQ(pointsOf(a), before);
  EXPECT_TRUE(core.constrainedMeshes.empty());
}

// A record that already holds at the start leaves every variable in place: one outer iteration,
// after which the meshes are still re-placed from their (unchanged) axes.
TEST_F(OptimiseScene, ARelationThatHoldsEndsAfterOneOuterIteration) {
  OVMesh* a = sweep({400, 250}, 90);
  ASSERT_NE(a, nullptr);
  const Vec3d start = axisStart(a), end = axisEnd(a);
  // The re-placement puts the template vertices back where the axis says.
  const OVMesh::VertexHandle moved(0);
  const OVMesh::Point placed = a->point(moved);
  a->set_point(moved, placed + OVMesh::Point(1, 0, 0));
  core.addConstraint(Parallelism, {a, a});
  const std::string out = optimise();
  EXPECT_EQ(innerMinimisations(out), 1) << out;
  EXPECT_LT((a->point(moved) - placed).norm(), 1e-5);
  EXPECT_LT((axisStart(a) - start).norm(), 1e-5);
  EXPECT_LT((axisEnd(a) - end).norm(), 1e-5);
  EXPECT_EQ(core.penaltyMu, 10);
  EXPECT_EQ(core.multipliers, std::vector<double>{0});
}

// --- Guards -------------------------------------------------------------------------------------

// A sphere, a mesh that is not in the scene and a mesh whose strokes give no axis never reach the
// optimiser: their records are left out, the other records are still enforced.
TEST_F(OptimiseScene, RecordsOfMeshesWithoutAnAxisAreLeftOut) {
  OVMesh* a = sweep({400, 250}, 90);
  OVMesh* b = sweep({600, 250}, 80);
  OVMesh* broken = sweep({250, 250}, 90);
  ASSERT_TRUE(a && b && broken);
  broken->anchors[3] = Vec2d(kNaN, 250);
  core.setPrimitiveType(PrimitiveSphere);
  core.anchors = {Vec2d(700, 600), Vec2d(650, 550), Vec2d(700, 650), Vec2d(750, 550)};
  core.confirmAnchor(true);
  ASSERT_EQ(core.meshes.back()->type, PrimitiveSphere);
  OVMesh* sphere = core.meshes.back();
  OVMesh* notInScene = core.setPrimitiveType(PrimitiveCylinder);
  const auto spherePoints = pointsOf(sphere), brokenPoints = pointsOf(broken);

  core.addConstraint(Parallelism, {a, sphere});
  core.addConstraint(Parallelism, {notInScene, b});
  core.addConstraint(Parallelism, {a, b});
  core.addConstraint(Orthogonality, {broken, b});
  CaptureStderr();
  optimise();
  const std::string err = GetCapturedStderr();
  EXPECT_EQ(count(err, "left out"), 3) << err;
  EXPECT_EQ(core.constrainedMeshes, (std::set<OVMesh*>{a, b}));
  EXPECT_LT(parallelism(a, b, core.constraints[2]), 1e-4);
  EXPECT_EQ(pointsOf(sphere), spherePoints);
  EXPECT_EQ(pointsOf(broken), brokenPoints);
  EXPECT_EQ(core.multipliers.size(), 4u);
  EXPECT_EQ(core.multipliers[0], 0);
}

// A failed minimisation may end on non-finite variables: such a mesh is not re-placed.
TEST_F(OptimiseScene, NonFiniteAxesAreNotWrittenIntoTheMesh) {
  OVMesh* a = sweep({400, 250}, 90);
  OVMesh* b = sweep({600, 250}, 80);
  ASSERT_TRUE(a && b);
  core.addConstraint(Parallelism, {a, b});
  std::map<OVMesh*, OVMesh*> partner;
  std::vector<double> x = core.setupConstraintVariables(partner);
  const auto before = pointsOf(a);
  const std::vector<int>& k = core.paramIndices.at(a->id);
  x[k[4]] = std::numeric_limits<double>::infinity();
  const std::vector<int>& kb = core.paramIndices.at(b->id);
  const Vec3d bEnd = axisEnd(b) + Vec3d(0.05, 0, 0);
  for (int i = 0; i < 3; ++i) x[kb[3 + i]] = bEnd[i];

  CaptureStderr();
  core.writeBackConstraintSolution(x, partner);
  const std::string err = GetCapturedStderr();
  EXPECT_NE(err.find("mesh #" + std::to_string(a->id)), std::string::npos) << err;
  EXPECT_EQ(pointsOf(a), before);
  EXPECT_LT((axisEnd(b) - bEnd).norm(), 1e-5);
}

}  // namespace
