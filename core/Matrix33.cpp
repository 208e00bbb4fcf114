/*
 * Builds and combines 3x3 rotations: the identity, a frame made orthonormal again, a turn about an
 * axis given by its cosine and sine, and the shortest turn between two unit vectors, which picks a
 * perpendicular axis when they are exactly opposite.
 */
#include "Matrix33.h"

#include <algorithm>
#include <cmath>

Matrix33 unitAxes() {
  Matrix33 r;
  r(0, 0) = r(1, 1) = r(2, 2) = 1.0;
  return r;
}

// Column 0 keeps its direction and column 1 only fixes the plane; z = x × y and then y = z × x
// give a right-handed frame.
void orthonormalize(Matrix33& m) {
  const OpenMesh::Vec3d x = m.column(0).normalized();
  const OpenMesh::Vec3d z = OpenMesh::cross(x, m.column(1).normalized()).normalized();
  const OpenMesh::Vec3d y = OpenMesh::cross(z, x).normalized();
  m.setColumn(0, x);
  m.setColumn(1, y);
  m.setColumn(2, z);
}

// The part of v along the axis stays, and the part across it turns towards u × it; for example u =
// z, v = x, c = 0, s = 1 gives the y axis.
OpenMesh::Vec3d rotateAboutAxis(const OpenMesh::Vec3d& n, double c, double s, const OpenMesh::Vec3d& v) {
  const OpenMesh::Vec3d u = n / n.norm();
  const OpenMesh::Vec3d parallel = OpenMesh::dot(u, v) * u;
  const OpenMesh::Vec3d perpendicular = v - parallel;
  return parallel + c * perpendicular + s * OpenMesh::cross(u, perpendicular);
}

Matrix33 rotationFromAxis(const OpenMesh::Vec3d& n, double c, double s) {
  Matrix33 r;
  r.setColumn(0, rotateAboutAxis(n, c, s, {1, 0, 0}));
  r.setColumn(1, rotateAboutAxis(n, c, s, {0, 1, 0}));
  r.setColumn(2, rotateAboutAxis(n, c, s, {0, 0, 1}));
  return r;
}

Matrix33 multiplyMatrix33(const Matrix33& a, const Matrix33& b) {
  Matrix33 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r(i, j) = a(i, 0) * b(0, j) + a(i, 1) * b(1, j) + a(i, 2) * b(2, j);
  return r;
}

Matrix33 rotationBetween(const OpenMesh::Vec3d& from, const OpenMesh::Vec3d& to) {
  // Rounding can take the cosine of unit vectors slightly outside [-1, 1].
  const double c = std::max(-1.0, OpenMesh::dot(from, to));
  if (c >= 1) return unitAxes();
  OpenMesh::Vec3d axis = OpenMesh::cross(from, to);
  // The same direction whose cosine rounded below 1: no turn.
  if (axis.sqrnorm() == 0 && c > 0) return unitAxes();
  if (axis.sqrnorm() == 0) {
    // Exactly opposite: any axis perpendicular to from gives a half turn. Cross from with the
    // coordinate axis it is least aligned with.
    const OpenMesh::Vec3d a(std::fabs(from[0]), std::fabs(from[1]), std::fabs(from[2]));
    // For example, from = (0.9, 0.1, 0.4) is crossed with the y axis.
    const OpenMesh::Vec3d e = a[0] <= a[1] && a[0] <= a[2] ? OpenMesh::Vec3d(1, 0, 0)
                              : a[1] <= a[2]               ? OpenMesh::Vec3d(0, 1, 0)
                                                           : OpenMesh::Vec3d(0, 0, 1);
    axis = OpenMesh::cross(from, e);
    return rotationFromAxis(axis, -1, 0);
  }
  // The axis from × to sets the sense, so the nonnegative sine turns from towards to.
  return rotationFromAxis(axis, c, std::sqrt(1 - c * c));
}
