#pragma once

#include <array>

// A 10 x 10 matrix of doubles, stored by rows.
using Matrix10 = std::array<std::array<double, 10>, 10>;

// Inverts m by Gauss-Jordan elimination with partial pivoting (the first entry of largest
// magnitude on ties). Fails, leaving inverse unspecified, when a pivot's magnitude is below 0.1:
// the threshold is absolute, so a matrix of small entries counts as singular too.
bool invert10x10(const Matrix10& m, Matrix10& inverse);

// A cubic polynomial of the pixel position fitted to one colour channel by weighted least squares:
// value(x, y) = c0 + c1 x + c2 y + c3 x^2 + c4 x y + c5 y^2 + c6 x^3 + c7 x^2 y + c8 x y^2 + c9 y^3.
// x and y are the pixel's column and row as they are, without scaling or centring.
class CubicColorModel {
public:
  // The monomials (1, x, y, x^2, x y, y^2, x^3, x^2 y, x y^2, y^3) at (x, y).
  static std::array<double, 10> monomials(double x, double y);

  // Adds w m m^T to the normal matrix and w v m to the right-hand side; the count and the plain
  // (unweighted) sum of values grow by one sample.
  void addSample(double x, double y, double v, double w);

  // Solves the normal equations. When the matrix counts as singular (see invert10x10) the model
  // becomes the constant mean of every value added, or zero without samples, and the result is
  // false.
  bool solve();

  double evaluate(double x, double y) const;

  Matrix10 normal{};
  std::array<double, 10> rhs{};
  double count = 0;
  double sum = 0;
  std::array<double, 10> coefficients{};
};
