#include "orvane.h"

#include "Angles.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace ov {

namespace {

using Vec2d = OpenMesh::Vec2d;
using Vec3d = OpenMesh::Vec3d;


// A ray direction (nearly) perpendicular to the profile edge gives a parameter at infinity.
bool vanishes(double dotProduct, const Vec3d& a, const Vec3d& b) {
  return !(std::fabs(dotProduct) > 1e-9 * a.norm() * b.norm());
}

bool isFinite(const Vec3d& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

Vec2d windowPoint(ViewportInterface* viewport, const Vec3d& world) {
  const Vec3d w = viewport->project(world);
  return {w[0], w[1]};
}

void printNoSolution() { std::cout << "No Solution.\n"; }

void printCommitTrace(const AnchorPoints& a) {
  std::cout << "orvane:387 User confirmed anchor:\n";
  for (int i : {1, 3, 0, 2}) std::cout << a[i][0] << " " << a[i][1] << "\n";
  std::cout << "--->>\n";
}

// Places a sphere from the core's anchors; false (placement untouched) when the first stroke
// has no length, since the diameter then gives neither a size nor a direction.
bool placeSphere(Orvane& core, OVMesh* mesh) {
  const double d = core.viewport->project({0, 0, mesh->bendZ})[2];
  mesh->anchors = core.anchors;
  const auto lift = [&](int i) { return core.viewport->unproject({core.anchors[i][0], core.anchors[i][1], d}); };
  const Vec3d p0 = lift(0), p1 = lift(1), p3 = lift(3);

  const Vec3d diameter = p3 - p1;
  const double first = diameter.norm();
  if (!(first > 0) || !std::isfinite(first)) return false;
  const Vec3d c = (p1 + p3) / 2;
  double second = 2 * (p0 - c).norm();
  const double ratio = second / first;
  if (ratio > 0.9 && ratio < 1.1) second = first;

  const double lx = mesh->bboxMax[0] - mesh->bboxMin[0];
  const double ly = mesh->bboxMax[1] - mesh->bboxMin[1];
  mesh->centre = c;
  mesh->setTransform(c - mesh->centroid, {first / lx, second / ly, second / ly},
                     rotationBetween({1, 0, 0}, diameter / first), true);
  return true;
}

}  // namespace

Vec2d Orvane::secondStrokePoint(int x, int y) const {
  const Vec2d& a1 = anchors[1];
  const Vec2d& a3 = anchors[3];
  const Vec2d g(a1[1] - a3[1], a3[0] - a1[0]);
  const double g2 = g.sqrnorm();
  // Without a first stroke there is no bisector: the cursor stands for itself.
  if (g2 == 0) return Vec2d(x, y);
  const double h = (a3[0] - x) * a1[1] + (x - a1[0]) * a3[1] + (a1[0] - a3[0]) * y;
  return (a1 + a3) / 2 - h * g / g2;
}

void Orvane::solveSphere(OVMesh* mesh) { placeSphere(*this, mesh); }

namespace {

// A solved box or cylinder placement, before it is applied to the mesh: the transform, and the four
// profile points P0..P3 that lie on the anchors' viewing rays.
struct ProfilePlacement {
  Vec3d translation, scale;
  Matrix33 rotation;
  Vec3d points[4];
};

// The profile solve of solveProfile, without touching the mesh beyond its anchors.
bool solvePlacement(Orvane& core, OVMesh* mesh, bool choice, ProfilePlacement& placement) {
  ViewportInterface* viewport = core.viewport;
  const AnchorPoints& anchors = core.anchors;
  const double d0 = viewport->project({0, 0, 0})[2];
  mesh->anchors = anchors;
  Vec3d q[4], v[4];
  for (int i = 0; i < 4; ++i) {
    q[i] = viewport->unproject({anchors[i][0], anchors[i][1], d0});
    v[i] = viewport->unproject({anchors[i][0], anchors[i][1], d0 + 1}) - q[i];
  }
  const Vec3d p0 = q[0] + mesh->bendZ * v[0];
  const Vec3d e1 = q[1] - p0, e2 = q[2] - p0, e3 = q[3] - p0;

  const double p1 = dot(v[1], e3), q1 = dot(v[1], v[3]), r1 = dot(e1, e3), u1 = dot(e1, v[3]);
  const double p2 = dot(v[2], e3), q2 = dot(v[2], v[3]), r2 = dot(e2, e3), u2 = dot(e2, v[3]);
  const double k1 = dot(e1, e2), k2 = dot(e1, v[2]), k3 = dot(v[1], e2), k4 = dot(v[1], v[2]);
  const double a = q1 * q2 * k1 - q1 * u2 * k2 - u1 * q2 * k3 + u1 * u2 * k4;
  const double b = (p1 * q2 + q1 * p2) * k1 - (p1 * u2 + q1 * r2) * k2 - (r1 * q2 + u1 * p2) * k3 +
                   (r1 * u2 + u1 * r2) * k4;
  const double c = p1 * p2 * k1 - p1 * r2 * k2 - r1 * p2 * k3 + r1 * r2 * k4;

  double t3;
  if (std::fabs(a) < 1e-99) {
    if (std::fabs(b) < 1e-99) return false;
    t3 = -c / b;
  } else {
    const double bn = b / a, cn = c / a;
    const double disc = 0.25 * bn * bn - cn;
    if (!(disc > 0)) {
      printNoSolution();
      return false;
    }
    t3 = (choice ? std::sqrt(disc) : -std::sqrt(disc)) - 0.5 * bn;
  }

  const Vec3d w = e3 + t3 * v[3];
  const double vw1 = dot(v[1], w), vw2 = dot(v[2], w);
  if (vanishes(vw1, v[1], w) || vanishes(vw2, v[2], w)) {
    printNoSolution();
    return false;
  }
  const Vec3d edge1 = e1 - dot(e1, w) / vw1 * v[1];
  const Vec3d edge2 = e2 - dot(e2, w) / vw2 * v[2];
  const Vec3d& edge3 = w;
  if (!isFinite(edge1) || !isFinite(edge2) || !isFinite(edge3) || cross(edge1, edge2).sqrnorm() == 0 ||
      edge3.sqrnorm() == 0) {
    printNoSolution();
    return false;
  }

  placement.rotation.setColumn(0, edge1);
  placement.rotation.setColumn(1, edge2);
  placement.rotation.setColumn(2, edge3);
  orthonormalize(placement.rotation);

  const double lx = mesh->bboxMax[0] - mesh->bboxMin[0];
  const double ly = mesh->bboxMax[1] - mesh->bboxMin[1];
  const double lz = mesh->bboxMax[2] - mesh->bboxMin[2];
  if (mesh->type == PrimitiveBox) {
    placement.scale = {edge1.norm() / lx, edge2.norm() / ly, edge3.norm() / lz};
  } else {
    const double diameter = (edge3 - edge1).norm();
    placement.scale = {diameter / lx, edge2.norm() / ly, diameter / lx};
  }
  placement.translation = p0 + (edge1 + edge2 + edge3) / 2 - mesh->centroid;
  placement.points[0] = p0;
  placement.points[1] = p0 + edge1;
  placement.points[2] = p0 + edge2;
  placement.points[3] = p0 + edge3;
  return true;
}

void applyPlacement(OVMesh* mesh, const ProfilePlacement& placement, bool choice) {
  mesh->rootChoice = choice;
  mesh->setTransform(placement.translation, placement.scale, placement.rotation, false);
}

// Whether every profile point lies between the near and the far plane, where the view shows it. A
// solve can put them behind the eye (the viewing rays' direction vectors reach past infinity), and
// the mesh would vanish from the view.
bool profileInView(ViewportInterface* viewport, const ProfilePlacement& placement) {
  for (const Vec3d& p : placement.points) {
    const double depth = viewport->project(p)[2];
    if (!(depth > 0 && depth < 1)) return false;
  }
  return true;
}

}  // namespace

bool Orvane::solveProfile(OVMesh* mesh, bool choice) {
  ProfilePlacement placement;
  if (!solvePlacement(*this, mesh, choice, placement)) return false;
  applyPlacement(mesh, placement, choice);
  return true;
}

void Orvane::placeFromOptimum(OVMesh* mesh, std::vector<Vec3d> ends) {
  if (ends.size() < 2 || mesh->columns.empty()) return;
  // A mesh whose rings were never built has no stored centres: its template columns give the axis.
  const int last = mesh->lastStraightRing();
  const bool stored = last > 0 && static_cast<size_t>(last) < mesh->ringCentres.size();
  const Vec3d oldAxis =
      stored ? mesh->ringCentres[last] - mesh->ringCentres[0] : mesh->ringCentre(last) - mesh->ringCentre(0);
  const Vec3d newAxis = ends[1] - ends[0];
  const double oldLength = oldAxis.norm(), newLength = newAxis.norm();

  Vec3d scale = mesh->scale;
  Matrix33 rotation = mesh->rotation;
  // A collapsed axis has no direction to turn from or to, nor a length to scale by.
  if (oldLength > 0 && newLength > 0) {
    scale[1] *= newLength / oldLength;
    rotation = multiplyMatrix33(rotationBetween(oldAxis / oldLength, newAxis / newLength), rotation);
  } else if (oldLength > 0) {
    scale[1] = 0;
  }
  mesh->setTransform((ends[0] + ends[1]) / 2 - mesh->centroid, scale, rotation, false);
}

bool Orvane::confirmAnchor(bool commit) {
  OVMesh* mesh = activeMesh;
  if (mesh->type == PrimitiveNone) return false;
  bool placed = false;
  if (mesh->type == PrimitiveSphere) {
    placed = placeSphere(*this, mesh);
  } else if (mesh->type == PrimitiveBox || mesh->type == PrimitiveCylinder) {
    // A placement the view cannot show counts as none: the mesh keeps its last one, so that nothing
    // the user cannot see is ever committed.
    ProfilePlacement placement;
    if (solvePlacement(*this, mesh, rootChoice, placement)) {
      placed = profileInView(viewport, placement);
      if (!placed) printNoSolution();
    }
    if (placed) {
      applyPlacement(mesh, placement, rootChoice);
      resnapRadii(mesh);
    }
  }
  if (placed) mesh->visible = true;
  if (!commit) return placed;
  // A mesh that no solve has placed has nothing to show: start again rather than add it.
  if (!mesh->visible) {
    setPrimitiveType(mesh->type);
    return placed;
  }
  commitActiveMesh();
  if (mesh->type != PrimitiveSphere) printCommitTrace(anchors);
  return placed;
}

void Orvane::extendBendPath(int x, int y, bool finish) {
  OVMesh* mesh = activeMesh;
  if (mesh->type != PrimitiveBox && mesh->type != PrimitiveCylinder) return;
  if (!mesh->visible || mesh->ringCentres.size() < 2) return;
  const unsigned int u = mesh->straightRings;
  if (u < 2 || mesh->ringCentres.size() < u) return;

  // Held to the editors' ranges (the fields may be written directly): a zero or negative spacing
  // would grow the path without end.
  const double sf = settingRanges.bendSampleFrequency.clamp(bendSampleFrequency);
  const double maxTurn = settingRanges.maxBendAngle.clamp(maxBendAngle);
  std::vector<Vec2d>& path = mesh->bendPath;
  const Vec2d cursor(x, y);

  for (size_t i = 0; i + 1 < path.size(); ++i) {
    if ((path[i] - cursor).norm() < sf) {
      path.resize(i + 1);
      break;
    }
  }

  const Vec2d end = windowPoint(viewport, mesh->ringCentres[u - 1]);
  if (!path.empty() && (cursor - end).norm() < sf) {
    path.clear();
    mesh->setTransform(mesh->translation, mesh->scale, mesh->rotation, false);
    resnap(mesh, false);
    return;
  }

  Vec2d last, dir;
  for (int pass = 0; pass < 2; ++pass) {
    if (path.empty()) {
      last = end;
      dir = end - windowPoint(viewport, mesh->ringCentres[u - 2]);
    } else if (path.size() == 1) {
      last = path[0];
      dir = path[0] - end;
    } else {
      last = path.back();
      dir = path.back() - path[path.size() - 2];
    }
    if (pass == 0 && dir.norm() < sf && !path.empty()) path.pop_back();
  }

  const Vec2d step = cursor - last;
  const double stepLength = step.norm(), dirLength = dir.norm();
  if (stepLength > sf / 2 && dirLength > 0 &&
      dot(dir, step) / (dirLength * stepLength) > std::cos(radians(maxTurn)))
    path.push_back(cursor);

  resweepAxis(mesh, true);
  if (finish) commitActiveMesh();
}

}  // namespace ov
