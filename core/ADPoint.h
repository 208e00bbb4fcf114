#pragma once

#include "ADRecording.h"

#include <OpenMesh/Core/Geometry/VectorT.hh>

namespace ov {

// A point or vector of three differentiable coordinates. Vectors are never normalised here.
struct ADPoint {
  ADReal x, y, z;
};

inline ADPoint operator+(const ADPoint& a, const ADPoint& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline ADPoint operator-(const ADPoint& a, const ADPoint& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline ADPoint operator-(const ADPoint& a, const OpenMesh::Vec3d& b) { return {a.x - b[0], a.y - b[1], a.z - b[2]}; }
inline ADPoint operator*(const ADPoint& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline ADReal dot(const ADPoint& a, const ADPoint& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline ADPoint cross(const ADPoint& a, const ADPoint& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline ADReal sqrnorm(const ADPoint& a) { return dot(a, a); }

// origin + t direction, with a plain origin and direction.
inline ADPoint along(const OpenMesh::Vec3d& origin, const ADReal& t, const OpenMesh::Vec3d& direction) {
  return {origin[0] + t * direction[0], origin[1] + t * direction[1], origin[2] + t * direction[2]};
}

inline OpenMesh::Vec3d valueOf(const ADPoint& a) { return {a.x.val(), a.y.val(), a.z.val()}; }

}  // namespace ov
