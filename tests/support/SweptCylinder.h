#pragma once

#include "orvane.h"

#include <cmath>

// Sweeps a straight cylinder through the core's viewport, as the sweep tool does, and commits it.
// Window pixels, y up: the profile's diameter is centred on base, 2 radius long and perpendicular
// to the axis, which leaves base at the given angle (degrees from the window's x axis) and rises by
// height; the second stroke's cursor lies 0.3 radius behind the diameter, so the profile is seen
// slightly from above. The profile's first point lies at the depth parameter depth on its viewing
// ray (the sweep tool's bendZ, 0 by default). Returns the committed mesh, or null when the profile
// had no solution.
inline OVMesh* sweepCylinder(ov::Orvane& core, OpenMesh::Vec2d base, double degrees, double radius, double height,
                             double depth = 0) {
  using Vec2d = OpenMesh::Vec2d;
  core.setPrimitiveType(PrimitiveCylinder)->bendZ = depth;
  const double angle = degrees * 3.14159265358979323846 / 180;
  const Vec2d along(std::cos(angle), std::sin(angle));
  const Vec2d across(along[1], -along[0]);
  core.anchors[1] = base - radius * across;
  core.anchors[3] = base + radius * across;
  const Vec2d behind = base - 0.3 * radius * along;
  core.anchors[0] = core.secondStrokePoint(static_cast<int>(std::lround(behind[0])), static_cast<int>(std::lround(behind[1])));
  core.anchors[2] = core.anchors[0] + height * along;
  core.confirmAnchor(false);
  if (!core.activeMesh->visible) return nullptr;
  core.confirmAnchor(true);
  return core.meshes.back();
}
