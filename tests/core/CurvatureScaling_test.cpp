#include "CurvatureScaling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using ov::CurvatureScaling;
using ov::ScalingBlock;
using Matrix = std::vector<std::vector<double>>;

// The objective 1/2 x^T H x + b.x, whose gradient is H x + b; counts the gradients asked for.
struct Quadratic {
  Matrix H;
  std::vector<double> b;
  int gradients = 0;

  CurvatureScaling::Gradient gradient() {
    return [this](const double* x, double* g) {
      ++gradients;
      for (size_t i = 0; i < H.size(); ++i) {
        g[i] = b[i];
        for (size_t j = 0; j < H.size(); ++j) g[i] += H[i][j] * x[j];
      }
    };
  }
};

// S, column j being the move of x for a unit step of y_j.
Matrix scaleOf(const CurvatureScaling& scaling, size_t n) {
  std::vector<double> y(n, 0.0), x0(n), x(n);
  scaling.variablesAt(y.data(), x0.data());
  Matrix s(n, std::vector<double>(n));
  for (size_t j = 0; j < n; ++j) {
    y[j] = 1;
    scaling.variablesAt(y.data(), x.data());
    y[j] = 0;
    for (size_t i = 0; i < n; ++i) s[i][j] = x[i] - x0[i];
  }
  return s;
}

// The part of a matrix over the variables [start, start + size).
Matrix blockOf(const Matrix& m, size_t start, size_t size) {
  Matrix b(size, std::vector<double>(size));
  for (size_t i = 0; i < size; ++i)
    for (size_t j = 0; j < size; ++j) b[i][j] = m[start + i][start + j];
  return b;
}

Matrix product(const Matrix& a, const Matrix& b) {
  Matrix c(a.size(), std::vector<double>(b[0].size(), 0.0));
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t k = 0; k < b.size(); ++k)
      for (size_t j = 0; j < b[0].size(); ++j) c[i][j] += a[i][k] * b[k][j];
  return c;
}

void expectNear(const Matrix& actual, const Matrix& expected, double tolerance, const std::string& what) {
  for (size_t i = 0; i < expected.size(); ++i)
    for (size_t j = 0; j < expected.size(); ++j)
      EXPECT_NEAR(actual[i][j], expected[i][j], tolerance) << what << " (" << i << ", " << j << ")";
}

Matrix identity(size_t n) {
  Matrix m(n, std::vector<double>(n, 0.0));
  for (size_t i = 0; i < n; ++i) m[i][i] = 1;
  return m;
}

// Three blocks of three: A and C share colour 0, B has colour 1. B is coupled to both A and C,
// A and C to nothing else, as the colours require.
Quadratic threeCoupledBlocks() {
  Quadratic q;
  q.H = {{4, 1, 0, 0.4, 0.2, 0, 0, 0, 0},        {1, 3, 0.5, 0, -0.3, 0.1, 0, 0, 0},
         {0, 0.5, 2, 0.2, 0, 0.6, 0, 0, 0},      {0.4, 0, 0.2, 9, 0, 2, 0.5, 0, 0.1},
         {0.2, -0.3, 0, 0, 5, 1, 0, -0.4, 0},    {0, 0.1, 0.6, 2, 1, 6, 0.3, 0, 0.2},
         {0, 0, 0, 0.5, 0, 0.3, 2, 0.3, 0},      {0, 0, 0, 0, -0.4, 0, 0.3, 7, 0},
         {0, 0, 0, 0.1, 0, 0.2, 0, 0, 1.5}};
  q.b = {0.3, -1, 2, 0.5, 0, -0.7, 1.1, 0.2, -0.4};
  return q;
}

const std::vector<ScalingBlock> kThreeBlocks = {
    {0, 3, 0, 1e-4, 1e-3}, {3, 3, 1, 1e-4, 1e-3}, {6, 3, 0, 1e-4, 1e-3}};

// S_b H_bb S_b = I on every block: in y the objective curves alike in every direction. The blocks
// of one colour are stepped together (1 + 3 x 2 gradients) without the coupling to B mixing into
// their columns.
TEST(CurvatureScaling, MakesEveryBlocksCurvatureTheIdentityFromOneGradientPerColourAndVariable) {
  Quadratic q = threeCoupledBlocks();
  CurvatureScaling scaling(9, kThreeBlocks);
  const std::vector<double> at = {0.5, -1, 2, 0.1, 0.3, -0.2, 1, 1.5, -0.5};
  scaling.refresh(at, q.gradient());
  EXPECT_EQ(q.gradients, 7);

  const Matrix s = scaleOf(scaling, 9);
  for (const ScalingBlock& block : kThreeBlocks) {
    const Matrix sb = blockOf(s, block.start, block.size);
    const std::string what = "block at " + std::to_string(block.start);
    expectNear(product(product(sb, blockOf(q.H, block.start, block.size)), sb), identity(3), 1e-6, what);
    // S is symmetric and moves no variable of another block.
    for (size_t i = 0; i < 9; ++i)
      for (size_t j = block.start; j < block.start + block.size; ++j) {
        EXPECT_NEAR(s[i][j], s[j][i], 1e-12) << what;
        if (i < block.start || i >= block.start + block.size) {
          EXPECT_EQ(s[i][j], 0) << what;
        }
      }
  }
  // The origin is the point the curvature was taken at.
  std::vector<double> y(9, 0.0), x(9);
  scaling.variablesAt(y.data(), x.data());
  EXPECT_EQ(x, at);
}

