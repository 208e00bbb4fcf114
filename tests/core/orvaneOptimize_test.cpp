#include "ADRecording.h"
#include "ConstraintProblem.h"
#include "FakeViewport.h"
#include "SweptCylinder.h"
#include "TenRelatedCylinders.h"
#include "orvane.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

using Vec2d = OpenMesh::Vec2d;
using Vec3d = OpenMesh::Vec3d;
using ov::ScalingBlock;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

constexpr double kPi = 3.14159265358979323846;

Vec3d axisStart(const OVMesh* mesh) { return mesh->ringCentres.front(); }
Vec3d axisEnd(const OVMesh* mesh) { return mesh->ringCentres[mesh->straightRings - 1]; }
Vec3d unit(const Vec3d& v) { return v / v.norm(); }
double degrees(double radians) { return radians * 180 / kPi; }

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

// A turn about an axis by an angle, as the tools commit it.
Matrix33 turn(const Vec3d& axis, double radians) { return rotationFromAxis(axis, std::cos(radians), std::sin(radians)); }

// A scene of swept cylinders in the default view of a 1000 x 800 canvas with a 640 x 480
// picture in its middle (no picture is loaded: no edges to snap to).
class OptimiseScene : public ::testing::Test {
protected:
  OptimiseScene() { view->setPictureSize(640, 480); }

  OVMesh* sweep(Vec2d base, double angle, double height = 250, double radius = 40, double depth = 0) {
    OVMesh* mesh = sweepCylinder(core, base, angle, radius, height, depth);
    EXPECT_NE(mesh, nullptr) << "no profile at " << base << ", " << angle;
    return mesh;
  }

  // Two upright cylinders side by side, 10 degrees apart, related by Parallelism; false when either
  // found no profile.
  bool sweepParallelPair(OVMesh*& a, OVMesh*& b) {
    a = sweep({400, 250}, 90);
    b = sweep({600, 250}, 80);
    if (!a || !b) return false;
    core.addConstraint(Parallelism, {a, b});
    return true;
  }

  Vec2d window(const Vec3d& p) {
    const Vec3d w = view->project(p);
    return {w[0], w[1]};
  }

  // Where a mesh's axis is: its ends on the screen and its length in space.
  struct Placement {
    Vec2d start, end;
    double length;
  };
  Placement placement(const OVMesh* mesh) { return {window(axisStart(mesh)), window(axisEnd(mesh)), mesh->axisLength}; }

  // How far each axis end moved on the screen, in projected lengths of the axis before, and the
  // factor by which the axis length changed.
  struct Change {
    double screen, stretch;
  };
  Change change(const Placement& before, const OVMesh* mesh) {
    const Placement after = placement(mesh);
    const double projected = (before.end - before.start).norm();
    return {std::max((after.start - before.start).norm(), (after.end - before.end).norm()) / projected,
            after.length / before.length};
  }

  // Each straight ring's share of the axis and its radius on the screen, half the distance between
  // its two outline vertices' projections.
  struct Outline {
    std::vector<double> at, radius;
    double radiusAt(double t) const {
      const size_t k = std::upper_bound(at.begin(), at.end(), t) - at.begin();
      if (k == 0) return radius.front();
      if (k == at.size()) return radius.back();
      const double w = (t - at[k - 1]) / (at[k] - at[k - 1]);
      return radius[k - 1] + w * (radius[k] - radius[k - 1]);
    }
    double mean() const {
      double sum = 0;
      for (double r : radius) sum += r;
      return sum / static_cast<double>(radius.size());
    }
  };
  Outline outline(const OVMesh* mesh) {
    Outline o;
    const Vec3d start = axisStart(mesh), axis = axisEnd(mesh) - axisStart(mesh);
    for (size_t j = 0; j < mesh->straightRings; ++j) {
      const Vec2d side0 = window(vertexPosition(*mesh, mesh->silhouette[0][j]));
      const Vec2d side1 = window(vertexPosition(*mesh, mesh->silhouette[1][j]));
      o.at.push_back(dot(mesh->ringCentres[j] - start, axis) / axis.sqrnorm());
      o.radius.push_back((side1 - side0).norm() / 2);
    }
    return o;
  }

  // Runs the optimisation; its standard output goes to out.
  ConstraintOutcome optimise(std::string* out = nullptr) {
    CaptureStdout();
    const ConstraintOutcome outcome = core.optimizeConstraints();
    const std::string text = GetCapturedStdout();
    if (out) *out = text;
    return outcome;
  }

  FakeViewport* view = new FakeViewport();
  ov::Orvane core{view};
};

// --- Targets and the profile of a placed mesh ---------------------------------------------------

