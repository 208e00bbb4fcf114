/*
 * Checks the 3 x 3 rotation helpers and rigid frames on cases whose results can be worked out by
 * hand: turns about an axis given a cosine and sine, rotation matrices built from an axis,
 * orthonormalization, matrix products, the rotation taking one direction onto another, and
 * composing frames.
 */
#include "Matrix33.h"
#include "RigidFrame.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Vec3d = OpenMesh::Vec3d;

void expectNear(const Vec3d& a, const Vec3d& b, double tolerance = 1e-12) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "component " << i;
}

// A proper rotation: columns orthonormal to 1e-12 and a triple product of +1, which rules out
// reflections.
bool isRotation(const Matrix33& r) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (std::fabs(OpenMesh::dot(r.column(i), r.column(j)) - (i == j ? 1.0 : 0.0)) > 1e-12) return false;
  return std::fabs(OpenMesh::dot(OpenMesh::cross(r.column(0), r.column(1)), r.column(2)) - 1.0) < 1e-12;
}

TEST(Matrix33, RotateAboutAxisTurnsAQuarter) {
  // A quarter turn about z takes x to y; the axis need not be unit length.
  expectNear(rotateAboutAxis({0, 0, 3}, 0, 1, {1, 0, 0}), {0, 1, 0});
  // The component along the axis is kept.
  expectNear(rotateAboutAxis({0, 0, 1}, 0, 1, {1, 0, 2}), {0, 1, 2});
}

TEST(Matrix33, RotationFromAxisHasTheTurnedAxesAsColumns) {
  // Cosine 0 and sine 1 make a quarter turn about x: y goes to z and z to -y.
  const Matrix33 r = rotationFromAxis({1, 0, 0}, 0, 1);
  expectNear(r.column(1), {0, 0, 1});
  expectNear(r.column(2), {0, -1, 0});
  expectNear(r * Vec3d(0, 1, 0), {0, 0, 1});
}

TEST(Matrix33, OrthonormalizeKeepsTheFirstColumnsDirectionAndIgnoresTheThird) {
  Matrix33 m;
  m.setColumn(0, {2, 0, 0});
  m.setColumn(1, {1, 3, 0});
  m.setColumn(2, {7, 7, 7});
  // (2, 0, 0) is normalised to x, (1, 3, 0) loses its part along x and becomes y, and the third
  // column comes out as z whatever it held.
  orthonormalize(m);
  expectNear(m.column(0), {1, 0, 0});
  expectNear(m.column(1), {0, 1, 0});
  expectNear(m.column(2), {0, 0, 1});
}

TEST(Matrix33, MultiplyIsTheMatrixProduct) {
  const Matrix33 a = rotationFromAxis({0, 0, 1}, 0, 1);
  const Matrix33 b = rotationFromAxis({1, 0, 0}, 0, 1);
  const Vec3d v(0.3, -1.2, 2.5);
  expectNear(multiplyMatrix33(a, b) * v, a * (b * v));
}

TEST(Matrix33, RotationBetweenTurnsOneDirectionOntoTheOther) {
  struct Case {
    Vec3d from, to;
  };
  // The opposite pairs give a zero cross product, so no turning axis follows from the two
  // directions alone; each must still yield a proper rotation.
  const Case cases[] = {
      {{1, 0, 0}, {0, 1, 0}},                             // quarter turn
      {{1, 0, 0}, {1, 0, 0}},                             // same direction
      // The same direction, whose cosine with itself rounds to just below 1.
      {Vec3d(64, 98, 58).normalized(), Vec3d(64, 98, 58).normalized()},
      {{1, 0, 0}, {-1, 0, 0}},                            // exactly opposite
      {{0, 0, 1}, {0, 0, -1}},                            // opposite, along z
      {Vec3d(1, 1, 1).normalized(), -Vec3d(1, 1, 1).normalized()},  // opposite, skew
      {Vec3d(1, 2, 3).normalized(), Vec3d(-3, 0.5, 1).normalized()},
  };
  for (const Case& c : cases) {
    const Matrix33 r = rotationBetween(c.from, c.to);
    EXPECT_TRUE(isRotation(r)) << c.from << " -> " << c.to;
    expectNear(r * c.from, c.to);
  }
}

TEST(RigidFrame, ComposeAppliesTheSecondFrameFirst) {
  RigidFrame a, b;
  a.rotation = rotationFromAxis({0, 0, 1}, 0, 1);
  a.translation = {1, 0, 0};
  b.translation = {0, 0, 2};
  // composeFrames(a, b) applies b's rotation and translation first, then a's.
  const RigidFrame ab = composeFrames(a, b);
  const Vec3d p(1, 0, 0);
  expectNear(ab.rotation * p + ab.translation, a.rotation * (b.rotation * p + b.translation) + a.translation);
  const RigidFrame id = identityFrame();
  expectNear(id.rotation * p + id.translation, p);
}

}  // namespace
