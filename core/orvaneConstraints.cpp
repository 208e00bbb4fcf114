#include "orvane.h"

#include "ADRecording.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace ov {

void Orvane::addConstraint(int type, const std::vector<OVMesh*>& list) {
  if (list.size() < 2) return;
  constraints.push_back(ConstraintRecord{type, list, {}});
}

void Orvane::removeConstraints(const std::vector<int>& indices) {
  const std::set<int> doomed(indices.begin(), indices.end());
  std::vector<ConstraintRecord> kept;
  kept.reserve(constraints.size());
  for (size_t j = 0; j < constraints.size(); ++j)
    if (!doomed.count(static_cast<int>(j))) kept.push_back(std::move(constraints[j]));
  constraints.swap(kept);
}

// The mesh is looked up by pointer before it is read: a record may name a mesh that the
// optimisation does not hold, whose pointer need not even be valid any more.
template <typename Real>
std::optional<AxisPoints<Real>> Orvane::meshAxisPoints(const OVMesh* mesh, const std::vector<Real>& x) const {
  if (!constrainedMeshes.count(const_cast<OVMesh*>(mesh))) return std::nullopt;
  const auto found = paramIndices.find(mesh->id);
  if (found == paramIndices.end() || found->second.size() != 6) return std::nullopt;
  const std::vector<int>& k = found->second;
  for (int index : k)
    if (index < 0 || static_cast<size_t>(index) >= x.size()) return std::nullopt;
  return AxisPoints<Real>{Point3<Real>{x[k[0]], x[k[1]], x[k[2]]}, Point3<Real>{x[k[3]], x[k[4]], x[k[5]]}};
}

void Orvane::chooseEndpoints(std::vector<int>& endpoints, const std::array<OpenMesh::Vec3d, 2>& p,
                             const std::array<OpenMesh::Vec3d, 2>& q) {
  if (!endpoints.empty()) return;
  const cv::Point pixel[2][2] = {{viewport->projectToImage(p[0], nullptr), viewport->projectToImage(p[1], nullptr)},
                                 {viewport->projectToImage(q[0], nullptr), viewport->projectToImage(q[1], nullptr)}};
  double best = 1e10;
  int chosen = 0;
  for (int index = 0; index < 4; ++index) {
    const cv::Point& a = pixel[0][index / 2];
    const cv::Point& b = pixel[1][index % 2];
    // In doubles: pixels far outside the picture would overflow an int square.
    const double dx = static_cast<double>(a.x) - b.x, dy = static_cast<double>(a.y) - b.y;
    const double distance = dx * dx + dy * dy;
    if (distance < best) {
      best = distance;
      chosen = index;
    }
  }
  endpoints.push_back(chosen / 2);
  endpoints.push_back(chosen % 2);
}

template <typename Real>
Real Orvane::constraintValue(ConstraintRecord& record, const std::vector<Real>& x) {
  if (record.meshes.size() < 2) return Real(0.0);
  const auto first = meshAxisPoints(record.meshes[0], x);
  const auto second = meshAxisPoints(record.meshes[1], x);
  if (!first || !second) return Real(0.0);
  return constraintResidual(record, *first, *second);
}

namespace {

// Below this the norm residuals round off to a parabola.
constexpr double kSmoothing = 3e-4;

// The norm of a vector from its square, smoothed at 0: sqrt(squared + s^2) - s. A relation whose
// condition is a vector's vanishing (parallel axes, a point on a line, two points meeting) has no
// smooth signed residual; the square of the norm would flatten at the solution, where the penalty
// could no longer pull, and the norm itself has no derivative there.
template <typename Real>
Real smoothNorm(const Real& squared) {
  using std::sqrt;
  return sqrt(squared + kSmoothing * kSmoothing) - kSmoothing;
}

}  // namespace

