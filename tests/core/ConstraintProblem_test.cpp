/*
 * Tests the numeric parts of the constraint solver. It checks the penalty update rule, and the
 * objective's reverse-mode gradient against central differences for each constraint type, for a
 * mix of types and for the data term alone. It also checks the BFGS inner minimisation's printed
 * report and the point it ends on. The gradient tests share a fixture of three swept cylinders in
 * a 640 x 480 view, probed at perturbed copies of the solver's starting variables.
 */
#include "ConstraintProblem.h"

#include "FakeViewport.h"
#include "SweptCylinder.h"
#include "orvane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using Vec2d = OpenMesh::Vec2d;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// --- Penalty rule -------------------------------------------------------------------------------

TEST(UpdatePenalty, DoublesWhileTheResidualsStayLargeUpTo1000) {
  // A residual of 1 always reaches eta here, so mu doubles from 10 until 1280 would pass 1000 and
  // is cut to 1000; eta follows as 1/sqrt(mu) at each step.
  double mu = 10, eta = 1 / std::sqrt(mu);
  std::vector<double> seen;
  for (int i = 0; i < 9; ++i) {
    ov::updatePenalty(mu, eta, 1.0);
    seen.push_back(mu);
    EXPECT_DOUBLE_EQ(eta, 1 / std::sqrt(mu));
  }
  EXPECT_EQ(seen, (std::vector<double>{20, 40, 80, 160, 320, 640, 1000, 1000, 1000}));
}

struct PenaltyCase {
  double mu, eta, squaredResiduals;
  double nextMu, nextEta;
};

class UpdatePenaltyStep : public ::testing::TestWithParam<PenaltyCase> {};

TEST_P(UpdatePenaltyStep, FollowsTheRule) {
  const PenaltyCase& c = GetParam();
  double mu = c.mu, eta = c.eta;
  ov::updatePenalty(mu, eta, c.squaredResiduals);
  EXPECT_DOUBLE_EQ(mu, c.nextMu);
  EXPECT_DOUBLE_EQ(eta, c.nextEta);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, UpdatePenaltyStep,
    ::testing::Values(
        // Below eta: mu stays, eta shrinks by sqrt(mu).
        PenaltyCase{16, 0.25, 0.2, 16, 0.0625},
        // Exactly eta is not below it.
        PenaltyCase{16, 0.25, 0.25, 32, 1 / std::sqrt(32.0)},
        // 2 mu = 1000 does not exceed 1000.
        PenaltyCase{500, 0.1, 5, 1000, 1 / std::sqrt(1000.0)},
        PenaltyCase{1000, 0.1, 5, 1000, 1 / std::sqrt(1000.0)}));

// --- Gradient -----------------------------------------------------------------------------------

// Three cylinders in the default view; the records of a case relate them.
class ObjectiveGradient : public ::testing::Test {
protected:
  void SetUp() override {
    view->setPictureSize(640, 480);
    mesh[0] = sweepCylinder(core, {400, 250}, 90, 40, 250);
    mesh[1] = sweepCylinder(core, {600, 260}, 70, 35, 220);
    mesh[2] = sweepCylinder(core, {300, 520}, 15, 30, 180);
    for (OVMesh* m : mesh) ASSERT_NE(m, nullptr);
  }

  // The gradient at x by the reverse pass, and by central differences of the objective.
  void compareAt(const std::vector<double>& x, const std::string& what) {
    // The problem keeps a pointer to its starting vector, so this copy must stay alive for the
    // whole comparison.
    std::vector<double> start = x;
    ov::ConstraintProblem problem(&core, &start);
    // count and active are sized to x by hand before either evaluation uses them.
    problem.count = x.size();
    problem.active = std::vector<ov::ADReal>(problem.count);
    std::vector<double> gradient(x.size());
    const double value = ov::evaluateObjectiveGradient(problem, x.data(), gradient.data());
    // The gradient call must return the same objective value as the plain evaluation.
    EXPECT_DOUBLE_EQ(value, ov::evaluateObjective(problem, x.data())) << what;

    double largest = 0;
    for (double g : gradient) largest = std::max(largest, std::fabs(g));
    // A zero gradient would make the relative tolerance zero and prove nothing, so at least one
    // component must be non-zero.
    ASSERT_GT(largest, 0) << what;
    std::vector<double> probe = x;
    for (size_t i = 0; i < x.size(); ++i) {
      // The step scales with the variable: 1e-6 for values up to 1 in size, and 1e-6·|x| beyond
      // that, e.g. h = 2e-4 at x = 200.
      const double h = 1e-6 * std::max(1.0, std::fabs(x[i]));
      probe[i] = x[i] + h;
      const double up = ov::evaluateObjective(problem, probe.data());
      probe[i] = x[i] - h;
      const double down = ov::evaluateObjective(problem, probe.data());
      // Restoring the value before the next variable makes each difference move one coordinate
      // only.
      probe[i] = x[i];
      const double difference = (up - down) / (2 * h);
      // Agreement is judged against 1e-5 of the largest gradient component, not each component's
      // own size.
      EXPECT_LE(std::fabs(gradient[i] - difference), 1e-5 * largest)
          << what << ": variable " << i << " gradient " << gradient[i] << " differences " << difference;
    }
  }

