/*
 * Fits a cubic polynomial in pixel position to one channel by weighted least squares. addSample
 * accumulates the normal matrix and right-hand side, solve inverts a symmetric copy of that matrix
 * with invert10x10 and multiplies the inverse by rhs, and evaluate sums coefficients times
 * monomials. Every sample must be added before solve, since solve reads the sums once and evaluate
 * reads only the stored coefficients.
 */
#include "CubicColorModel.h"

#include <cmath>
#include <utility>

bool invert10x10(const Matrix10& m, Matrix10& inverse) {
  Matrix10 a = m;
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 10; ++c) inverse[r][c] = r == c ? 1.0 : 0.0;

  for (int k = 0; k < 10; ++k) {
    int pivot = k;
    for (int r = k + 1; r < 10; ++r)
      if (std::abs(a[r][k]) > std::abs(a[pivot][k])) pivot = r;
    // The same row swap and row operations go to both matrices, so once a becomes the identity,
    // inverse holds m's inverse.
    std::swap(a[pivot], a[k]);
    std::swap(inverse[pivot], inverse[k]);
    const double p = a[k][k];
    if (std::abs(p) < 0.1) return false;
    for (int c = 0; c < 10; ++c) {
      a[k][c] /= p;
      inverse[k][c] /= p;
    }
    // Gauss-Jordan clears column k above the pivot as well as below, so no back substitution is
    // needed.
    for (int r = 0; r < 10; ++r) {
      if (r == k) continue;
      const double factor = a[r][k];
      if (factor == 0) continue;
      for (int c = 0; c < 10; ++c) {
        a[r][c] -= factor * a[k][c];
        inverse[r][c] -= factor * inverse[k][c];
      }
    }
  }
  return true;
}

std::array<double, 10> CubicColorModel::monomials(double x, double y) {
  return {1.0, x, y, x * x, x * y, y * y, x * x * x, x * x * y, x * y * y, y * y * y};
}

void CubicColorModel::addSample(double x, double y, double v, double w) {
  const std::array<double, 10> m = monomials(x, y);
  for (int r = 0; r < 10; ++r) {
    const double wr = w * m[r];
    for (int c = 0; c < 10; ++c) normal[r][c] += wr * m[c];
    rhs[r] += wr * v;
  }
  count += 1;
  sum += v;
}

bool CubicColorModel::solve() {
  Matrix10 symmetric = normal;
  // The upper triangle is copied over the lower, so the matrix inverted is exactly symmetric.
  for (int r = 1; r < 10; ++r)
    for (int c = 0; c < r; ++c) symmetric[r][c] = symmetric[c][r];

  Matrix10 inverse;
  if (!invert10x10(symmetric, inverse)) {
    coefficients.fill(0.0);
    // Values 10, 20 and 30 give count 3 and sum 60, so every later evaluate returns 20.
    if (count != 0) coefficients[0] = sum / count;
    return false;
  }
  for (int r = 0; r < 10; ++r) {
    double c = 0;
    for (int k = 0; k < 10; ++k) c += inverse[r][k] * rhs[k];
    coefficients[r] = c;
  }
  return true;
}

double CubicColorModel::evaluate(double x, double y) const {
  const std::array<double, 10> m = monomials(x, y);
  double value = 0;
  for (int k = 0; k < 10; ++k) value += coefficients[k] * m[k];
  return value;
}
