#include "ADRecording.h"
#include "orvane.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using Vec3d = OpenMesh::Vec3d;

// Projects a world point to the picture pixel (x, y), dropping z: pixel configurations, far-off
// ones included, can be written down directly.
class FlatViewport : public ov::ViewportInterface {
public:
  Vec3d project(const Vec3d& p) override { return {p[0], p[1], 0.5}; }
  cv::Point projectToImage(const Vec3d& p, double* depth) override {
    if (depth) *depth = 0.5;
    return {static_cast<int>(std::lround(p[0])), static_cast<int>(std::lround(p[1]))};
  }
  Vec3d unproject(const Vec3d& w) override { return w; }
  double readDepth(const cv::Point&) override { return 1; }
  int createTexture(const cv::Mat&) override { return 1; }
  void deleteTexture(int) override {}
};

// A core holding two scene meshes whose axes are the optimiser's variables 0..5 and 6..11.
class ConstraintScene : public ::testing::Test {
protected:
  void SetUp() override {
    for (OVMesh*& m : mesh) {
      m = new OVMesh(PrimitiveCylinder);
      core.meshes.push_back(m);
      core.constrainedMeshes.insert(m);
    }
    core.paramIndices[mesh[0]->id] = {0, 1, 2, 3, 4, 5};
    core.paramIndices[mesh[1]->id] = {6, 7, 8, 9, 10, 11};
  }

  // The variables holding P0, P1 (mesh 1) and Q0, Q1 (mesh 2).
  static std::vector<ov::ADReal> variables(const std::array<Vec3d, 4>& points) {
    std::vector<ov::ADReal> x;
    for (const Vec3d& p : points)
      for (int k = 0; k < 3; ++k) x.emplace_back(p[k]);
    return x;
  }

  double residual(ConstraintRecord& record, const std::array<Vec3d, 4>& points) {
    return core.constraintValue(record, variables(points)).val();
  }

  // Every differentiable value of a test lives in it.
  ov::ADRecording recording;
  ov::Orvane core{new FlatViewport()};
  OVMesh* mesh[2];
};

struct ResidualCase {
  const char* name;
  int type;
  std::vector<int> endpoints;  // given in advance, so that no choice is made
  std::array<Vec3d, 4> points;  // P0, P1, Q0, Q1
  // The relation's mismatch, signed for the types whose residual is: the sine of the angle between
  // the axes, the cosine of it, or a distance in ell = sqrt(|uP| |uQ|).
  double expected;
};

void PrintTo(const ResidualCase& c, std::ostream* os) { *os << c.name; }

class Residuals : public ConstraintScene, public ::testing::WithParamInterface<ResidualCase> {};

bool isSigned(int type) { return type == Orthogonality || type == CoplanarAxisEndpoints || type == CoplanarAxes; }

// The residuals are free of units: the same configuration drawn 7 times larger has the same ones.
TEST_P(Residuals, MatchTheHandComputedMismatchAtEveryScale) {
  const ResidualCase& c = GetParam();
  for (double scale : {1.0, 7.0}) {
    SCOPED_TRACE(scale);
    std::array<Vec3d, 4> points = c.points;
    for (Vec3d& p : points) p *= scale;
    ConstraintRecord record{c.type, {mesh[0], mesh[1]}, c.endpoints};
    std::vector<double> plain;
    for (const Vec3d& p : points) plain.insert(plain.end(), {p[0], p[1], p[2]});
    EXPECT_NEAR(core.relationMismatch(record, plain), std::fabs(c.expected), 1e-12);
    // The same formulas, differentiated.
    EXPECT_NEAR(residual(record, points), core.constraintValue(record, plain), 1e-12);
    if (isSigned(c.type)) {
      EXPECT_NEAR(core.constraintValue(record, plain), c.expected, 1e-12);
    }
    EXPECT_EQ(record.endpoints, c.endpoints);
  }
}