  void compareAtRandomPoints(const std::string& what) {
    std::map<OVMesh*, OVMesh*> partner;
    const std::vector<double> x0 = core.setupConstraintVariables(partner);
    ASSERT_FALSE(x0.empty());
    // A fixed seed gives the same three points and multipliers on every run.
    std::mt19937 random(17);
    std::uniform_real_distribution<double> offset(-0.05, 0.05), multiplier(-2, 2);
    for (int point = 0; point < 3; ++point) {
      std::vector<double> x = x0;
      for (double& v : x) v += offset(random);
      // The penalties are 10, 310 and 610, with a fresh multiplier in [-2, 2] for each constraint
      // at every point.
      core.penaltyMu = 10 + 300 * point;
      core.multipliers.clear();
      for (size_t j = 0; j < core.constraints.size(); ++j) core.multipliers.push_back(multiplier(random));
      compareAt(x, what + " at point " + std::to_string(point));
    }
  }

  FakeViewport* view = new FakeViewport();
  ov::Orvane core{view};
  OVMesh* mesh[3];
};

class GradientOfEachType : public ObjectiveGradient, public ::testing::WithParamInterface<int> {};

TEST_P(GradientOfEachType, AgreesWithCentralDifferences) {
  // Each type is checked alone, relating the first two cylinders.
  core.addConstraint(GetParam(), {mesh[0], mesh[1]});
  compareAtRandomPoints("type " + std::to_string(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Types, GradientOfEachType,
                         ::testing::Values(Parallelism, Orthogonality, ColinearAxisEndpoints, OverlappingAxisEndpoints,
                                           CoplanarAxisEndpoints, CoplanarAxes));

TEST_F(ObjectiveGradient, OfAMixOfRecordsAgreesWithCentralDifferences) {
  core.addConstraint(Parallelism, {mesh[0], mesh[1]});
  core.addConstraint(Orthogonality, {mesh[1], mesh[2]});
  core.addConstraint(OverlappingAxisEndpoints, {mesh[0], mesh[2]});
  core.addConstraint(CoplanarAxes, {mesh[2], mesh[0]});
  core.addConstraint(ColinearAxisEndpoints, {mesh[1], mesh[0]});
  core.addConstraint(CoplanarAxisEndpoints, {mesh[2], mesh[1]});
  // The 0.7 weight is part of what the gradient must match.
  core.constraintWeight = 0.7;
  compareAtRandomPoints("mix");
}

// The depth parameters enter only through the data term, the targets being theirs.
TEST_F(ObjectiveGradient, OfTheDataTermAloneAgreesWithCentralDifferences) {
  core.rootChoice = true;
  OVMesh* otherRoot = sweepCylinder(core, {700, 500}, 100, 30, 150);
  ASSERT_NE(otherRoot, nullptr);
  // Each record relates a root to itself.
  core.addConstraint(Parallelism, {mesh[0], mesh[0]});
  core.addConstraint(Parallelism, {otherRoot, otherRoot});
  core.constraintWeight = 1;
  compareAtRandomPoints("data term");
}

// --- Inner minimisation -------------------------------------------------------------------------

TEST_F(ObjectiveGradient, MinimisationReportsItsIterationsAndLeavesTheLastPointEvaluated) {
  core.addConstraint(Orthogonality, {mesh[0], mesh[2]});
  std::map<OVMesh*, OVMesh*> partner;
  std::vector<double> x = core.setupConstraintVariables(partner);
  core.penaltyMu = 10;
  // One multiplier for the one constraint.
  core.multipliers = {0};
  ov::ConstraintProblem problem(&core, &x);
  // The starting objective, through ADReal copies of x, is kept to compare with the final point.
  std::vector<ov::ADReal> start(x.begin(), x.end());
  const double before = core.objectiveValue(start).val();

  CaptureStdout();
  const bool found = ov::minimizeBfgs(problem);
  const std::string out = GetCapturedStdout();
  EXPECT_TRUE(found);
  ASSERT_EQ(problem.count, x.size());
  int iterations = -1;
  // sscanf pulls out the iteration count, then the whole output is compared so that it must be
  // exactly this one line.
  ASSERT_EQ(std::sscanf(out.c_str(), "Minimum found after %d iterations\n", &iterations), 1) << out;
  EXPECT_GE(iterations, 1);
  EXPECT_EQ(out, "Minimum found after " + std::to_string(iterations) + " iterations\n");

  std::vector<double> last(problem.count);
  // problem.active holds the last point the minimiser evaluated; it must differ from the start and
  // lower the objective.
  for (size_t k = 0; k < problem.count; ++k) last[k] = problem.active[k].val();
  EXPECT_NE(last, x);
  std::vector<ov::ADReal> end(last.begin(), last.end());
  EXPECT_LT(core.objectiveValue(end).val(), before);
}

TEST_F(ObjectiveGradient, MinimisationThatCannotStartReportsGslsReason) {
  core.addConstraint(Orthogonality, {mesh[0], mesh[2]});
  std::map<OVMesh*, OVMesh*> partner;
  std::vector<double> x = core.setupConstraintVariables(partner);
  // A NaN start value keeps the minimiser from starting, and its failure line must still follow
  // the report form.
  x[1] = std::numeric_limits<double>::quiet_NaN();
  core.multipliers = {0};
  ov::ConstraintProblem problem(&core, &x);
  CaptureStdout();
  const bool found = ov::minimizeBfgs(problem);
  const std::string out = GetCapturedStdout();
  EXPECT_FALSE(found);
  // rfind at position 0 checks that the output begins with the prefix.
  EXPECT_EQ(out.rfind("Minimizer failed after ", 0), 0u) << out;
  EXPECT_NE(out.find(" iterations: "), std::string::npos) << out;
  EXPECT_EQ(out.back(), '\n');
}

}  // namespace