struct TargetCase {
  const char* name;
  int type;
  bool rootChoice;
  // A cylinder sweep: base, angle and height (window pixels, degrees).
  Vec2d base;
  double angle, height;
  // A box sweep: its anchors.
  AnchorPoints anchors;
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class TargetAxisPoints : public OptimiseScene, public ::testing::WithParamInterface<TargetCase> {
protected:
  OVMesh* sweepCase() {
    const TargetCase& c = GetParam();
    core.rootChoice = c.rootChoice;
    if (c.type == PrimitiveCylinder) {
      sweepCylinder(core, c.base, c.angle, 40, c.height);
    } else {
      core.setPrimitiveType(c.type);
      core.anchors = c.anchors;
      core.confirmAnchor(true);
    }
    return core.meshes.empty() ? nullptr : core.meshes[0];
  }

  void expectAxis(const ov::AxisPoints<double>& T, const OVMesh* mesh, const std::string& what) {
    const double tolerance = 1e-6 * mesh->axisLength;
    EXPECT_LT((ov::valueOf(T[0]) - axisStart(mesh)).norm(), tolerance) << what << ": " << ov::valueOf(T[0]);
    EXPECT_LT((ov::valueOf(T[1]) - axisEnd(mesh)).norm(), tolerance) << what << ": " << ov::valueOf(T[1]);
  }
};

// The sweep places the mesh from the same rays by other algebra: the targets at the mesh's own
// depth parameter are its axis, from the first ring's centre to the last straight ring's.
TEST_P(TargetAxisPoints, AtTheMeshsDepthParameterAreItsSweptAxis) {
  const OVMesh* mesh = sweepCase();
  ASSERT_NE(mesh, nullptr) << "no placement";
  ASSERT_EQ(mesh->rootChoice, GetParam().rootChoice);
  expectAxis(core.targetAxisPoints(mesh, mesh->bendZ), mesh, "swept");
}

// The optimiser reads the profile from where the mesh is: after a move in depth, a turn and a
// scale its targets are the moved axis, and its root is the one that gives it.
TEST_P(TargetAxisPoints, OfThePlacedProfileFollowTheMeshWhereverATransformPutIt) {
  OVMesh* mesh = sweepCase();
  ASSERT_NE(mesh, nullptr) << "no placement";
  const struct {
    const char* what;
    Vec3d move;
    double turnDegrees, scale;
  } transforms[] = {{"as swept", {0, 0, 0}, 0, 1}, {"moved in depth", {0, 0, -1}, 0, 1},
                    {"moved across", {0.3, -0.2, 0}, 0, 1}, {"turned", {0, 0, 0}, 25, 1},
                    {"scaled", {0, 0, 0}, 0, 1.3}};
  for (const auto& t : transforms) {
    SCOPED_TRACE(t.what);
    if (t.move != Vec3d(0, 0, 0)) {
      mesh->setTransform(mesh->translation + t.move, mesh->scale, mesh->rotation, false);
      core.transformMesh(mesh, Vec3d(0, 0, 0), Vec3d(1, 1, 1), unitAxes());
    }
    if (t.turnDegrees != 0 || t.scale != 1) {
      const Vec3d pivot = mesh->axisCentre();
      const Matrix33 r = turn(Vec3d(0.3, 1, 0.2), t.turnDegrees * kPi / 180);
      core.transformMeshAbout(mesh, pivot, t.scale, r);
      mesh->setTransform(mesh->translation, mesh->scale, mesh->rotation, false);
      core.transformMesh(mesh, Vec3d(0, 0, 0), Vec3d(1, 1, 1), unitAxes());
    }
    const auto profile = core.constrainedProfileOf(mesh);
    ASSERT_TRUE(profile.has_value());
    expectAxis(core.targetAxisPoints(profile->rays, profile->rootChoice, profile->depth), mesh, t.what);
  }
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

// Per mesh, in the order of the set: its depth parameter, then its axis start and end as it is now.
TEST_F(OptimiseScene, VariablesAreTheDepthThenTheAxisOfEachMeshInSetOrder) {
  OVMesh* a = sweep({400, 250}, 90);
  OVMesh* b = sweep({600, 300}, 70);
  ASSERT_TRUE(a && b);
  core.addConstraint(Parallelism, {a, b});
  std::map<OVMesh*, OVMesh*> partner;
  const std::vector<double> x = core.setupConstraintVariables(partner);
  ASSERT_EQ(x.size(), 14u);
  const std::set<OVMesh*> ordered{a, b};
  int first = 0;
  for (OVMesh* mesh : ordered) {
    SCOPED_TRACE(mesh->id);
    EXPECT_EQ(core.paramStart.at(mesh->id), first);
    EXPECT_EQ(core.paramIndices.at(mesh->id), (std::vector<int>{first + 1, first + 2, first + 3, first + 4, first + 5,
                                                                first + 6}));
    EXPECT_EQ(x[first], core.constrainedProfiles.at(mesh->id).depth);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(x[first + 1 + k], axisStart(mesh)[k]);
      EXPECT_EQ(x[first + 4 + k], axisEnd(mesh)[k]);
    }
    first += 7;
  }
}

// One block of seven variables per constrained mesh, from its depth parameter, stepped by a
// millionth of its axis length, curving at least as a move of one coordinate of an axis end curves
// its data term; meshes a record couples differ in colour. Four meshes related along a path that
// visits them out of set order (s0-s2, s2-s3, s3-s1), which colouring in set order would give three
// colours, take two; a record of a mesh with itself couples nothing.
TEST_F(OptimiseScene, ScalingBlocksAreTheMeshesColouredApartWhereARecordCouplesThem) {
  const std::set<OVMesh*> swept{sweep({300, 250}, 90), sweep({450, 250}, 80), sweep({600, 250}, 100),
                                sweep({750, 300}, 70)};
  ASSERT_EQ(swept.count(nullptr), 0u);
  const std::vector<OVMesh*> s(swept.begin(), swept.end());
  core.addConstraint(Parallelism, {s[0], s[2]});
  core.addConstraint(Orthogonality, {s[2], s[3]});
  core.addConstraint(ColinearAxisEndpoints, {s[3], s[1]});
  core.addConstraint(Parallelism, {s[1], s[1]});
  std::map<OVMesh*, OVMesh*> partner;
  ASSERT_EQ(core.setupConstraintVariables(partner).size(), 28u);

  const std::vector<ScalingBlock> blocks = core.scalingBlocks();
  ASSERT_EQ(blocks.size(), 4u);
  std::map<const OVMesh*, int> colour;
  for (size_t m = 0; m < 4; ++m) {
    SCOPED_TRACE(m);
    const ov::Orvane::ConstrainedProfile& profile = core.constrainedProfiles.at(s[m]->id);
    const ScalingBlock& block = blocks[m];
    EXPECT_EQ(block.start, static_cast<size_t>(core.paramStart.at(s[m]->id)));
    EXPECT_EQ(block.size, 7u);
    EXPECT_DOUBLE_EQ(block.step, 1e-6 * profile.axisLength);
    EXPECT_DOUBLE_EQ(block.leastCurvature, 2 * profile.weight / (profile.axisLength * profile.axisLength));
    colour[s[m]] = block.colour;
  }
  EXPECT_NE(colour[s[0]], colour[s[2]]);
  EXPECT_NE(colour[s[2]], colour[s[3]]);
  EXPECT_NE(colour[s[3]], colour[s[1]]);
  EXPECT_EQ(std::set<int>({colour[s[0]], colour[s[1]], colour[s[2]], colour[s[3]]}).size(), 2u);
}

// --- Objective ----------------------------------------------------------------------------------

// The data term of a mesh: its weight times (|P0 - T0|^2 + |P1 - T1|^2) / L^2 + 4 ln(|P1 - P0| / L)^2,
// L the target axis length; each weight is the slider's weight (at least 0.01) times the mesh's
// share of the mean extent |A0 - A2| |A1 - A3| of the constrained meshes. A tall thin and a squat
// wide cylinder have extents 9000 and 7200 that the other pairs of anchors would give nearly alike.
TEST_F(OptimiseScene, DataTermWeighsTheEndsAndTheLengthByEachMeshsShareOfTheExtent) {
  const struct {
    const char* what;
    double height[2], radius[2];
  } pairs[] = {{"big and small", {250, 100}, {40, 20}}, {"tall thin and squat wide", {300, 60}, {15, 60}}};
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair.what);
    for (OVMesh* mesh : core.getMeshes()) core.deleteMesh(mesh);
    OVMesh* first = sweep({400, 250}, 90, pair.height[0], pair.radius[0]);
    OVMesh* second = sweep({650, 300}, 90, pair.height[1], pair.radius[1]);
    ASSERT_TRUE(first && second);
    // Records whose residual is 0 wherever the axes are: each mesh parallel to itself.
    core.addConstraint(Parallelism, {first, first});
    core.addConstraint(Parallelism, {second, second});
    for (double slider : {0.1, 1.0, 0.0}) {
      SCOPED_TRACE(slider);
      core.constraintWeight = slider;
      std::map<OVMesh*, OVMesh*> partner;
      std::vector<double> x = core.setupConstraintVariables(partner);
      ASSERT_EQ(x.size(), 14u);
      EXPECT_LT(core.objectiveValue(x), 1e-10) << "the start point lies on the targets";

      // Profiles seen from above at 0.3 of their radius: |A1 - A3| = 2 r, |A0 - A2| = the height.
      const double extent[2] = {pair.height[0] * 2 * pair.radius[0], pair.height[1] * 2 * pair.radius[1]};
      const double mean = (extent[0] + extent[1]) / 2;
      const double weight = std::max(slider, 0.01);
      EXPECT_NEAR(core.constrainedProfiles.at(first->id).weight, weight * extent[0] / mean, 0.01 * weight);
      EXPECT_NEAR(core.constrainedProfiles.at(second->id).weight, weight * extent[1] / mean, 0.01 * weight);

      // The first mesh's start moved off its target along its axis by a tenth of its length: the ends
      // term is 0.01, the length term 4 ln(0.9)^2.
      const std::vector<int>& k = core.paramIndices.at(first->id);
      const Vec3d shift = 0.1 * (axisEnd(first) - axisStart(first));
      for (int i = 0; i < 3; ++i) x[k[i]] += shift[i];
      const double expected = core.constrainedProfiles.at(first->id).weight * (0.01 + 4 * std::pow(std::log(0.9), 2));
      EXPECT_NEAR(core.objectiveValue(x), expected, 1e-6 * expected);
    }
  }
}

// lambda c + mu c^2 / 2 per record; here c = cos 0 = 1 for an axis orthogonal to itself, whatever its
// length, and c = 0 for one parallel to itself.
TEST_F(OptimiseScene, ObjectiveAddsMultiplierAndPenaltyTermsOfEveryRecord) {
  OVMesh* a = sweep({400, 250}, 90);
  OVMesh* b = sweep({600, 250}, 60, 120);
  ASSERT_TRUE(a && b);
  core.addConstraint(Orthogonality, {a, a});
  core.addConstraint(Parallelism, {b, b});
  core.addConstraint(Orthogonality, {b, b});
  std::map<OVMesh*, OVMesh*> partner;
  const std::vector<double> x = core.setupConstraintVariables(partner);
  core.penaltyMu = 40;
  core.multipliers = {0.5, 7, -2};
  EXPECT_NEAR(core.objectiveValue(x), (0.5 + 20) + 0 + (-2 + 20), 1e-9);
}

// An axis orthogonal to itself cannot be helped, and no move changes its residual of 1: the first
// minimisation stays where it starts and is the last. Its multiplier takes that residual with the
// penalty of the iteration, 10, before the penalty doubles for the unmet record.
TEST_F(OptimiseScene, MultipliersTakeTheResidualWithThePenaltyOfTheirIteration) {
  OVMesh* a = sweep({400, 250}, 90);
  ASSERT_NE(a, nullptr);
  core.addConstraint(Orthogonality, {a, a});
  const Placement before = placement(a);
  std::string out;
  const ConstraintOutcome outcome = optimise(&out);
  EXPECT_EQ(innerMinimisations(out), 1) << out;
  EXPECT_EQ(outcome.outerIterations, 1);
  EXPECT_NEAR(core.multipliers.at(0), 10, 1e-9);
  EXPECT_EQ(core.penaltyMu, 20);
  EXPECT_FALSE(outcome.relationsMet);
  EXPECT_LT(change(before, a).screen, 1e-6);
}