// Worked by hand: uP = P1 - P0, uQ = Q1 - Q0, e = P_i - Q_j.
INSTANTIATE_TEST_SUITE_P(
    EveryType, Residuals,
    ::testing::Values(
        ResidualCase{"ParallelAxes", Parallelism, {}, {{{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {3, 1, 0}}}, 0},
        ResidualCase{"CrossedAxes", Parallelism, {}, {{{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, 4, 0}}}, 1},
        // uQ = (2.4, 1.8, 0) = 3 (0.8, 0.6, 0): sine 0.6, whatever the lengths 2 and 3.
        ResidualCase{"AxesApart", Parallelism, {}, {{{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {3.4, 2.8, 0}}}, 0.6},
        ResidualCase{"RightAngle", Orthogonality, {}, {{{0, 0, 0}, {2, 0, 0}, {1, 1, 1}, {1, 1, 4}}}, 0},
        ResidualCase{"SameWay", Orthogonality, {}, {{{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {3, 1, 0}}}, 1},
        ResidualCase{"OppositeWays", Orthogonality, {}, {{{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {0, 1, 0}}}, -1},
        ResidualCase{"Cosine", Orthogonality, {}, {{{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {3.4, 2.8, 0}}}, 0.8},
        // Q0 lies 1 from mesh 1's line; ell = sqrt(2 * 3).
        ResidualCase{"ColinearOffLine", ColinearAxisEndpoints, {1, 0}, {{{0, 0, 0}, {2, 0, 0}, {5, 1, 0}, {5, 4, 0}}},
                     1 / std::sqrt(6.0)},
        ResidualCase{"ColinearOnLine", ColinearAxisEndpoints, {1, 0}, {{{0, 0, 0}, {2, 0, 0}, {7, 0, 0}, {5, 4, 0}}}, 0},
        // The chosen end of mesh 2 counts: Q1 lies on mesh 1's line, Q0 does not.
        ResidualCase{"ColinearSecondEnd", ColinearAxisEndpoints, {0, 1}, {{{0, 0, 0}, {2, 0, 0}, {1, 5, 0}, {4, 0, 0}}}, 0},
        // Q0 lies 5 from the line; |uQ| = sqrt(34).
        ResidualCase{"ColinearFirstEnd", ColinearAxisEndpoints, {0, 0}, {{{0, 0, 0}, {2, 0, 0}, {1, 5, 0}, {4, 0, 0}}},
                     5 / std::sqrt(2 * std::sqrt(34.0))},
        // Only mesh 1's axis defines the line: mesh 2 pointing elsewhere does not matter.
        ResidualCase{"ColinearUsesFirstAxisOnly", ColinearAxisEndpoints, {1, 0}, {{{0, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 9, 9}}}, 0},
        // e = P1 - Q1 = (0, -1, -2); |uQ| = |(-7, -8, -7)| = sqrt(162).
        ResidualCase{"OverlapApart", OverlappingAxisEndpoints, {1, 1}, {{{0, 0, 0}, {2, 0, 0}, {9, 9, 9}, {2, 1, 2}}},
                     std::sqrt(5 / (2 * std::sqrt(162.0)))},
        ResidualCase{"OverlapMeeting", OverlappingAxisEndpoints, {1, 1}, {{{0, 0, 0}, {2, 0, 0}, {9, 9, 9}, {2, 0, 0}}}, 0},
        // e = P0 - Q0 = (-1, -1, 0); both unit directions towards the start are (-1, 0, 0): 1 + 1, / sqrt(2 * 1).
        ResidualCase{"CoplanarEndpointsSum", CoplanarAxisEndpoints, {0, 0}, {{{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {2, 1, 0}}},
                     std::sqrt(2.0)},
        ResidualCase{"CoplanarEndpointsAcross", CoplanarAxisEndpoints, {0, 0}, {{{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}}}, 0},
        // Unit directions (1, 0, 0) and (0, 1, 0): Q0 lies 2 above their plane; ell = sqrt(2 * 3).
        ResidualCase{"CoplanarAxesAbove", CoplanarAxes, {}, {{{0, 0, 0}, {2, 0, 0}, {0, 1, 2}, {0, 4, 2}}}, 2 / std::sqrt(6.0)},
        ResidualCase{"CoplanarAxesBelow", CoplanarAxes, {}, {{{0, 0, 0}, {2, 0, 0}, {0, 1, -2}, {0, 4, -2}}}, -2 / std::sqrt(6.0)},
        ResidualCase{"CoplanarAxesInPlane", CoplanarAxes, {}, {{{0, 0, 0}, {1, 0, 0}, {5, 1, 0}, {0, 2, 0}}}, 0},
        ResidualCase{"UnknownType", 9, {}, {{{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, 4, 0}}}, 0}),
    [](const ::testing::TestParamInfo<ResidualCase>& info) { return std::string(info.param.name); });

struct ChoiceCase {
  const char* name;
  std::array<Vec3d, 4> points;  // P0, P1, Q0, Q1; their pixels are their rounded x and y
  std::vector<int> expected;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class EndpointChoice : public ConstraintScene, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(EndpointChoice, JoinsTheClosestProjectedPairEarliestFirst) {
  const ChoiceCase& c = GetParam();
  for (int type : {ColinearAxisEndpoints, OverlappingAxisEndpoints, CoplanarAxisEndpoints}) {
    ConstraintRecord record{type, {mesh[0], mesh[1]}, {}};
    residual(record, c.points);
    EXPECT_EQ(record.endpoints, c.expected) << "type " << type;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, EndpointChoice,
    ::testing::Values(
        ChoiceCase{"StartToStart", {{{0, 0, 0}, {0, 100, 0}, {3, 0, 0}, {50, 0, 0}}}, {0, 0}},
        ChoiceCase{"StartToEnd", {{{0, 0, 0}, {0, 100, 0}, {60, 0, 0}, {4, 0, 0}}}, {0, 1}},
        ChoiceCase{"EndToStart", {{{0, 0, 0}, {0, 100, 0}, {2, 98, 0}, {80, 0, 0}}}, {1, 0}},
        ChoiceCase{"EndToEnd", {{{0, 0, 0}, {0, 100, 0}, {70, 0, 0}, {1, 101, 0}}}, {1, 1}},
        // Depth is not looked at: the pixels decide.
        ChoiceCase{"PixelsNotDepth", {{{0, 0, 0}, {0, 100, 0}, {0, 100, 50}, {40, 0, 0}}}, {1, 0}},
        // Every pair equally far: P0 with Q0.
        ChoiceCase{"AllPairsTie", {{{0, 0, 0}, {0, 0, 0}, {30, 40, 0}, {30, 40, 0}}}, {0, 0}},
        // (p0, q1) and (p1, q0) tie at distance 0: the earlier one.
        ChoiceCase{"EarlierPairWinsATie", {{{0, 0, 0}, {9, 9, 0}, {9, 9, 0}, {0, 0, 0}}}, {0, 1}},
        // Every pair at least 1e10 apart (squared pixels): P0 with Q0, without overflow.
        ChoiceCase{"AllFarApart", {{{0, 0, 0}, {1e5, 0, 0}, {1e5, 2e5, 0}, {-1e5, 1e5, 0}}}, {0, 0}},
        // The differences of the far pixels do not fit an int: P0 and Q0 are not 1296 pixels apart.
        ChoiceCase{"FarOutsideThePicture",
                   {{{-2147483000, 0, 0}, {0, 0, 0}, {2147483000, 0, 0}, {5000, 0, 0}}},
                   {1, 1}}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST_F(ConstraintScene, ChosenEndpointsPersistAfterTheMeshesMove) {
  ConstraintRecord record{OverlappingAxisEndpoints, {mesh[0], mesh[1]}, {}};
  // P1 is closest to Q0.
  residual(record, {{{0, 0, 0}, {0, 100, 0}, {0, 103, 0}, {0, 300, 0}}});
  ASSERT_EQ(record.endpoints, (std::vector<int>{1, 0}));
  // Now P0 and Q1 coincide, but the record still joins P1 and Q0, 10 apart on axes of length 100 and 110.
  EXPECT_GT(residual(record, {{{0, 0, 0}, {0, 100, 0}, {0, 110, 0}, {0, 0, 0}}}), 0);
  std::vector<double> plain{0, 0, 0, 0, 100, 0, 0, 110, 0, 0, 0, 0};
  EXPECT_NEAR(core.relationMismatch(record, plain), 10 / std::sqrt(100.0 * 110), 1e-12);
  EXPECT_EQ(record.endpoints, (std::vector<int>{1, 0}));
}

TEST_F(ConstraintScene, TypesWithoutEndpointsChooseNone) {
  for (int type : {Parallelism, Orthogonality, CoplanarAxes}) {
    ConstraintRecord record{type, {mesh[0], mesh[1]}, {}};
    residual(record, {{{0, 0, 0}, {0, 100, 0}, {0, 103, 0}, {0, 300, 0}}});
    EXPECT_TRUE(record.endpoints.empty()) << "type " << type;
  }
}

TEST_F(ConstraintScene, ResidualUsesTheFirstTwoMeshesOfALongerList) {
  auto* third = new OVMesh(PrimitiveCylinder);
  core.meshes.push_back(third);
  ConstraintRecord record{Orthogonality, {mesh[0], mesh[1], third}, {}};
  EXPECT_DOUBLE_EQ(residual(record, {{{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {3, 1, 0}}}), 1);
}

// A record naming a mesh the optimisation does not hold (a sphere it left out, a mesh deleted
// meanwhile) contributes nothing, and the lookup never reads outside x.
TEST_F(ConstraintScene, MeshesTheOptimisationDoesNotHoldGiveNoResidual) {
  const std::array<Vec3d, 4> crossed{{{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, 4, 0}}};
  ConstraintRecord record{Parallelism, {mesh[0], mesh[1]}, {}};
  ASSERT_GT(residual(record, crossed), 0.99);

  OVMesh outside(PrimitiveCylinder);
  ConstraintRecord unknown{Parallelism, {mesh[0], &outside}, {}};
  EXPECT_DOUBLE_EQ(residual(unknown, crossed), 0);

  core.constrainedMeshes.erase(mesh[1]);
  EXPECT_DOUBLE_EQ(residual(record, crossed), 0);
  core.constrainedMeshes.insert(mesh[1]);

  core.paramIndices[mesh[1]->id] = {6, 7, 8, 9, 10, 12};
  EXPECT_DOUBLE_EQ(residual(record, crossed), 0);
  EXPECT_FALSE(core.meshAxisPoints(mesh[1], variables(crossed)).has_value());
  core.paramIndices.erase(mesh[1]->id);
  EXPECT_DOUBLE_EQ(residual(record, crossed), 0);

  ConstraintRecord single{Parallelism, {mesh[0]}, {}};
  EXPECT_DOUBLE_EQ(residual(single, crossed), 0);
}

TEST_F(ConstraintScene, AxisPointsAreReadThroughTheMeshsIndices) {
  core.paramIndices[mesh[1]->id] = {11, 10, 9, 0, 1, 2};
  const std::vector<ov::ADReal> x = variables({{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}});
  const auto axis = core.meshAxisPoints(mesh[1], x);
  ASSERT_TRUE(axis.has_value());
  EXPECT_EQ(ov::valueOf((*axis)[0]), Vec3d(12, 11, 10));
  EXPECT_EQ(ov::valueOf((*axis)[1]), Vec3d(1, 2, 3));
}

TEST_F(ConstraintScene, AddConstraintNeedsTwoMeshesAndAppendsACopyOfTheList) {
  core.addConstraint(Parallelism, {});
  core.addConstraint(Parallelism, {mesh[0]});
  EXPECT_TRUE(core.constraints.empty());

  std::vector<OVMesh*> list{mesh[1], mesh[0]};
  core.addConstraint(CoplanarAxes, list);
  core.addConstraint(Orthogonality, {mesh[0], mesh[0]});  // the same mesh twice is accepted
  list.clear();
  ASSERT_EQ(core.constraints.size(), 2u);
  EXPECT_EQ(core.constraints[0].type, CoplanarAxes);
  EXPECT_EQ(core.constraints[0].meshes, (std::vector<OVMesh*>{mesh[1], mesh[0]}));
  EXPECT_TRUE(core.constraints[0].endpoints.empty());
  EXPECT_EQ(core.constraints[1].type, Orthogonality);
  EXPECT_EQ(core.constraints[1].meshes, (std::vector<OVMesh*>{mesh[0], mesh[0]}));
}

struct RemovalCase {
  const char* name;
  std::vector<int> indices;
  std::vector<int> remainingTypes;  // the four records have the types 0, 1, 2, 3 in order
};

void PrintTo(const RemovalCase& c, std::ostream* os) { *os << c.name; }

class RemoveConstraints : public ConstraintScene, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(RemoveConstraints, ErasesThePositionsGivenAndKeepsTheOrder) {
  for (int type = 0; type < 4; ++type) core.addConstraint(type, {mesh[0], mesh[1]});
  core.removeConstraints(GetParam().indices);
  std::vector<int> types;
  for (const ConstraintRecord& record : core.constraints) types.push_back(record.type);
  EXPECT_EQ(types, GetParam().remainingTypes);
}

INSTANTIATE_TEST_SUITE_P(Positions, RemoveConstraints,
                         ::testing::Values(RemovalCase{"FirstAndThird", {0, 2}, {1, 3}},
                                           RemovalCase{"GivenInAnyOrder", {3, 0}, {1, 2}},
                                           RemovalCase{"Repeated", {1, 1}, {0, 2, 3}},
                                           RemovalCase{"Missing", {7, -1}, {0, 1, 2, 3}},
                                           RemovalCase{"None", {}, {0, 1, 2, 3}},
                                           RemovalCase{"All", {0, 1, 2, 3}, {}}),
                         [](const ::testing::TestParamInfo<RemovalCase>& info) { return std::string(info.param.name); });

}  // namespace
