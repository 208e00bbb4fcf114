/*
 * Tests for CubicColorModel, which sums weighted samples into a 10 x 10 normal matrix and
 * right-hand side over the cubic monomials of (x, y) and solves them for ten coefficients. When
 * the fit cannot be solved, the tests expect solve to return false, coefficients[0] to hold the
 * unweighted mean of the sample values, and every other coefficient to be zero. They also check
 * invert10x10, which uses row swaps and rejects any pivot below 0.1 in magnitude.
 */
#include "CubicColorModel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One addSample call: position, value and weight.
struct Sample {
  double x, y, v, w;
};

// A sample set whose fit must come out as a constant, and the result solve must return for it.
struct FewSamples {
  const char* name;
  std::vector<Sample> samples;
  bool solved;
  double constant;  // the expected c0; every other coefficient is 0
};

class FitOfFewSamples : public ::testing::TestWithParam<FewSamples> {};

// Even when solve fails, evaluate must return the constant at any point, here at (7, 9).
TEST_P(FitOfFewSamples, FallsBackToThePlainMean) {
  const FewSamples& c = GetParam();
  CubicColorModel model;
  for (const Sample& s : c.samples) model.addSample(s.x, s.y, s.v, s.w);
  EXPECT_EQ(model.solve(), c.solved);
  EXPECT_DOUBLE_EQ(model.coefficients[0], c.constant);
  for (int k = 1; k < 10; ++k) EXPECT_EQ(model.coefficients[k], 0.0) << k;
  EXPECT_DOUBLE_EQ(model.evaluate(7, 9), c.constant);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitOfFewSamples,
    ::testing::Values(FewSamples{"NoSample", {}, false, 0.0},
                      FewSamples{"OneSample", {{3, 4, 0.6, 1.0}}, false, 0.6},
                      // The mean is not weighted: a hole sample of weight 0.01 counts fully.
                      FewSamples{"UnweightedMean", {{3, 4, 0.2, 1.0}, {5, 4, 0.8, 0.01}}, false, 0.5},
                      // Three rows cannot tell y^3 from 3y^2 - 2y: singular even with many samples.
                      FewSamples{"ThreeRows",
                                 {{0, 0, 0.1, 1}, {1, 0, 0.1, 1}, {2, 0, 0.1, 1}, {3, 0, 0.1, 1},
                                  {0, 1, 0.4, 1}, {1, 1, 0.4, 1}, {2, 1, 0.4, 1}, {3, 1, 0.4, 1},
                                  {0, 2, 0.7, 1}, {1, 2, 0.7, 1}, {2, 2, 0.7, 1}, {3, 2, 0.7, 1}},
                                 false, 0.4}),
    [](const ::testing::TestParamInfo<FewSamples>& info) { return std::string(info.param.name); });

TEST(CubicColorModel, AddSampleAccumulatesBothTrianglesOfTheNormalMatrix) {
  CubicColorModel model;
  // Each normal entry is w m_i m_j and each rhs entry is w v m_i, so normal[9][6] = 2 * 27 * 8 and
  // rhs[9] = 2 * 0.5 * 27; count and sum ignore the weight.
  model.addSample(2, 3, 0.5, 2.0);
  // m = (1, 2, 3, 4, 6, 9, 8, 12, 18, 27).
  EXPECT_DOUBLE_EQ(model.normal[1][2], 12.0);  // w x y
  EXPECT_DOUBLE_EQ(model.normal[2][1], 12.0);
  EXPECT_DOUBLE_EQ(model.normal[9][6], 2.0 * 27 * 8);
  EXPECT_DOUBLE_EQ(model.rhs[9], 2.0 * 0.5 * 27);
  EXPECT_EQ(model.count, 1.0);
  EXPECT_EQ(model.sum, 0.5);
}

TEST(CubicColorModel, RecoversACubicSampledOnAGrid) {
  // Coefficients in the order 1, x, y, x^2, xy, y^2, x^3, x^2y, xy^2, y^3, as in truth.
  const double c[10] = {0.3, 0.01, -0.02, 1e-3, -2e-3, 5e-4, 1e-5, -2e-5, 3e-5, -1e-5};
  const auto truth = [&](double x, double y) {
    return c[0] + c[1] * x + c[2] * y + c[3] * x * x + c[4] * x * y + c[5] * y * y + c[6] * x * x * x +
           c[7] * x * x * y + c[8] * x * y * y + c[9] * y * y * y;
  };
  CubicColorModel model;
  // A 12 x 12 grid gives a full-rank system; evaluating at y = 20 checks the fit outside the
  // sampled grid.
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) model.addSample(x, y, truth(x, y), 1.0);
  ASSERT_TRUE(model.solve());
  for (int k = 0; k < 10; ++k) EXPECT_NEAR(model.coefficients[k], c[k], 1e-9) << k;
  EXPECT_NEAR(model.evaluate(5.5, 20), truth(5.5, 20), 1e-9);
}

Matrix10 identity(double scale = 1.0) {
  Matrix10 m{};
  for (int k = 0; k < 10; ++k) m[k][k] = scale;
  return m;
}

// Plain triple-loop product, used to check that m times its inverse is the identity.
Matrix10 product(const Matrix10& a, const Matrix10& b) {
  Matrix10 p{};
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 10; ++c)
      for (int k = 0; k < 10; ++k) p[r][c] += a[r][k] * b[k][c];
  return p;
}

TEST(Invert10x10, InvertsWithRowSwaps) {
  // A cyclic permutation with a perturbation: every column's pivot lies below the diagonal.
  Matrix10 m{};
  // The diagonal of 0.05 alone would fail the 0.1 pivot bound, so inversion succeeds only if rows
  // are swapped.
  for (int r = 0; r < 10; ++r) {
    m[r][(r + 1) % 10] = 2.0 + r;
    m[r][r] = 0.05;
  }
  Matrix10 inverse;
  ASSERT_TRUE(invert10x10(m, inverse));
  const Matrix10 p = product(m, inverse);
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 10; ++c) EXPECT_NEAR(p[r][c], r == c ? 1.0 : 0.0, 1e-12) << r << "," << c;
}

TEST(Invert10x10, APivotBelowATenthIsSingular) {
  struct Case {
    double diagonal;
    bool invertible;
  };
  // The bound is on the magnitude, so 0.1 and -0.1 both pass while 0.0999 fails.
  for (const Case& c : {Case{0.1, true}, Case{0.0999, false}, Case{-0.1, true}, Case{1e-3, false}}) {
    Matrix10 m = identity();
    m[4][4] = c.diagonal;
    Matrix10 inverse;
    ASSERT_EQ(invert10x10(m, inverse), c.invertible) << c.diagonal;
    if (c.invertible) {
      EXPECT_DOUBLE_EQ(inverse[4][4], 1.0 / c.diagonal);
    }
  }
  // The bound is absolute: a well-conditioned matrix of small entries counts as singular.
  Matrix10 inverse;
  EXPECT_FALSE(invert10x10(identity(0.05), inverse));
}

}  // namespace