// Two cylinders 3 degrees apart on the screen that a data term many times stronger than any relation
// holds where they are: in space the relation stays between 0.02 and 0.08 off (the sine of the
// angle), above the 0.01 that holds and below ten times that.
TEST_F(OptimiseScene, AxesThreeDegreesApartDoNotHoldAsParallel) {
  OVMesh* a = sweep({400, 250}, 90);
  OVMesh* b = sweep({600, 250}, 87);
  ASSERT_TRUE(a && b);
  core.addConstraint(Parallelism, {a, b});
  core.constraintWeight = 1e9;
  EXPECT_FALSE(optimise().relationsMet);
  const double apart = std::sin(std::acos(dot(unit(axisEnd(a) - axisStart(a)), unit(axisEnd(b) - axisStart(b)))));
  EXPECT_GT(apart, 0.02);
  EXPECT_LT(apart, 0.08);
}

// From a start whose variables are not numbers no inner minimisation finds a minimum: every outer
// iteration counts one failure and prints it.
TEST_F(OptimiseScene, EveryInnerMinimisationFromANaNStartCountsAsFailed) {
  OVMesh *a, *b;
  ASSERT_TRUE(sweepParallelPair(a, b));
  std::map<OVMesh*, OVMesh*> partner;
  std::vector<double> x = core.setupConstraintVariables(partner);
  std::fill(x.begin(), x.end(), std::numeric_limits<double>::quiet_NaN());
  ConstraintOutcome outcome;
  CaptureStdout();
  {
    ov::ConstraintProblem problem(&core, &x);
    outcome = core.solveConstraints(problem);
  }
  const std::string out = GetCapturedStdout();
  EXPECT_GT(outcome.outerIterations, 0);
  EXPECT_EQ(outcome.failedMinimisations, outcome.outerIterations);
  EXPECT_EQ(count(out, "Minimizer failed after "), outcome.outerIterations) << out;
  EXPECT_FALSE(outcome.relationsMet);
}

// The relations are judged on the axes the meshes show: after the run they are the optimised ones,
// and a mesh turned since no longer holds its relation, whatever the variables say.
TEST_F(OptimiseScene, ShownAxesAreTheMeshesOwn) {
  OVMesh *a, *b;
  ASSERT_TRUE(sweepParallelPair(a, b));
  ASSERT_TRUE(optimise().relationsMet);
  std::map<OVMesh*, OVMesh*> partner;
  const std::vector<double> x = core.setupConstraintVariables(partner);
  const std::vector<double> shown = core.shownAxes(x);
  ASSERT_EQ(shown.size(), x.size());
  for (size_t k = 0; k < x.size(); ++k) EXPECT_NEAR(shown[k], x[k], 1e-6) << k;
  EXPECT_TRUE(core.relationsHold(shown, 0.01));

  const Vec3d pivot = b->axisCentre();
  const Matrix33 r = turn(Vec3d(0, 0, 1), 5 * kPi / 180);
  for (auto v : b->vertices()) {
    const Vec3d p = pivot + r * (vertexPosition(*b, v.idx()) - pivot);
    b->set_point(v, OVMesh::Point(p[0], p[1], p[2]));
  }
  core.transformMeshAbout(b, pivot, 1, r);
  EXPECT_TRUE(core.relationsHold(x, 0.01));
  EXPECT_FALSE(core.relationsHold(core.shownAxes(x), 0.01));
}

// --- Optimisation of real sweeps ----------------------------------------------------------------

// How far a pair of meshes is from a relation, free of units: 0 when it holds.
using Measure = std::function<double(const OVMesh*, const OVMesh*, const ConstraintRecord&)>;

// Angles in degrees.
double parallelism(const OVMesh* a, const OVMesh* b, const ConstraintRecord&) {
  return degrees(std::asin(std::min(1.0, cross(unit(axisEnd(a) - axisStart(a)), unit(axisEnd(b) - axisStart(b))).norm())));
}

double orthogonality(const OVMesh* a, const OVMesh* b, const ConstraintRecord&) {
  return degrees(std::asin(std::min(1.0, std::fabs(dot(unit(axisEnd(a) - axisStart(a)), unit(axisEnd(b) - axisStart(b)))))));
}

Vec3d joinedEnd(const OVMesh* mesh, const ConstraintRecord& record, int which) {
  return record.endpoints.at(which) ? axisEnd(mesh) : axisStart(mesh);
}

// Distances in lengths of the shorter axis.
double shorter(const OVMesh* a, const OVMesh* b) { return std::min(a->axisLength, b->axisLength); }

double overlap(const OVMesh* a, const OVMesh* b, const ConstraintRecord& record) {
  return (joinedEnd(a, record, 0) - joinedEnd(b, record, 1)).norm() / shorter(a, b);
}

// The distance of mesh 2's joined end from the line of mesh 1's axis.
double colinearity(const OVMesh* a, const OVMesh* b, const ConstraintRecord& record) {
  const Vec3d d = unit(axisEnd(a) - axisStart(a));
  const Vec3d e = joinedEnd(b, record, 1) - axisStart(a);
  return (e - d * dot(e, d)).norm() / shorter(a, b);
}

// The joined ends' offset along both axes: zero when the ends lie in one plane across both.
double coplanarEndpoints(const OVMesh* a, const OVMesh* b, const ConstraintRecord& record) {
  const Vec3d e = joinedEnd(a, record, 0) - joinedEnd(b, record, 1);
  return std::fabs(dot(unit(axisStart(a) - axisEnd(a)), e) + dot(unit(axisStart(b) - axisEnd(b)), e)) / shorter(a, b);
}

// The distance of mesh 2's start from the plane of both axes times the sine of their angle; zero for
// axes in one plane (parallel ones included).
double coplanarity(const OVMesh* a, const OVMesh* b, const ConstraintRecord&) {
  const Vec3d n = cross(unit(axisEnd(a) - axisStart(a)), unit(axisEnd(b) - axisStart(b)));
  return std::fabs(dot(axisStart(b) - axisStart(a), n)) / shorter(a, b);
}

struct RelationCase {
  const char* name;
  int type;
  Measure measure;
  double tolerance;  // the measure after the run: degrees for directions, axis lengths for distances
};

const RelationCase kRelations[] = {{"Parallelism", Parallelism, parallelism, 1},
                                   {"Orthogonality", Orthogonality, orthogonality, 1},
                                   {"ColinearAxisEndpoints", ColinearAxisEndpoints, colinearity, 0.03},
                                   {"OverlappingAxisEndpoints", OverlappingAxisEndpoints, overlap, 0.03},
                                   {"CoplanarAxisEndpoints", CoplanarAxisEndpoints, coplanarEndpoints, 0.03},
                                   {"CoplanarAxes", CoplanarAxes, coplanarity, 0.03}};

struct SweepCase {
  int relation;  // into kRelations
  Vec2d baseB;
  double angleB, heightB;  // mesh 1 stands upright at (400, 250), 250 pixels high
  double before;            // the measure is above this before the run
};

void PrintTo(const SweepCase& c, std::ostream* os) { *os << kRelations[c.relation].name; }

class OptimisedSweeps : public OptimiseScene, public ::testing::WithParamInterface<SweepCase> {};