// H = Q diag(-4, 0, 9) Q^T with least curvature 1 gives S = Q diag(1/2, 1, 1/3) Q^T: a direction of
// negative curvature is scaled by its magnitude, a flat one as if it had the least curvature.
TEST(CurvatureScaling, TakesNegativeCurvatureByItsMagnitudeAndFlatDirectionsAtTheLeastCurvature) {
  const Matrix Q = {{2 / 3.0, -2 / 3.0, 1 / 3.0}, {1 / 3.0, 2 / 3.0, 2 / 3.0}, {2 / 3.0, 1 / 3.0, -2 / 3.0}};
  const auto conjugate = [&Q](const std::vector<double>& diagonal) {
    Matrix m(3, std::vector<double>(3, 0.0));
    for (size_t i = 0; i < 3; ++i)
      for (size_t j = 0; j < 3; ++j)
        for (size_t k = 0; k < 3; ++k) m[i][j] += Q[i][k] * diagonal[k] * Q[j][k];
    return m;
  };
  Quadratic q;
  q.H = conjugate({-4, 0, 9});
  q.b = {1, 2, 3};
  CurvatureScaling scaling(3, {{0, 3, 0, 1e-4, 1}});
  scaling.refresh({0.2, -0.1, 0.4}, q.gradient());
  expectNear(scaleOf(scaling, 3), conjugate({0.5, 1, 1 / 3.0}), 1e-6, "S");
}

// What the minimiser sees: f(origin + S y), whose gradient with respect to y is S g. Variables in
// no block keep a unit scale.
TEST(CurvatureScaling, ScaledGradientIsTheGradientOfTheObjectiveInScaledVariables) {
  const auto f = [](const std::vector<double>& x) {
    return std::cos(x[0]) * x[3] + std::exp(0.3 * x[1] * x[4]) + x[2] * x[2] * x[5] + x[0] * x[6] + std::sin(x[7]);
  };
  const CurvatureScaling::Gradient gradient = [&f](const double* x, double* g) {
    std::vector<double> p(x, x + 8);
    for (size_t i = 0; i < 8; ++i) {
      const double h = 1e-6;
      p[i] = x[i] + h;
      const double up = f(p);
      p[i] = x[i] - h;
      g[i] = (up - f(p)) / (2 * h);
      p[i] = x[i];
    }
  };
  CurvatureScaling scaling(8, {{0, 3, 0, 1e-4, 0.5}, {3, 3, 1, 1e-4, 0.5}});
  scaling.refresh({0.4, 1, -0.5, 2, 0.7, 1.2, -1, 0.3}, gradient);

  std::mt19937 random(3);
  std::uniform_real_distribution<double> offset(-0.3, 0.3);
  std::vector<double> y(8), x(8), g(8), scaled(8);
  for (double& v : y) v = offset(random);
  scaling.variablesAt(y.data(), x.data());
  gradient(x.data(), g.data());
  scaling.scaledGradient(g.data(), scaled.data());
  for (size_t j = 0; j < 8; ++j) {
    const double h = 1e-5;
    std::vector<double> yp = y, ym = y, xp(8), xm(8);
    yp[j] += h;
    ym[j] -= h;
    scaling.variablesAt(yp.data(), xp.data());
    scaling.variablesAt(ym.data(), xm.data());
    EXPECT_NEAR(scaled[j], (f(xp) - f(xm)) / (2 * h), 1e-6) << "variable " << j;
  }
  const Matrix s = scaleOf(scaling, 8);
  EXPECT_EQ(s[6][6], 1);
  EXPECT_EQ(s[7][7], 1);
  EXPECT_NE(s[0][0], 1);
}

// A block whose curvature cannot be taken keeps a unit scale; the others are still scaled.
TEST(CurvatureScaling, ABlockWithoutAUsableCurvatureKeepsAUnitScale) {
  const struct {
    const char* what;
    double curvatureOfB;  // scales the second block's part of the objective
    double leastOfB;
  } cases[] = {{"not finite", std::numeric_limits<double>::quiet_NaN(), 1e-3}, {"no least curvature", 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Quadratic q = threeCoupledBlocks();
    for (size_t i = 3; i < 6; ++i)
      for (size_t j = 3; j < 6; ++j) q.H[i][j] *= c.curvatureOfB;
    std::vector<ScalingBlock> blocks = kThreeBlocks;
    blocks[1].leastCurvature = c.leastOfB;
    CurvatureScaling scaling(9, blocks);
    scaling.refresh({0.5, -1, 2, 0.1, 0.3, -0.2, 1, 1.5, -0.5}, q.gradient());
    const Matrix s = scaleOf(scaling, 9);
    expectNear(blockOf(s, 3, 3), identity(3), 0, "B");
    expectNear(product(product(blockOf(s, 0, 3), blockOf(q.H, 0, 3)), blockOf(s, 0, 3)), identity(3), 1e-6, "A");
  }
}

}  // namespace
