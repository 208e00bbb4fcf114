#pragma once

#include "ADReal.h"

#include <OpenMesh/Core/Geometry/VectorT.hh>

#include <array>
#include <cmath>

namespace ov {

// A point or vector of three coordinates of the scalar type Real: double, or ADReal where the
// coordinates are differentiated. Vectors are never normalised here.
template <typename Real>
struct Point3 {
  Real x, y, z;
};

using ADPoint = Point3<ADReal>;
// An axis: its start and its end point.
template <typename Real>
using AxisPoints = std::array<Point3<Real>, 2>;

template <typename Real>
Point3<Real> operator+(const Point3<Real>& a, const Point3<Real>& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
template <typename Real>
Point3<Real> operator-(const Point3<Real>& a, const Point3<Real>& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
template <typename Real>
Real dot(const Point3<Real>& a, const Point3<Real>& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
template <typename Real>
Point3<Real> cross(const Point3<Real>& a, const Point3<Real>& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
template <typename Real>
Real sqrnorm(const Point3<Real>& a) {
  return dot(a, a);
}
template <typename Real>
Real norm(const Point3<Real>& a) {
  using std::sqrt;
  return sqrt(sqrnorm(a));
}

template <typename Real>
OpenMesh::Vec3d valueOf(const Point3<Real>& a) {
  return {valueOf(a.x), valueOf(a.y), valueOf(a.z)};
}

}  // namespace ov
