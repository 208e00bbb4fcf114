#pragma once

#include "Matrix33.h"

// A rotation followed by a translation: p -> rotation p + translation.
struct RigidFrame {
  Matrix33 rotation = unitAxes();
  OpenMesh::Vec3d translation{0, 0, 0};
};

// Identity rotation, zero translation.
RigidFrame identityFrame();

// The frame that applies b first, then a: (a.R b.R, a.R b.t + a.t).
RigidFrame composeFrames(const RigidFrame& a, const RigidFrame& b);
