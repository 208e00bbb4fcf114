/*
 * Builds the identity frame and composes two frames so that b acts before a.
 */
#include "RigidFrame.h"

RigidFrame identityFrame() { return RigidFrame{}; }

RigidFrame composeFrames(const RigidFrame& a, const RigidFrame& b) {
  RigidFrame r;
  r.rotation = multiplyMatrix33(a.rotation, b.rotation);
  r.translation = a.rotation * b.translation + a.translation;
  return r;
}