// A relation that nearly holds on the screen is met without moving either axis end on the screen
// by more than a tenth of its projected length or changing an axis length by more than a tenth.
TEST_P(OptimisedSweeps, HoldTheRelationAndStayNearTheirStrokes) {
  const SweepCase& c = GetParam();
  const RelationCase& relation = kRelations[c.relation];
  OVMesh* a = sweep({400, 250}, 90);
  OVMesh* b = sweep(c.baseB, c.angleB, c.heightB);
  ASSERT_TRUE(a && b);
  core.addConstraint(relation.type, {a, b});
  const double bendZ[2] = {a->bendZ, b->bendZ};
  const Placement before[2] = {placement(a), placement(b)};
  ConstraintRecord start = core.constraints[0];

  std::string out;
  const ConstraintOutcome outcome = optimise(&out);
  const ConstraintRecord& record = core.constraints[0];
  EXPECT_LT(relation.measure(a, b, record), relation.tolerance);
  EXPECT_TRUE(outcome.relationsMet);
  EXPECT_EQ(outcome.failedMinimisations, 0) << out;

  const OVMesh* both[2] = {a, b};
  for (int m = 0; m < 2; ++m) {
    SCOPED_TRACE("mesh " + std::to_string(m));
    const Change moved = change(before[m], both[m]);
    EXPECT_LT(moved.screen, 0.1);
    EXPECT_NEAR(moved.stretch, 1, 0.1);
    EXPECT_EQ(both[m]->bendNormal, Vec3d(0, 0, 0));
    EXPECT_EQ(both[m]->bendZ, bendZ[m]);
  }
  EXPECT_EQ(innerMinimisations(out), outcome.outerIterations);
  EXPECT_LE(outcome.outerIterations, 50);
  const std::set<double> penalties{10, 20, 40, 80, 160, 320, 640, 1000};
  EXPECT_EQ(penalties.count(core.penaltyMu), 1u) << core.penaltyMu;
  EXPECT_EQ(core.multipliers.size(), 1u);
  EXPECT_EQ(core.constrainedMeshes, (std::set<OVMesh*>{a, b}));

  // The same sweeps before the run were far from the relation.
  ov::Orvane fresh(new FakeViewport());
  OVMesh* a0 = sweepCylinder(fresh, {400, 250}, 90, 40, 250);
  OVMesh* b0 = sweepCylinder(fresh, c.baseB, c.angleB, 40, c.heightB);
  ASSERT_TRUE(a0 && b0);
  start.meshes = {a0, b0};
  if (start.endpoints.empty()) start.endpoints = record.endpoints;
  EXPECT_GT(relation.measure(a0, b0, start), c.before);
}

INSTANTIATE_TEST_SUITE_P(
    Relations, OptimisedSweeps,
    ::testing::Values(
        // Axes 10 degrees apart on the screen become parallel in space.
        SweepCase{0, {600, 250}, 80, 250, 3},
        // Axes 80 degrees apart become perpendicular.
        SweepCase{1, {600, 250}, 10, 250, 5},
        // Mesh 2 stands on mesh 1's top, a little aside and leaning.
        SweepCase{2, {408, 505}, 88, 150, 0.05},
        // Mesh 2 starts a few pixels from mesh 1's top.
        SweepCase{3, {420, 505}, 80, 250, 0.05},
        // Mesh 2 stands beside mesh 1 on a base a little higher.
        SweepCase{4, {600, 265}, 90, 250, 0.05},
        SweepCase{5, {600, 300}, 80, 250, 0.01}),
    [](const ::testing::TestParamInfo<SweepCase>& info) { return std::string(kRelations[info.param.relation].name); });

// A cup on its saucer: two upright cylinders sharing nearly one axis on the screen. Swept at the same
// depth parameter the cup stands in front of the saucer's axis, which the picture does not show:
// Parallelism and Colinear Axis Endpoints are met by sliding a mesh along its viewing rays, not by
// moving it on the screen or changing its length, whichever mesh comes first and at both ends and
// the middle of the weight slider.
TEST_F(OptimiseScene, CupAndSaucerMeetTheirRelationsWithoutMovingOnTheScreen) {
  for (double slider : {0.0, 0.1, 1.0}) {
    for (bool cupFirst : {false, true}) {
      SCOPED_TRACE("weight " + std::to_string(slider) + (cupFirst ? ", cup first" : ", saucer first"));
      for (OVMesh* mesh : core.getMeshes()) core.deleteMesh(mesh);
      core.constraintWeight = slider;
      OVMesh* saucer = sweep({500, 200}, 90, 40, 120);
      OVMesh* cup = sweep({503, 242}, 89, 150, 60);
      ASSERT_TRUE(saucer && cup);
      // Where the cup's bottom is, the saucer's axis is 0.17 further away.
      const Vec3d bottom = axisStart(cup), d = unit(axisEnd(saucer) - axisStart(saucer));
      const Vec3d offAxis = bottom - axisStart(saucer) - d * dot(bottom - axisStart(saucer), d);
      ASSERT_NEAR(offAxis.norm(), 0.17, 0.02);

      OVMesh* first = cupFirst ? cup : saucer;
      OVMesh* second = cupFirst ? saucer : cup;
      core.addConstraint(Parallelism, {first, second});
      core.addConstraint(ColinearAxisEndpoints, {first, second});
      const Placement before[2] = {placement(saucer), placement(cup)};
      const ConstraintOutcome outcome = optimise();
      EXPECT_TRUE(outcome.relationsMet);
      EXPECT_LT(parallelism(saucer, cup, core.constraints[0]), 1);
      EXPECT_LT(colinearity(first, second, core.constraints[1]), 0.03);
      for (int m = 0; m < 2; ++m) {
        const Change moved = change(before[m], m == 0 ? saucer : cup);
        EXPECT_LT(moved.screen, 0.05) << (m == 0 ? "saucer" : "cup");
        EXPECT_NEAR(moved.stretch, 1, 0.05) << (m == 0 ? "saucer" : "cup");
      }
    }
  }
}

// Swept where the relations hold in space, nothing moves.
TEST_F(OptimiseScene, CupAndSaucerSweptAtMatchingDepthsStayWhereTheyAre) {
  OVMesh* saucer = sweep({500, 200}, 90, 40, 120);
  ASSERT_NE(saucer, nullptr);
  // The cup's bottom slides along its ray linearly with its depth parameter: two sweeps give the
  // parameter at which it meets the saucer's axis line.
  const Vec3d s0 = axisStart(saucer), d = unit(axisEnd(saucer) - axisStart(saucer));
  const auto offAxis = [&](double depth) {
    ov::Orvane probe(new FakeViewport());
    const OVMesh* mesh = sweepCylinder(probe, {500, 238}, 90, 60, 150, depth);
    const Vec3d e = axisStart(mesh) - s0;
    return e - d * dot(e, d);
  };
  const Vec3d r0 = offAxis(0), r1 = (offAxis(0.01) - r0) / 0.01;
  const double matching = -dot(r0, r1) / r1.sqrnorm();
  OVMesh* cup = sweep({500, 238}, 90, 150, 60, matching);
  ASSERT_NE(cup, nullptr);
  core.addConstraint(Parallelism, {saucer, cup});
  core.addConstraint(ColinearAxisEndpoints, {saucer, cup});
  const Placement before[2] = {placement(saucer), placement(cup)};
  EXPECT_TRUE(optimise().relationsMet);
  for (int m = 0; m < 2; ++m) {
    const Change moved = change(before[m], m == 0 ? saucer : cup);
    EXPECT_LT(moved.screen, 0.005) << m;
    EXPECT_NEAR(moved.stretch, 1, 0.005) << m;
  }
}

// Every type on pairs of cylinders swept anywhere over the picture, leaning anyhow: the relation
// holds afterwards and no axis changes its length by more than a factor 1.5.
TEST_F(OptimiseScene, EveryRelationOnRandomPairsHoldsWithoutShrinkingAnAxis) {
  std::mt19937 random(2024);
  std::uniform_real_distribution<double> x(250, 750), y(150, 450), angle(20, 160), height(120, 260);
  for (const RelationCase& relation : kRelations) {
    for (int pair = 0; pair < 4; ++pair) {
      SCOPED_TRACE(std::string(relation.name) + " pair " + std::to_string(pair));
      for (OVMesh* mesh : core.getMeshes()) core.deleteMesh(mesh);
      OVMesh* a = sweepCylinder(core, {x(random), y(random)}, angle(random), 35, height(random));
      OVMesh* b = sweepCylinder(core, {x(random), y(random)}, angle(random), 35, height(random));
      if (!a || !b) continue;
      core.addConstraint(relation.type, {a, b});
      const double lengths[2] = {a->axisLength, b->axisLength};
      optimise();
      EXPECT_LT(relation.measure(a, b, core.constraints[0]), relation.tolerance);
      EXPECT_NEAR(std::log(a->axisLength / lengths[0]), 0, std::log(1.5));
      EXPECT_NEAR(std::log(b->axisLength / lengths[1]), 0, std::log(1.5));
    }
  }
}

