#include "ADRecording.h"
#include "ConstraintProblem.h"
#include "orvane.h"

#include <Sacado_Fad_SFad.hpp>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <memory>

namespace ov {

namespace {

using Vec3d = OpenMesh::Vec3d;
// A value with its derivative by one variable (Sacado's forward mode).
using Dual = Sacado::Fad::SFad<double, 1>;

double valueOf(const Dual& v) { return v.val(); }

constexpr int kMaxOuterIterations = 50;
// A record holds when its mismatch is below this: about half a degree, or a hundredth of the axes'
// length.
constexpr double kHeldMismatch = 0.01;
// The outer iterations end once every record holds to this (well under a tenth of a degree).
constexpr double kConvergedMismatch = 1e-3;
// The least weight of a data term (that of the weight slider's first step).
constexpr double kLeastDataWeight = 0.01;
// How much more a change of an axis's length weighs than a move of its ends: a mesh the relations
// pull gives way by moving rather than by growing or shrinking.
constexpr double kStretchWeight = 4;
// Targets that miss the mesh's own axis by more than this share of its length explain no axis.
constexpr double kTargetTolerance = 1e-3;
// The curvature scaling's difference step, in axis lengths.
constexpr double kCurvatureStep = 1e-6;

bool isFinite(const Vec3d& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Only a swept box or cylinder of the scene has an axis its anchors determine.
bool hasAxis(const std::vector<OVMesh*>& scene, const OVMesh* mesh) {
  if (std::find(scene.begin(), scene.end(), mesh) == scene.end()) return false;
  return (mesh->type == PrimitiveBox || mesh->type == PrimitiveCylinder) && !mesh->columns.empty();
}

// A copy that keeps everything of the mesh, its bend normal too, and takes no id from the scene's
// numbering.
std::unique_ptr<OVMesh> snapshotOf(const OVMesh& mesh) {
  const int nextId = nextMeshId;
  auto copy = std::make_unique<OVMesh>(mesh);
  nextMeshId = nextId;
  copy->bendNormal = mesh.bendNormal;
  return copy;
}

}  // namespace

Orvane::AnchorRays Orvane::anchorRaysOf(const OVMesh* mesh) { return anchorRaysThrough(mesh->anchors); }

Orvane::AnchorRays Orvane::anchorRaysThrough(const AnchorPoints& anchors) {
  const double z0 = viewport->project({0, 0, 0})[2];
  AnchorRays rays;
  for (int k = 0; k < 4; ++k) {
    const OpenMesh::Vec2d& a = anchors[k];
    rays.origin[k] = viewport->unproject({a[0], a[1], z0});
    rays.direction[k] = viewport->unproject({a[0], a[1], z0 + 1}) - rays.origin[k];
  }
  return rays;
}

// The profile points are taken where the mesh's recorded transform puts them, in this view: the
// strokes the mesh was swept with no longer tell where it is once a tool has moved, turned or
// scaled it, nor when it was swept in another view.
std::optional<Orvane::ConstrainedProfile> Orvane::constrainedProfileOf(const OVMesh* mesh) {
  if (mesh->ringCentres.size() <= static_cast<size_t>(mesh->lastStraightRing())) return std::nullopt;
  ConstrainedProfile profile;
  profile.axis = {mesh->ringCentres.front(), mesh->ringCentres[mesh->lastStraightRing()]};
  profile.axisLength = (profile.axis[1] - profile.axis[0]).norm();
  if (!(profile.axisLength > 0) || !isFinite(profile.axis[0]) || !isFinite(profile.axis[1])) return std::nullopt;

  AnchorPoints anchors;
  Vec3d first;
  for (int k = 0; k < 4; ++k) {
    const Vec3d point = mesh->placedProfilePoint(k);
    if (k == 0) first = point;
    const Vec3d window = viewport->project(point);
    anchors[k] = {window[0], window[1]};
  }
  profile.rays = anchorRaysThrough(anchors);
  // The depth parameter in world units along the first ray: one unit of window depth spans tens of
  // world units there, which would make the minimisation many times stiffer in depth than across.
  Vec3d& direction = profile.rays.direction[0];
  const double rayLength = direction.norm();
  if (!(rayLength > 0) || !std::isfinite(rayLength)) return std::nullopt;
  direction /= rayLength;
  profile.depth = dot(first - profile.rays.origin[0], direction);

  // Of the two profiles the equation allows at this depth, the mesh's placement is the one whose
  // axis is the mesh's.
  double bestMiss = std::numeric_limits<double>::infinity();
  for (const bool root : {false, true}) {
    const AxisPoints<double> T = targetAxisPoints(profile.rays, root, profile.depth);
    const double miss = (valueOf(T[0]) - profile.axis[0]).norm() + (valueOf(T[1]) - profile.axis[1]).norm();
    if (miss < bestMiss) {
      bestMiss = miss;
      profile.rootChoice = root;
    }
  }
  if (!(bestMiss <= kTargetTolerance * profile.axisLength)) return std::nullopt;
  profile.extent = (anchors[0] - anchors[2]).norm() * (anchors[1] - anchors[3]).norm();
  return profile;
}

template <typename Real>
AxisPoints<Real> Orvane::targetAxisPoints(const OVMesh* mesh, const Real& Z) {
  return targetAxisPoints(anchorRaysOf(mesh), mesh->rootChoice, Z);
}

// C0 = O0 + Z D0 is the first anchor's point; C1, C2 and C3 are placed on the rays of anchors 1,
// 2 and 3 so that C1 - C0, C2 - C0 and C3 - C0 are mutually perpendicular: t1 and t2 make the
// first two perpendicular to the third, and t3 solves the quadratic a t3^2 + b t3 + c = 0 that
// makes the first two perpendicular to each other. The axis starts midway between C1 and C3 and
// runs along C2 - C0.
//
// With V_k = O_k - C0 = E_k - Z D0 (E_k = O_k - O0), every dot product below is a polynomial in
// Z with plain coefficients: only Z and what follows from it is recorded.
template <typename Real>
AxisPoints<Real> Orvane::targetAxisPoints(const AnchorRays& rays, bool rootChoice, const Real& Z) {
  using std::sqrt;
  const std::array<Vec3d, 4>& O = rays.origin;
  const std::array<Vec3d, 4>& D = rays.direction;
  const Vec3d E[4] = {Vec3d(0, 0, 0), O[1] - O[0], O[2] - O[0], O[3] - O[0]};
  const Real Z2 = Z * Z;
  const double d00 = dot(D[0], D[0]);
  const auto VD = [&](int i, int j) -> Real { return dot(E[i], D[j]) - Z * dot(D[0], D[j]); };
  const auto VV = [&](int i, int j) -> Real {
    return dot(E[i], E[j]) - Z * (dot(E[i], D[0]) + dot(E[j], D[0])) + Z2 * d00;
  };
  const double d1d2 = dot(D[1], D[2]), d2d3 = dot(D[2], D[3]), d1d3 = dot(D[1], D[3]);
  const Real v2d3 = VD(2, 3), v2d1 = VD(2, 1), v3d2 = VD(3, 2), v1d2 = VD(1, 2), v1d3 = VD(1, 3), v3d1 = VD(3, 1);
  const Real v2v3 = VV(2, 3), v1v2 = VV(1, 2), v1v3 = VV(1, 3);

  const Real s1 = v2d3 * d1d2 - v2d1 * d2d3;
  const Real s2 = v2v3 * d1d2 - v2d1 * v3d2;
  const Real s3 = v1d2 * v2d3 - v1v2 * d2d3;
  const Real s4 = v1d2 * v2v3 - v1v2 * v3d2;
  const Real a = s1 * v1d3 - s3 * d1d3;
  const Real b = s1 * v1v3 + s2 * v1d3 - s3 * v3d1 - s4 * d1d3;
  const Real c = s2 * v1v3 - s4 * v3d1;

  // Without a real root the third edge stays on the first anchor's depth.
  Real t3 = 0.0;
  if (std::fabs(valueOf(a)) < 1e-99) {
    if (!(std::fabs(valueOf(b)) < 1e-99)) t3 = -c / b;
  } else {
    const Real bn = b / a, cn = c / a;
    const Real d = bn * bn * 0.25 - cn;
    if (valueOf(d) > 0) t3 = -bn * 0.5 + (rootChoice ? 1.0 : -1.0) * sqrt(d);
  }
  const Real t2 = -(v2v3 + t3 * v2d3) / (v3d2 + t3 * d2d3);
  const Real t1 = -(v1v3 + t3 * v1d3) / (v3d1 + t3 * d1d3);

  // T0 = (C1 + C3) / 2 and T1 = C2 + (T0 - C0), with C_k = O_k + t_k D_k.
  const Vec3d middle = (O[1] + O[3]) * 0.5, offset = O[2] - O[0];
  const Vec3d half1 = D[1] * 0.5, half3 = D[3] * 0.5;
  const Point3<Real> T0 = {middle[0] + t1 * half1[0] + t3 * half3[0], middle[1] + t1 * half1[1] + t3 * half3[1],
                           middle[2] + t1 * half1[2] + t3 * half3[2]};
  const Point3<Real> step = {offset[0] + t2 * D[2][0] - Z * D[0][0], offset[1] + t2 * D[2][1] - Z * D[0][1],
                             offset[2] + t2 * D[2][2] - Z * D[0][2]};
  return {T0, T0 + step};
}

namespace {

AxisPoints<double> targetsAt(const Orvane::ConstrainedProfile& profile, double Z) {
  return Orvane::targetAxisPoints(profile.rays, profile.rootChoice, Z);
}

// The targets depend on the one variable Z, through a hundred or so operations: they are found
// with their derivatives by Z in forward mode and recorded as six operations on Z, which makes a
// recording of the objective about half as long.
AxisPoints<ADReal> targetsAt(const Orvane::ConstrainedProfile& profile, const ADReal& Z) {
  const AxisPoints<Dual> T = Orvane::targetAxisPoints(profile.rays, profile.rootChoice, Dual(1, 0, Z.val()));
  const auto recorded = [&Z](const Dual& v) { return ADReal(Sacado::Rad::ADf1(v.val(), v.dx(0), Z)); };
  AxisPoints<ADReal> points;
  for (int e = 0; e < 2; ++e) points[e] = {recorded(T[e].x), recorded(T[e].y), recorded(T[e].z)};
  return points;
}

}  // namespace

// The axes are looked up once per constrained mesh, the records then find theirs by pointer.
template <typename Real>
Real Orvane::objectiveValue(const std::vector<Real>& x) {
  using std::log;
  std::vector<std::pair<const OVMesh*, AxisPoints<Real>>> axes;
  axes.reserve(constrainedMeshes.size());
  Real total = 0.0;
  for (OVMesh* mesh : constrainedMeshes) {
    const auto axis = meshAxisPoints(mesh, x);
    if (!axis) continue;
    axes.emplace_back(mesh, *axis);
    const auto profile = constrainedProfiles.find(mesh->id);
    const auto start = paramStart.find(mesh->id);
    // A weight of 0 drops the term, also where the targets are not finite.
    if (profile == constrainedProfiles.end() || profile->second.weight == 0 || start == paramStart.end() ||
        start->second < 0 || static_cast<size_t>(start->second) >= x.size())
      continue;
    const ConstrainedProfile& p = profile->second;
    const AxisPoints<Real> T = targetsAt(p, x[start->second]);
    const Real targetLength = norm(T[1] - T[0]);
    const Real ends = (sqrnorm((*axis)[0] - T[0]) + sqrnorm((*axis)[1] - T[1])) / (targetLength * targetLength);
    const Real stretch = log(norm((*axis)[1] - (*axis)[0]) / targetLength);
    total += p.weight * (ends + kStretchWeight * stretch * stretch);
  }
  const auto axisOf = [&axes](const OVMesh* mesh) -> const AxisPoints<Real>* {
    for (const auto& entry : axes)
      if (entry.first == mesh) return &entry.second;
    return nullptr;
  };
  for (size_t j = 0; j < constraints.size(); ++j) {
    ConstraintRecord& record = constraints[j];
    if (record.meshes.size() < 2) continue;
    const AxisPoints<Real>* p = axisOf(record.meshes[0]);
    const AxisPoints<Real>* q = axisOf(record.meshes[1]);
    if (!p || !q) continue;
    const Real c = constraintResidual(record, *p, *q);
    const double lambda = j < multipliers.size() ? multipliers[j] : 0.0;
    total += lambda * c + 0.5 * penaltyMu * c * c;
  }
  return total;
}

template AxisPoints<double> Orvane::targetAxisPoints(const OVMesh*, const double&);
template AxisPoints<double> Orvane::targetAxisPoints(const AnchorRays&, bool, const double&);
template double Orvane::objectiveValue(const std::vector<double>&);
template ADReal Orvane::objectiveValue(const std::vector<ADReal>&);

std::vector<double> Orvane::setupConstraintVariables(std::map<OVMesh*, OVMesh*>& partner, size_t* leftOut) {
  paramIndices.clear();
  paramStart.clear();
  constrainedMeshes.clear();
  constrainedProfiles.clear();
  partner.clear();
  if (leftOut) *leftOut = 0;

  // The profile of every mesh a record names that can have one; none for the others.
  std::map<const OVMesh*, std::optional<ConstrainedProfile>> profiles;
  const auto profileOf = [&](const OVMesh* mesh) -> const std::optional<ConstrainedProfile>& {
    auto found = profiles.find(mesh);
    if (found == profiles.end()) found = profiles.emplace(mesh, constrainedProfileOf(mesh)).first;
    return found->second;
  };
  for (size_t j = 0; j < constraints.size(); ++j) {
    const ConstraintRecord& record = constraints[j];
    bool inScene = record.meshes.size() >= 2, explained = true;
    for (OVMesh* mesh : record.meshes) inScene = inScene && hasAxis(meshes, mesh);
    if (inScene)
      for (OVMesh* mesh : record.meshes) explained = explained && profileOf(mesh).has_value();
    if (!inScene || !explained) {
      std::cerr << "Constraint " << j
                << (inScene ? " names a mesh whose placement explains no axis" : " names a mesh without an axis in the scene")
                << ": it is left out.\n";
      if (leftOut) ++*leftOut;
      continue;
    }
    constrainedMeshes.insert(record.meshes.begin(), record.meshes.end());
    if (record.type == CoplanarAxes) {
      partner[record.meshes[0]] = record.meshes[1];
      partner[record.meshes[1]] = record.meshes[0];
    }
  }

  // Each data term weighs by the mesh's share of the constrained meshes' mean extent on the screen.
  // The left end of the weight's range still keeps the weight of its first step: without any data
  // term nothing would hold a mesh's length or place on the screen.
  const double weight = std::max(constraintWeight, kLeastDataWeight);
  double extents = 0;
  for (OVMesh* mesh : constrainedMeshes) extents += profiles[mesh]->extent;
  const double meanExtent = constrainedMeshes.empty() ? 0 : extents / static_cast<double>(constrainedMeshes.size());
  std::vector<double> x;
  x.reserve(7 * constrainedMeshes.size());
  for (OVMesh* mesh : constrainedMeshes) {
    ConstrainedProfile& profile = *profiles[mesh];
    profile.weight = weight * (meanExtent > 0 ? profile.extent / meanExtent : 1.0);
    constrainedProfiles[mesh->id] = profile;
    paramStart[mesh->id] = static_cast<int>(x.size());
    x.push_back(profile.depth);
    std::vector<int>& indices = paramIndices[mesh->id];
    for (int k = 0; k < 6; ++k) indices.push_back(static_cast<int>(x.size()) + k);
    for (const Vec3d& point : profile.axis) x.insert(x.end(), {point[0], point[1], point[2]});
  }
  return x;
}

namespace {

// Colours for the meshes such that two meshes a record couples differ, few of them: each step
// colours the mesh whose coupled meshes already show the most colours (then the most coupled one)
// with the least colour they leave (DSatur), which needs two colours wherever two suffice.
std::map<const OVMesh*, int> colouring(const std::set<OVMesh*>& meshes,
                                      const std::map<const OVMesh*, std::set<const OVMesh*>>& coupled) {
  std::map<const OVMesh*, int> colours;
  const auto coupledTo = [&coupled](const OVMesh* mesh) -> const std::set<const OVMesh*>& {
    static const std::set<const OVMesh*> none;
    const auto found = coupled.find(mesh);
    return found == coupled.end() ? none : found->second;
  };
  const auto coloursAround = [&](const OVMesh* mesh) {
    std::set<int> seen;
    for (const OVMesh* other : coupledTo(mesh)) {
      const auto colour = colours.find(other);
      if (colour != colours.end()) seen.insert(colour->second);
    }
    return seen;
  };
  while (colours.size() < meshes.size()) {
    const OVMesh* next = nullptr;
    size_t mostSeen = 0, mostCoupled = 0;
    for (const OVMesh* mesh : meshes) {
      if (colours.count(mesh)) continue;
      const size_t seen = coloursAround(mesh).size(), degree = coupledTo(mesh).size();
      if (!next || seen > mostSeen || (seen == mostSeen && degree > mostCoupled)) {
        next = mesh;
        mostSeen = seen;
        mostCoupled = degree;
      }
    }
    const std::set<int> taken = coloursAround(next);
    int colour = 0;
    while (taken.count(colour)) ++colour;
    colours[next] = colour;
  }
  return colours;
}

}  // namespace

std::vector<ScalingBlock> Orvane::scalingBlocks() const {
  // A record's residual couples its first two meshes only.
  std::map<const OVMesh*, std::set<const OVMesh*>> coupled;
  for (const ConstraintRecord& record : constraints) {
    if (record.meshes.size() < 2 || record.meshes[0] == record.meshes[1]) continue;
    coupled[record.meshes[0]].insert(record.meshes[1]);
    coupled[record.meshes[1]].insert(record.meshes[0]);
  }
  const std::map<const OVMesh*, int> colours = colouring(constrainedMeshes, coupled);
  std::vector<ScalingBlock> blocks;
  for (const OVMesh* mesh : constrainedMeshes) {
    const auto profile = constrainedProfiles.find(mesh->id);
    const auto start = paramStart.find(mesh->id);
    if (profile == constrainedProfiles.end() || start == paramStart.end() || start->second < 0) continue;
    // No direction is taken for less curved than a move of one coordinate of an axis end curves the
    // data term (2 weight / length^2): sliding a mesh along its viewing rays does not curve it at
    // all, and the relations often hardly.
    const double length = profile->second.axisLength;
    blocks.push_back({static_cast<size_t>(start->second), 7, colours.at(mesh), kCurvatureStep * length,
                      2 * profile->second.weight / (length * length)});
  }
  return blocks;
}

ConstraintOutcome Orvane::solveConstraints(ConstraintProblem& problem) {
  ConstraintOutcome outcome;
  std::vector<double>& x = *problem.startValues;
  penaltyMu = 10;
  multipliers.assign(constraints.size(), 0.0);
  double eta = 1 / std::sqrt(penaltyMu);
  for (int iteration = 0; iteration < kMaxOuterIterations; ++iteration) {
    ++outcome.outerIterations;
    if (!minimizeBfgs(problem)) ++outcome.failedMinimisations;
    // The point of the last evaluation, which is not always the minimiser's best point.
    std::vector<double> next(problem.count);
    for (size_t k = 0; k < problem.count; ++k) next[k] = problem.active[k].val();

    // The multipliers take the residuals with the penalty of this iteration, before it changes.
    double squaredResiduals = 0;
    for (size_t j = 0; j < constraints.size(); ++j) {
      const double c = constraintValue(constraints[j], next);
      multipliers[j] += penaltyMu * c;
      squaredResiduals += c * c;
    }
    updatePenalty(penaltyMu, eta, squaredResiduals);

    double delta = 0;
    for (size_t k = 0; k < next.size(); ++k) delta += std::fabs(next[k] - x[k]);
    x = next;
    // Relations that hold far closer than the user can see need no further iteration.
    if (delta < 1e-6 || relationsHold(x, kConvergedMismatch)) break;
  }
  outcome.relationsMet = relationsHold(x, kHeldMismatch);
  return outcome;
}

// Only the records the run enforces count: those whose first two meshes it holds.
bool Orvane::relationsHold(const std::vector<double>& x, double tolerance) {
  bool enforced = false;
  for (ConstraintRecord& record : constraints) {
    if (record.meshes.size() < 2 || !meshAxisPoints(record.meshes[0], x) || !meshAxisPoints(record.meshes[1], x))
      continue;
    enforced = true;
    if (!(relationMismatch(record, x) < tolerance)) return false;
  }
  return enforced;
}

std::vector<OVMesh*> Orvane::writeBackConstraintSolution(const std::vector<double>& x,
                                                         const std::map<OVMesh*, OVMesh*>& partner,
                                                         SavedShapes* savedOut) {
  std::vector<OVMesh*> placed;
  const auto finiteAxis = [&](const OVMesh* mesh) -> std::optional<std::array<Vec3d, 2>> {
    const auto axis = meshAxisPoints(mesh, x);
    if (!axis) return std::nullopt;
    const std::array<Vec3d, 2> ends{valueOf((*axis)[0]), valueOf((*axis)[1])};
    if (!isFinite(ends[0]) || !isFinite(ends[1])) return std::nullopt;
    return ends;
  };
  // A failure part way (the memory for a mesh's rings running out) leaves every mesh as it was.
  SavedShapes saved;
  try {
    for (OVMesh* mesh : constrainedMeshes) {
      const auto axis = finiteAxis(mesh);
      if (!axis) {
        std::cerr << "The constraint optimisation found no finite axis for mesh #" << mesh->id
                  << ": it stays where it was.\n";
        continue;
      }
      saved.emplace_back(mesh, snapshotOf(*mesh));
      const auto other = partner.find(mesh);
      rePlaceOnAxis(mesh, *axis, other != partner.end() ? finiteAxis(other->second) : std::nullopt);
      placed.push_back(mesh);
    }
  } catch (...) {
    restoreShapes(saved);
    throw;
  }
  if (savedOut) *savedOut = std::move(saved);
  return placed;
}

void Orvane::restoreShapes(const SavedShapes& saved) {
  for (const auto& [mesh, copy] : saved) mesh->restoreShape(*copy);
}

std::vector<double> Orvane::shownAxes(std::vector<double> x) const {
  for (const OVMesh* mesh : constrainedMeshes) {
    const auto indices = paramIndices.find(mesh->id);
    if (indices == paramIndices.end() || indices->second.size() != 6 || mesh->ringCentres.empty() ||
        mesh->ringCentres.size() <= static_cast<size_t>(mesh->lastStraightRing()))
      continue;
    const Vec3d ends[2] = {mesh->ringCentres.front(), mesh->ringCentres[mesh->lastStraightRing()]};
    for (int k = 0; k < 6; ++k) {
      const int index = indices->second[k];
      if (index >= 0 && static_cast<size_t>(index) < x.size()) x[index] = ends[k / 3][k % 3];
    }
  }
  return x;
}

void Orvane::rePlaceOnAxis(OVMesh* mesh, const std::array<Vec3d, 2>& axis,
                           const std::optional<std::array<Vec3d, 2>>& partnerAxis) {
  const Vec3d &P0 = axis[0], &P1 = axis[1];
  if (partnerAxis) {
    Vec3d n = cross(P1 - P0, (*partnerAxis)[0] - P0);
    if (n.sqrnorm() > 1e-6) {
      n /= n.norm();
      std::cout << "Bend Z activated";
      mesh->bendNormal = n;
    }
  }
  // The rings, straight and bent, refine the outline the mesh showed rather than look for one afresh.
  const RingOutline outline = ringOutlineOf(mesh), bendOutline = bendOutlineOf(mesh);
  placeFromOptimum(mesh, {P0, P1});
  // Radii re-snapped, the bend re-swept, on the plane of the bend normal for once when one is set.
  resnap(mesh, true, &outline, &bendOutline);
}

ConstraintOutcome Orvane::optimizeConstraints() {
  std::map<OVMesh*, OVMesh*> partner;
  size_t leftOut = 0;
  std::vector<double> x = setupConstraintVariables(partner, &leftOut);
  ConstraintOutcome outcome;
  if (!x.empty()) {
    {
      ConstraintProblem problem(this, &x);
      outcome = solveConstraints(problem);
    }
    SavedShapes saved;
    outcome.placed = writeBackConstraintSolution(x, partner, &saved);
    // Judged on the meshes as the scene now shows them. Relations that cannot all hold are met
    // by none of the compromises between them, which pull the meshes off their objects: every mesh
    // goes back where it was.
    outcome.relationsMet = relationsHold(shownAxes(x), kHeldMismatch);
    if (!outcome.relationsMet) {
      restoreShapes(saved);
      outcome.placed.clear();
    }
  }
  outcome.records = constraints.size();
  outcome.recordsLeftOut = leftOut;
  constrainedProfiles.clear();
  return outcome;
}

}  // namespace ov