// Every residual is free of units: directions are compared as unit vectors and distances are
// measured in ell = sqrt(|uP| |uQ|), the geometric mean of the two axis lengths, so that no relation
// is met by shrinking the axes, and a scene seen closer or farther has the same residuals.
template <typename Real>
Real Orvane::constraintResidual(ConstraintRecord& record, const AxisPoints<Real>& p, const AxisPoints<Real>& q) {
  using std::sqrt;
  const Point3<Real>&P0 = p[0], &P1 = p[1], &Q0 = q[0], &Q1 = q[1];
  // The end points the record joins, chosen from the values at its first evaluation.
  const auto joined = [&]() {
    chooseEndpoints(record.endpoints, {valueOf(P0), valueOf(P1)}, {valueOf(Q0), valueOf(Q1)});
    const int i = record.endpoints.size() > 0 && record.endpoints[0] != 0 ? 1 : 0;
    const int j = record.endpoints.size() > 1 && record.endpoints[1] != 0 ? 1 : 0;
    return p[i] - q[j];
  };
  const Point3<Real> uP = P1 - P0, uQ = Q1 - Q0;
  const auto lengths = [&]() -> Real { return norm(uP) * norm(uQ); };  // ell^2
  switch (record.type) {
    case Parallelism:
      // sin of the angle between the axes.
      return smoothNorm<Real>(sqrnorm(cross(uP, uQ)) / (sqrnorm(uP) * sqrnorm(uQ)));
    case Orthogonality:
      // cos of the angle between the axes.
      return dot(uP, uQ) / lengths();
    case ColinearAxisEndpoints: {
      // Distance of mesh 2's joined end from mesh 1's line / ell.
      const Point3<Real> d = P0 - P1;
      return smoothNorm<Real>(sqrnorm(cross(d, joined())) / (sqrnorm(d) * lengths()));
    }
    case OverlappingAxisEndpoints:
      // Distance of the joined ends / ell.
      return smoothNorm<Real>(sqrnorm(joined()) / lengths());
    case CoplanarAxisEndpoints: {
      // One scalar for both axes, each unit direction taken from its end point towards its start.
      const Point3<Real> e = joined();
      const Real lengthP = norm(uP), lengthQ = norm(uQ);
      return (dot(P0 - P1, e) / lengthP + dot(Q0 - Q1, e) / lengthQ) / sqrt(lengthP * lengthQ);
    }
    case CoplanarAxes: {
      // Distance of Q0 from the plane through P0 along both axes, times the sine of their angle, / ell.
      const Real ell2 = lengths();
      return dot(Q0 - P0, cross(uP, uQ)) / (ell2 * sqrt(ell2));
    }
    default:
      return Real(0.0);
  }
}

double Orvane::relationMismatch(ConstraintRecord& record, const std::vector<double>& x) {
  const double c = constraintValue(record, x);
  switch (record.type) {
    case Orthogonality:
    case CoplanarAxisEndpoints:
    case CoplanarAxes:
      return std::fabs(c);
    default:
      // The norm again from its smoothed form; a NaN stays a NaN, which holds nothing.
      return std::sqrt(std::fabs((c + kSmoothing) * (c + kSmoothing) - kSmoothing * kSmoothing));
  }
}

template std::optional<AxisPoints<double>> Orvane::meshAxisPoints(const OVMesh*, const std::vector<double>&) const;
template std::optional<AxisPoints<ADReal>> Orvane::meshAxisPoints(const OVMesh*, const std::vector<ADReal>&) const;
template double Orvane::constraintValue(ConstraintRecord&, const std::vector<double>&);
template ADReal Orvane::constraintValue(ConstraintRecord&, const std::vector<ADReal>&);
template double Orvane::constraintResidual(ConstraintRecord&, const AxisPoints<double>&, const AxisPoints<double>&);
template ADReal Orvane::constraintResidual(ConstraintRecord&, const AxisPoints<ADReal>&, const AxisPoints<ADReal>&);

}  // namespace ov