// Ten nearly upright cylinders, fifteen records of every type, some far from holding on the screen
// (neighbours that look parallel made orthogonal, ends 50 pixels apart made to meet): every relation
// is met and every inner minimisation finds its minimum, each axis keeping its length within a
// factor 1.5.
TEST_F(OptimiseScene, TenCylindersMeetFifteenRelationsWithEveryMinimisationFindingItsMinimum) {
  view->setPictureSize(600, 400);
  const std::vector<OVMesh*> cylinders = sweepTenCylinders(core);
  ASSERT_EQ(cylinders.size(), 10u);
  relateTenCylinders(core, cylinders);
  std::vector<double> lengths;
  for (const OVMesh* mesh : cylinders) lengths.push_back(mesh->axisLength);
  std::string out;
  const ConstraintOutcome outcome = optimise(&out);
  EXPECT_TRUE(outcome.relationsMet);
  EXPECT_EQ(outcome.failedMinimisations, 0) << out;
  EXPECT_EQ(innerMinimisations(out), outcome.outerIterations);
  EXPECT_EQ(outcome.placed.size(), 10u);
  for (size_t m = 0; m < cylinders.size(); ++m)
    EXPECT_NEAR(std::log(cylinders[m]->axisLength / lengths[m]), 0, std::log(1.5)) << m;
}

// a parallel to b, b parallel to c, a orthogonal to c cannot all hold: the run says that the
// relations were not met and leaves every mesh as it was, none re-placed.
TEST_F(OptimiseScene, ContradictoryRelationsLeaveEveryMeshAsItWas) {
  OVMesh* a = sweep({350, 250}, 90);
  OVMesh* b = sweep({500, 250}, 80);
  OVMesh* c = sweep({650, 300}, 30, 200);
  ASSERT_TRUE(a && b && c);
  core.addConstraint(Parallelism, {a, b});
  core.addConstraint(Parallelism, {b, c});
  core.addConstraint(Orthogonality, {a, c});
  const OVMesh* all[3] = {a, b, c};
  std::vector<std::vector<OVMesh::Point>> before;
  for (const OVMesh* mesh : all) before.push_back(pointsOf(mesh));
  const ConstraintOutcome outcome = optimise();
  EXPECT_FALSE(outcome.relationsMet);
  EXPECT_TRUE(outcome.placed.empty());
  EXPECT_GT(outcome.outerIterations, 0);
  for (int m = 0; m < 3; ++m) EXPECT_EQ(pointsOf(all[m]), before[m]) << m;
}

// The tools commit moves, turns and scales through the core; a relation that already holds then
// leaves the mesh where the user put it.
TEST_F(OptimiseScene, AMeshMovedTurnedOrScaledStaysWhereItWasPutWhenItsRelationHolds) {
  OVMesh* a = sweep({400, 250}, 90);
  ASSERT_NE(a, nullptr);
  core.addConstraint(Parallelism, {a, a});
  const struct {
    const char* what;
    Vec3d move;
    double turnDegrees, scale;
  } transforms[] = {{"moved in depth", {0, 0, -1}, 0, 1}, {"moved across", {0.4, 0.1, 0}, 0, 1},
                    {"turned", {0, 0, 0}, 30, 1}, {"scaled", {0, 0, 0}, 0, 0.95 * 0.95}};
  for (const auto& t : transforms) {
    SCOPED_TRACE(t.what);
    const OVMesh::Point vertex0 = a->point(OVMesh::VertexHandle(0));
    const Vec3d pivot = a->axisCentre();
    const Matrix33 r = turn(Vec3d(0, 0, 1), t.turnDegrees * kPi / 180);
    // The previewed vertices, as the tool leaves them, then the commit.
    for (auto v : a->vertices()) {
      const Vec3d p = vertexPosition(*a, v.idx());
      const Vec3d moved = pivot + t.scale * (r * (p - pivot)) + t.move;
      a->set_point(v, OVMesh::Point(moved[0], moved[1], moved[2]));
    }
    if (t.move != Vec3d(0, 0, 0))
      core.transformMesh(a, t.move, Vec3d(1, 1, 1), unitAxes());
    else
      core.transformMeshAbout(a, pivot, t.scale, r);
    ASSERT_GT((a->point(OVMesh::VertexHandle(0)) - vertex0).norm(), 0.01);
    const Vec3d start = axisStart(a), end = axisEnd(a);
    EXPECT_TRUE(optimise().relationsMet);
    EXPECT_LT((axisStart(a) - start).norm(), 0.01 * a->axisLength);
    EXPECT_LT((axisEnd(a) - end).norm(), 0.01 * a->axisLength);
  }
}

// --- On a photograph's edges ----------------------------------------------------------------------

// A photograph loaded as on opening it (Canny edges with curve labels), shown centred in the default
// view. Strokes are given in picture pixels, x to the right and rows counted from the top, as the
// status bar shows the cursor.
class PhotographScene : public OptimiseScene {
protected:
  bool load(const char* name) {
    const cv::Mat photo = cv::imread(std::string(ORVANE_TEST_DATA_DIR) + "/photos/" + name, cv::IMREAD_COLOR);
    if (photo.empty()) return false;
    view->setPictureSize(photo.cols, photo.rows);
    rows = photo.rows;
    CaptureStdout();
    const bool loaded = core.loadImage(std::string(ORVANE_TEST_DATA_DIR) + "/photos/" + name, false);
    GetCapturedStdout();
    return loaded;
  }

  // A picture of the test's own, with its edges found as on opening it.
  void usePicture(const cv::Mat& photo) {
    view->setPictureSize(photo.cols, photo.rows);
    rows = photo.rows;
    core.picture = photo;
    const double threshold = 10;
    CaptureStdout();
    core.computeBorder(BorderCannyLabelled, &threshold);
    GetCapturedStdout();
  }

  // The middle of the window pixel over picture pixel (x, row).
  Vec2d windowOf(double x, double row) const {
    return {x + (view->camera().width - view->pictureCols) / 2 + 0.5,
            rows - 1 - row + (view->camera().height - view->pictureRows) / 2 + 0.5};
  }

  // A cylinder whose first stroke runs across the object from left to right at row and whose axis
  // runs straight down to the row end.
  OVMesh* sweepDown(double left, double right, double row, double end) {
    const Vec2d a = windowOf(left, row), b = windowOf(right, row);
    return sweep((a + b) / 2, -90, a[1] - windowOf(0, end)[1], (b - a).norm() / 2);
  }

  // The largest share by which a ring's radius on the screen differs from the radius before at
  // the same share of the axis.
  double largestRadiusChange(const Outline& before, const OVMesh* mesh) {
    const Outline after = outline(mesh);
    double largest = 0;
    for (size_t j = 0; j < after.at.size(); ++j)
      largest = std::max(largest, std::fabs(after.radius[j] / before.radiusAt(after.at[j]) - 1));
    return largest;
  }

  // How far the axis ends moved on the screen, in pixels.
  double endsMoved(const Placement& before, const OVMesh* mesh) {
    const Placement after = placement(mesh);
    return std::max((after.start - before.start).norm(), (after.end - before.end).norm());
  }

  int rows = 0;
};

// Given the outline a mesh showed, every ring without an edge within reach keeps that outline's
// radius at its share of the axis, in pixels of the screen wherever the mesh now is: here, without
// edges, 20 pixels at the first ring to 40 at the last, before and after a move away in depth.
TEST_F(OptimiseScene, RingsWithoutEdgesKeepTheOutlineTheMeshShowed) {
  OVMesh* a = sweep({400, 250}, 90);
  ASSERT_NE(a, nullptr);
  const ov::Orvane::RingOutline prior{{0, 1}, {20, 40}, {window(axisStart(a)), window(axisEnd(a))}};
  for (const double deeper : {0.0, 1.0}) {
    SCOPED_TRACE(deeper);
    const Vec3d away(0, 0, -deeper);
    core.placeFromOptimum(a, {axisStart(a) + away, axisEnd(a) + away});
    core.resnapRadii(a, &prior);
    const Outline shown = outline(a);
    ASSERT_GT(shown.at.size(), 10u);
    for (size_t j = 0; j < shown.at.size(); ++j)
      EXPECT_NEAR(shown.radius[j], 20 + 20 * shown.at[j], 0.6) << "ring " << j;
  }
}

// A mesh the optimiser slides 40 pixels up a widening object finds the object's outline where it now
// is, 4 pixels wider on each side than the outline it showed: the two sides of a trapezoid, 80
// pixels apart at picture row 100 and 140 at row 400 (rows from the bottom), half-width
// 40 + (row - 100) / 10, which the rings find to within 2 pixels (the edge pixels' neighbours count).
TEST_F(OptimiseScene, RingsMovedAlongAWideningObjectFindItsOutlineWhereTheyAre) {
  cv::Mat edges = cv::Mat::zeros(480, 640, CV_8UC1);
  cv::line(edges, {280, 100}, {250, 400}, 255);
  cv::line(edges, {360, 100}, {390, 400}, 255);
  core.picture = cv::Mat(480, 640, CV_8UC3, cv::Scalar(128, 128, 128));
  CaptureStdout();
  core.setBorderLabels(edges);
  GetCapturedStdout();
  const Vec2d offset((1000 - 640) / 2, (800 - 480) / 2);
  const auto halfWidthAt = [&](const Vec2d& w) { return 40 + (w[1] - offset[1] - 100) / 10; };
  OVMesh* a = sweep(offset + Vec2d(320.5, 150.5), 90, 200, 45);
  ASSERT_NE(a, nullptr);
  const auto expectOnTheSides = [&](const char* when) {
    SCOPED_TRACE(when);
    const Outline shown = outline(a);
    ASSERT_GT(shown.at.size(), 20u);
    for (size_t j = 0; j < shown.at.size(); ++j)
      EXPECT_NEAR(shown.radius[j], halfWidthAt(window(a->ringCentres[j])), 2) << "ring " << j;
  };
  expectOnTheSides("swept");

  const ov::Orvane::RingOutline prior = core.ringOutlineOf(a);
  const Vec3d up = (axisEnd(a) - axisStart(a)) * (40 / (window(axisEnd(a)) - window(axisStart(a))).norm());
  core.placeFromOptimum(a, {axisStart(a) + up, axisEnd(a) + up});
  core.resnapRadii(a, &prior);
  expectOnTheSides("moved");
}

// The rocket photograph (640 x 427): its body and the two poles beside it, swept as a user does.
class RocketScene : public PhotographScene {
protected:
  void SetUp() override {
    ASSERT_TRUE(load("rocket.jpg"));
    body = sweepDown(311, 334, 200, 390);
    left = sweepDown(195, 205, 140, 195);
    right = sweepDown(443, 453, 140, 195);
    ASSERT_TRUE(body && left && right);
  }

  OVMesh *body = nullptr, *left = nullptr, *right = nullptr;
};

// Strokes of a cylinder swept down an object: across it from left to right at row, its axis down to
// the row end (picture pixels, rows from the top).
struct DownStroke {
  double left, right, row, end;
};

struct OutlineCase {
  const char* name;
  const char* photograph;
  std::vector<DownStroke> strokes;
  std::vector<CylinderRelation> relations;  // between the swept meshes, by position
  std::vector<int> outlined;                // the meshes whose rings are checked
  int presses;                              // Optimize pressed so many times
};

void PrintTo(const OutlineCase& c, std::ostream* os) { *os << c.name; }

class OptimisedOutlines : public PhotographScene, public ::testing::WithParamInterface<OutlineCase> {};

// Relations that nearly hold move each mesh by a pixel or so: every ring of the outlined meshes keeps
// the outline it had (its radius on the screen within 15 % at its share of the axis), press after
// press, and no axis end moves by 5 pixels.
TEST_P(OptimisedOutlines, KeepEveryRingOnTheOutline) {
  const OutlineCase& c = GetParam();
  ASSERT_TRUE(load(c.photograph));
  std::vector<OVMesh*> meshes;
  for (const DownStroke& s : c.strokes) {
    meshes.push_back(sweepDown(s.left, s.right, s.row, s.end));
    ASSERT_NE(meshes.back(), nullptr);
  }
  relateCylinders(core, meshes, c.relations);
  std::vector<Placement> before;
  for (const OVMesh* mesh : meshes) before.push_back(placement(mesh));
  std::map<int, Outline> outlines;
  for (int m : c.outlined) {
    outlines[m] = outline(meshes[m]);
    ASSERT_GT(outlines[m].at.size(), 20u) << m;
  }
  for (int press = 0; press < c.presses; ++press) {
    SCOPED_TRACE("press " + std::to_string(press + 1));
    EXPECT_TRUE(optimise().relationsMet);
    for (size_t m = 0; m < meshes.size(); ++m) EXPECT_LT(endsMoved(before[m], meshes[m]), 5) << m;
    for (int m : c.outlined) EXPECT_LT(largestRadiusChange(outlines[m], meshes[m]), 0.15) << m;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Photographs, OptimisedOutlines,
    ::testing::Values(
        // The rocket's body, whose seams run inside its outline, made parallel to the poles beside it.
        OutlineCase{"RocketBodyParallelToBothPoles",
                    "rocket.jpg",
                    {{311, 334, 200, 390}, {195, 205, 140, 195}, {443, 453, 140, 195}},
                    {{Parallelism, 0, 1}, {Parallelism, 0, 2}},
                    {0},
                    1},
        // The cup, narrowing to its foot, on the saucer's axis, pressed again and again.
        OutlineCase{"CoffeeCupOnItsSaucer",
                    "coffee.png",
                    {{100, 481, 235, 262}, {175, 406, 110, 285}},
                    {{Parallelism, 0, 1}, {ColinearAxisEndpoints, 0, 1}},
                    {1},
                    3}),
    [](const ::testing::TestParamInfo<OutlineCase>& info) { return std::string(info.param.name); });

// Body parallel to the left pole, the left pole parallel to the right one, and the body orthogonal
// to the right pole cannot all hold: at either end of the weight slider's usual range no axis end
// moves by a tenth of its axis's length on the screen, no mean radius changes by a quarter, and the
// run says that the relations were not met.
TEST_F(RocketScene, ContradictoryRelationsLeaveEveryMeshOnItsObject) {
  core.addConstraint(Parallelism, {body, left});
  core.addConstraint(Parallelism, {left, right});
  core.addConstraint(Orthogonality, {body, right});
  OVMesh* const all[3] = {body, left, right};
  std::vector<Placement> before;
  std::vector<double> meanRadius;
  for (const OVMesh* mesh : all) {
    before.push_back(placement(mesh));
    meanRadius.push_back(outline(mesh).mean());
  }
  for (const double weight : {0.1, 1.0}) {
    SCOPED_TRACE("weight " + std::to_string(weight));
    core.constraintWeight = weight;
    EXPECT_FALSE(optimise().relationsMet);
    for (int m = 0; m < 3; ++m) {
      SCOPED_TRACE(m);
      const double projectedLength = (before[m].end - before[m].start).norm();
      EXPECT_LT(endsMoved(before[m], all[m]), 0.1 * projectedLength);
      EXPECT_NEAR(outline(all[m]).mean() / meanRadius[m], 1, 0.25);
    }
  }
}

// --- A bent tube on a photograph ------------------------------------------------------------------

// A shaded tube painted into a photograph: half-width halfWidth about a centre line given by the
// signed offset of a pixel from it (NaN off the tube's length), lit from the front. Rows are counted
// from the top.
void paintTube(cv::Mat& photo, double halfWidth, const std::function<double(double x, double row)>& offset) {
  for (int row = 0; row < photo.rows; ++row)
    for (int x = 0; x < photo.cols; ++x) {
      const double across = offset(x + 0.5, row + 0.5) / halfWidth;
      if (!(std::fabs(across) < 1)) continue;
      const double light = 0.35 + 0.65 * std::sqrt(1 - across * across);
      photo.at<cv::Vec3b>(row, x) = cv::Vec3b(static_cast<uchar>(60 * light), static_cast<uchar>(140 * light),
                                              static_cast<uchar>(190 * light));
    }
}

// Where the bent tube turns: the middle of its quarter circle, in picture pixels (rows from the top).
struct BentTubeCase {
  const char* name;
  double turnX, turnRow;
};

void PrintTo(const BentTubeCase& c, std::ostream* os) { *os << c.name; }

// A bent tube and a straight one painted over coffee.png's cup, saucer and wood. The bent one, 56
// pixels wide, runs down from row 100 to the turn's row at 100 pixels left of the turn's middle, then
// turns left to right along a quarter circle of radius 100 about that middle and ends heading right.
// The straight one, 48 pixels wide, leans 2 degrees from upright, from (466, 100) to (474, 330).
class BentTube : public PhotographScene, public ::testing::WithParamInterface<BentTubeCase> {
protected:
  static constexpr double kTurnRadius = 100;

  void SetUp() override {
    cv::Mat photo = cv::imread(std::string(ORVANE_TEST_DATA_DIR) + "/photos/coffee.png", cv::IMREAD_COLOR);
    ASSERT_FALSE(photo.empty());
    const BentTubeCase& c = GetParam();
    turn = Vec2d(c.turnX, c.turnRow);
    paintTube(photo, 28, [&](double x, double row) {
      if (row >= 100 && row <= c.turnRow) return x - (c.turnX - kTurnRadius);
      if (row > c.turnRow && x <= c.turnX) return kTurnRadius - std::hypot(x - c.turnX, row - c.turnRow);
      return std::numeric_limits<double>::quiet_NaN();
    });
    paintTube(photo, 24, [](double x, double row) {
      if (row < 100 || row > 330) return std::numeric_limits<double>::quiet_NaN();
      return x - (466 + 8 * (row - 100) / 230);
    });
    usePicture(photo);
    bent = sweepDown(c.turnX - kTurnRadius - 26, c.turnX - kTurnRadius + 26, 104, c.turnRow);
    straight = sweepDown(446, 490, 104, 326);
    ASSERT_TRUE(bent && straight);
    // The bend as the sweep tool lays it: samples every 7 degrees along the centre line.
    for (double degrees = 7; degrees <= 90; degrees += 7) {
      const double a = degrees * kPi / 180;
      bent->bendPath.push_back(windowOf(c.turnX - kTurnRadius * std::cos(a), c.turnRow + kTurnRadius * std::sin(a)));
    }
    core.resweepAxis(bent, true);
    ASSERT_EQ(bent->ringCentres.size(), bent->straightRings + bent->bendPath.size());
  }

  // Each bend ring's radius on the screen, half the distance between its two outline vertices'
  // projections, and its centre's window position, in bend order.
  struct BendRings {
    std::vector<double> radius;
    std::vector<Vec2d> centre;
  };
  BendRings bendRings(const OVMesh* mesh) {
    BendRings rings;
    for (size_t i = mesh->straightRings; i < mesh->ringCentres.size(); ++i) {
      const Vec2d side0 = window(vertexPosition(*mesh, mesh->silhouette[0][i]));
      const Vec2d side1 = window(vertexPosition(*mesh, mesh->silhouette[1][i]));
      rings.radius.push_back((side1 - side0).norm() / 2);
      rings.centre.push_back(window(mesh->ringCentres[i]));
    }
    return rings;
  }

  Vec2d turn;
  OVMesh *bent = nullptr, *straight = nullptr;
};

// The bend as swept lies on the tube (its inner rings 28 pixels from each painted side and on the
// tube's middle line, within 3). The two tubes made parallel, a relation that nearly holds, move
// each mesh by a pixel or so: every bend ring keeps its radius on the screen within 15 % and its
// centre within 3 pixels of where they were, as the straight rings keep theirs, press after press,
// and no axis end moves by 5 pixels.
TEST_P(BentTube, OptimizeKeepsEveryBendRingOnTheOutlineItShowed) {
  const BendRings bendBefore = bendRings(bent);
  for (size_t k = 1; k + 1 < bendBefore.radius.size(); ++k) {
    SCOPED_TRACE("swept bend ring " + std::to_string(k));
    ASSERT_NEAR(bendBefore.radius[k], 28, 3);
    ASSERT_NEAR((bendBefore.centre[k] - windowOf(turn[0], turn[1])).norm(), kTurnRadius, 3);
  }
  core.addConstraint(Parallelism, {bent, straight});
  const Placement before[2] = {placement(bent), placement(straight)};
  const Outline straightBefore = outline(bent);
  for (int press = 1; press <= 3; ++press) {
    SCOPED_TRACE("press " + std::to_string(press));
    EXPECT_TRUE(optimise().relationsMet);
    EXPECT_LT(endsMoved(before[0], bent), 5);
    EXPECT_LT(endsMoved(before[1], straight), 5);
    EXPECT_LT(largestRadiusChange(straightBefore, bent), 0.15);
    const BendRings bend = bendRings(bent);
    ASSERT_EQ(bend.radius.size(), bendBefore.radius.size());
    for (size_t k = 0; k < bend.radius.size(); ++k) {
      SCOPED_TRACE("bend ring " + std::to_string(k));
      EXPECT_NEAR(bend.radius[k] / bendBefore.radius[k], 1, 0.15);
      EXPECT_LT((bend.centre[k] - bendBefore.centre[k]).norm(), 3);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    OverCoffee, BentTube,
    ::testing::Values(
        // Fitted afresh from the ring before, the first rings of the bend widen by a fifth onto an
        // edge beyond the tube's.
        BentTubeCase{"TurningAcrossTheCupsFoot", 340, 270},
        // Fitted afresh, the bend's last inner ring moves 3 pixels off its centre.
        BentTubeCase{"TurningAcrossTheSaucer", 320, 280}),
    [](const ::testing::TestParamInfo<BentTubeCase>& info) { return std::string(info.param.name); });

// --- Bends --------------------------------------------------------------------------------------

class BentOptimiseScene : public OptimiseScene {
protected:
  // Bends a swept mesh along window points above and to the right of its top.
  void bend(OVMesh* mesh) {
    const Vec2d top = window(axisEnd(mesh));
    mesh->bendPath = {top + Vec2d(8, 25), top + Vec2d(22, 45), top + Vec2d(40, 60)};
    core.resweepAxis(mesh, true);
    ASSERT_EQ(mesh->ringCentres.size(), mesh->straightRings + 3u);
  }

  // The largest distance of the bent rings' centres from the plane through the last straight ring's
  // centre with the normal (P1 - P0) x (Q0 - P0), in axis lengths.
  double bendOffPlane(const OVMesh* mesh, const OVMesh* partner) {
    const Vec3d n = unit(cross(axisEnd(mesh) - axisStart(mesh), axisStart(partner) - axisStart(mesh)));
    double largest = 0;
    for (size_t i = mesh->straightRings; i < mesh->ringCentres.size(); ++i)
      largest = std::max(largest, std::fabs(dot(mesh->ringCentres[i] - axisEnd(mesh), n)));
    return largest / mesh->axisLength;
  }
};

// Coplanar Axes bends each mesh of the pair once in the plane of its axis and its partner's start.
TEST_F(BentOptimiseScene, CoplanarAxesReSweepABentMeshInThePlaneOfItsPartner) {
  OVMesh* a = sweep({400, 250}, 90, 200);
  // Deeper: the plane of the axes is far from the interpolated depths of the bend.
  OVMesh* b = sweep({600, 300}, 60, 250, 40, 0.008);
  ASSERT_TRUE(a && b);
  bend(a);
  ASSERT_GT(bendOffPlane(a, b), 0.05) << "the sweep's bend already lies in that plane";
  core.addConstraint(CoplanarAxes, {a, b});
  std::string out;
  optimise(&out);
  EXPECT_LT(bendOffPlane(a, b), 1e-4);
  EXPECT_EQ(count(out, "Bend Z activated"), 2);
  EXPECT_NE(out.find("Bend Z activatedBend Z activated"), std::string::npos) << out;
  EXPECT_EQ(a->bendNormal, Vec3d(0, 0, 0));
  EXPECT_EQ(b->bendNormal, Vec3d(0, 0, 0));
}

// A mesh in two Coplanar Axes records bends in the plane of the partner of the later one.
TEST_F(BentOptimiseScene, AMeshInTwoCoplanarAxesRecordsBendsTowardTheLaterPartner) {
  // Upright beside a, b at its depth and c deeper: both pairs nearly hold their relation from the
  // start (parallel axes lie in one plane), in planes through a's axis more than 50 degrees apart,
  // which the run keeps apart, whatever way it meets the relations.
  OVMesh* a = sweep({400, 250}, 90, 200);
  OVMesh* b = sweep({600, 250}, 90, 200);
  OVMesh* c = sweep({250, 250}, 90, 200, 40, 0.01);
  ASSERT_TRUE(a && b && c);
  bend(a);
  core.addConstraint(CoplanarAxes, {a, b});
  core.addConstraint(CoplanarAxes, {c, a});
  EXPECT_TRUE(optimise().relationsMet);
  EXPECT_LT(bendOffPlane(a, c), 1e-4);
  EXPECT_GT(bendOffPlane(a, b), 0.05);
}

// Given the outline a bend showed, bend rings without edges keep it: each ring the radius at its
// place along the bend (0 at the first bend ring, 1 at the last), here 20 pixels at the first to 40
// at the last, and each inner ring the centre it showed, here on the line from 6 pixels left of the
// first path sample to 6 pixels left of the last; the last ring stays on its sample.
TEST_F(BentOptimiseScene, BendRingsWithoutEdgesKeepTheOutlineTheBendShowed) {
  OVMesh* a = sweep({400, 250}, 90, 200);
  ASSERT_NE(a, nullptr);
  const Vec2d top = window(axisEnd(a));
  for (int k = 1; k <= 6; ++k) a->bendPath.push_back(top + Vec2d(2.0 * k * k, 14.0 * k));
  core.resweepAxis(a, true);
  const Vec2d left(6, 0), first = a->bendPath.front() - left, last = a->bendPath.back() - left;
  const ov::Orvane::RingOutline prior{{0, 1}, {20, 40}, {first, last}};
  core.resweepAxis(a, true, &prior);
  const size_t s = a->straightRings;
  ASSERT_EQ(a->ringCentres.size(), s + 6);
  for (size_t k = 0; k < 6; ++k) {
    SCOPED_TRACE("bend ring " + std::to_string(k));
    const size_t i = s + k;
    const double share = k / 5.0;
    const Vec2d side0 = window(vertexPosition(*a, a->silhouette[0][i]));
    const Vec2d side1 = window(vertexPosition(*a, a->silhouette[1][i]));
    EXPECT_NEAR((side1 - side0).norm() / 2, 20 + 20 * share, 0.6);
    const Vec2d shown = k < 5 ? first + (last - first) * share : a->bendPath.back();
    EXPECT_LT((window(a->ringCentres[i]) - shown).norm(), 0.1);
  }
}

// A mesh coplanar with itself: P0, P1 and Q0 = P0 give no plane to bend in.
TEST_F(OptimiseScene, CoplanarAxesOfOneLineGiveNoBend) {
  OVMesh* a = sweep({400, 250}, 90);
  ASSERT_NE(a, nullptr);
  core.addConstraint(CoplanarAxes, {a, a});
  std::string out;
  optimise(&out);
  EXPECT_EQ(count(out, "Bend Z activated"), 0) << out;
  EXPECT_EQ(a->bendNormal, Vec3d(0, 0, 0));
}

// --- Nothing to do, and guards -------------------------------------------------------------------

TEST_F(OptimiseScene, WithoutConstraintsNothingChanges) {
  OVMesh* a = sweep({400, 250}, 90);
  ASSERT_NE(a, nullptr);
  core.penaltyMu = 123;
  core.multipliers = {4, 5};
  const auto before = pointsOf(a);
  std::string out;
  const ConstraintOutcome outcome = optimise(&out);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(outcome.nothingOptimised());
  EXPECT_EQ(outcome.records, 0u);
  EXPECT_TRUE(outcome.placed.empty());
  EXPECT_EQ(core.penaltyMu, 123);
  EXPECT_EQ(core.multipliers, (std::vector<double>{4, 5}));
  EXPECT_EQ(pointsOf(a), before);
  EXPECT_TRUE(core.constrainedMeshes.empty());
}

// A record that already holds at the start leaves every variable in place: one outer iteration
// without a step, after which the meshes are still re-placed from their (unchanged) axes.
TEST_F(OptimiseScene, ARelationThatHoldsEndsAfterOneOuterIteration) {
  OVMesh* a = sweep({400, 250}, 90);
  ASSERT_NE(a, nullptr);
  const Vec3d start = axisStart(a), end = axisEnd(a);
  // The re-placement puts the template vertices back where the axis says.
  const OVMesh::VertexHandle moved(0);
  const OVMesh::Point placed = a->point(moved);
  a->set_point(moved, placed + OVMesh::Point(1, 0, 0));
  core.addConstraint(Parallelism, {a, a});
  std::string out;
  const ConstraintOutcome outcome = optimise(&out);
  EXPECT_EQ(out.rfind("Minimum found after 0 iterations\n"), 0u) << out;
  EXPECT_EQ(outcome.outerIterations, 1);
  EXPECT_TRUE(outcome.relationsMet);
  EXPECT_EQ(outcome.placed, std::vector<OVMesh*>{a});
  EXPECT_LT((a->point(moved) - placed).norm(), 1e-5);
  EXPECT_LT((axisStart(a) - start).norm(), 1e-5);
  EXPECT_LT((axisEnd(a) - end).norm(), 1e-5);
  EXPECT_EQ(core.penaltyMu, 10);
  EXPECT_EQ(core.multipliers, std::vector<double>{0});
}

// A sphere, a mesh that is not in the scene and a mesh whose placement explains no axis never reach
// the optimiser: their records are left out and counted, the other records are still enforced.
TEST_F(OptimiseScene, RecordsOfMeshesWithoutAnAxisAreLeftOut) {
  OVMesh* a = sweep({400, 250}, 90);
  OVMesh* b = sweep({600, 250}, 80);
  OVMesh* broken = sweep({250, 250}, 90);
  ASSERT_TRUE(a && b && broken);
  // A recorded transform that no longer says where the mesh is.
  broken->translation += Vec3d(0.5, 0, 0);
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
  const ConstraintOutcome outcome = optimise();
  const std::string err = GetCapturedStderr();
  EXPECT_EQ(count(err, "left out"), 3) << err;
  EXPECT_EQ(outcome.records, 4u);
  EXPECT_EQ(outcome.recordsLeftOut, 3u);
  EXPECT_TRUE(outcome.relationsMet);
  EXPECT_EQ(core.constrainedMeshes, (std::set<OVMesh*>{a, b}));
  EXPECT_LT(parallelism(a, b, core.constraints[2]), 1);
  EXPECT_EQ(pointsOf(sphere), spherePoints);
  EXPECT_EQ(pointsOf(broken), brokenPoints);
  EXPECT_EQ(core.multipliers.size(), 4u);
  EXPECT_EQ(core.multipliers[0], 0);

  // With only such records nothing is optimised.
  core.removeConstraints({2});
  EXPECT_TRUE(optimise().nothingOptimised());
}

// A viewport whose projections fail, as memory running out would, after a number of them.
class FailingViewport : public FakeViewport {
public:
  OpenMesh::Vec3d project(const OpenMesh::Vec3d& world) override {
    if (projectionsLeft == 0) throw std::bad_alloc();
    if (projectionsLeft > 0) --projectionsLeft;
    return FakeViewport::project(world);
  }
  int projectionsLeft = -1;  // -1: never
};

// A failure in the last step of the write-back, after the first mesh was re-placed, leaves both
// meshes as they were and passes on.
TEST(OptimiseFailure, PartWayThroughTheWriteBackLeavesEveryMeshAsItWas) {
  const auto build = [](ov::Orvane& core) {
    OVMesh* a = sweepCylinder(core, {400, 250}, 90, 40, 250);
    OVMesh* b = sweepCylinder(core, {600, 250}, 80, 40, 250);
    core.addConstraint(Parallelism, {a, b});
    return std::make_pair(a, b);
  };
  auto* counting = new FakeViewport();
  ov::Orvane reference(counting);
  build(reference);
  const int before = counting->projectCalls;
  CaptureStdout();
  reference.optimizeConstraints();
  GetCapturedStdout();
  const int projections = counting->projectCalls - before;

  auto* failing = new FailingViewport();
  ov::Orvane core(failing);
  const auto [a, b] = build(core);
  const auto pointsA = pointsOf(a), pointsB = pointsOf(b);
  const std::vector<Vec3d> centresA = a->ringCentres, centresB = b->ringCentres;
  const Vec3d translationA = a->translation;
  const int ids = nextMeshId;
  failing->projectionsLeft = projections - 1;
  CaptureStdout();
  EXPECT_THROW(core.optimizeConstraints(), std::bad_alloc);
  GetCapturedStdout();
  EXPECT_EQ(failing->projectionsLeft, 0) << "the failure came before the last projection";
  EXPECT_EQ(pointsOf(a), pointsA);
  EXPECT_EQ(pointsOf(b), pointsB);
  EXPECT_EQ(a->ringCentres, centresA);
  EXPECT_EQ(b->ringCentres, centresB);
  EXPECT_EQ(a->translation, translationA);
  EXPECT_EQ(nextMeshId, ids) << "the saved copies take no ids";
}

// A failed minimisation may end on non-finite variables: such a mesh is not re-placed.
TEST_F(OptimiseScene, NonFiniteAxesAreNotWrittenIntoTheMesh) {
  OVMesh *a, *b;
  ASSERT_TRUE(sweepParallelPair(a, b));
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
