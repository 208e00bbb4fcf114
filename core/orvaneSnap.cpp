#include "orvane.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ov {

namespace {

using Vec2d = OpenMesh::Vec2d;
using Vec3d = OpenMesh::Vec3d;

// A pixel of the distance map below this lies on a labelled pixel or directly beside one.
constexpr double kEdgeDistance = 1.01;
// Projected axes far longer than any picture would otherwise ask for millions of rings.
constexpr int kMaxRings = 4096;
// A ring that refines the outline it showed looks for its edge as far as it moved on the screen and
// this many pixels more: its outline moved with it by no more, and an edge farther off is another one
// (a seam, a neighbour). Reaching farther, a ring that sat between edges would take one of them, and
// Optimize pressed again and again would walk the rings off their outline.
constexpr double kRefineSlack = 1.5;
// Nor farther than this share of its radius, however far it moved: that far off its object a ring
// no longer has its outline to find.
constexpr double kRefineBand = 0.25;

// Half away from zero; far-off values are held where the line clipping still handles them.
int toPixel(double v) {
  const double limit = 1 << 30;
  v = std::clamp(v, -limit, limit);
  return v > 0 ? static_cast<int>(v + 0.5) : static_cast<int>(v - 0.5);
}

Vec3d unitOrZero(const Vec3d& v) {
  const double length = v.norm();
  return length > 0 ? v / length : Vec3d(0, 0, 0);
}

// The turn from one unit direction to another; none when either is missing.
Matrix33 turnBetween(const Vec3d& from, const Vec3d& to) {
  if (from.sqrnorm() == 0 || to.sqrnorm() == 0) return unitAxes();
  return rotationBetween(from, to);
}

// Window depth of a bend point from the straight axis's ends: linear along the axis's longer
// window extent, along y once the axis leaves the horizontal by 100 pixels.
double interpolatedDepth(const Vec3d& p0, const Vec3d& p1, double x, double y) {
  const double dx = p1[0] - p0[0], dy = p1[1] - p0[1];
  // Ends on the same pixel give no slope to interpolate along.
  if (std::fabs(dx) < 1 && std::fabs(dy) < 1) return p1[2];
  if (std::fabs(dx) > std::fabs(dy) && std::fabs(dy) < 100) return (x - p0[0]) / dx * (p1[2] - p0[2]) + p0[2];
  return (y - p0[1]) / dy * (p1[2] - p0[2]) + p0[2];
}

bool isBoxOrCylinder(const OVMesh* mesh) { return mesh->type == PrimitiveBox || mesh->type == PrimitiveCylinder; }

// The world length of one window pixel across the view at a point: how a radius seen on the screen
// scales with the point's depth.
double pixelSizeAt(ov::ViewportInterface* viewport, const Vec3d& point) {
  const Vec3d w = viewport->project(point);
  return (viewport->unproject(w + Vec3d(1, 0, 0)) - viewport->unproject(w)).norm();
}

// A value of the outline's rings at a share of the axis, linear between them.
template <typename Value>
Value outlineValueAt(const std::vector<double>& at, const std::vector<Value>& values, double share) {
  const size_t k = static_cast<size_t>(std::upper_bound(at.begin(), at.end(), share) - at.begin());
  if (k == 0) return values.front();
  if (k == at.size()) return values.back();
  const double w = (share - at[k - 1]) / (at[k] - at[k - 1]);
  return values[k - 1] + (values[k] - values[k - 1]) * w;
}

// Visits, in walk order, the edge pixels of the 8-connected line from one pixel to another, clipped
// to the maps: visit(pixel, its nearest label) for every pixel that is labelled or directly beside a
// labelled one. Nothing is visited unless the maps have the frame's size and their types.
template <typename Visit>
void visitEdgePixels(const cv::Mat& distances, const cv::Mat& labels, const cv::Mat& frame, cv::Point from,
                     cv::Point to, Visit visit) {
  if (distances.size() != frame.size() || labels.size() != frame.size() || distances.type() != CV_32FC1 ||
      labels.type() != CV_32SC1)
    return;
  // The size-only iterator never touches pixels, so the frame needs no contents.
  cv::LineIterator it(frame.size(), from, to, 8);
  for (int n = 0; n < it.count; ++n, ++it) {
    const cv::Point p = it.pos();
    const int label = labels.at<int>(p.y, p.x);
    if (label == 0 || !(distances.at<float>(p.y, p.x) < kEdgeDistance)) continue;
    visit(p, label);
  }
}

// A bend ring's share of the bend: its place among the bend rings, 0 at the first and 1 at the last.
double bendShare(size_t k, size_t count) {
  return count > 1 ? static_cast<double>(k) / static_cast<double>(count - 1) : 0;
}

// Whether an outline has a value of every kind for each of its rings.
bool describesRings(const Orvane::RingOutline* outline) {
  return outline && !outline->at.empty() && outline->at.size() == outline->pixelRadius.size() &&
         outline->at.size() == outline->window.size();
}

// Appends a ring at a share to an outline: its radius in pixels of the view at its centre and its
// centre's window position. Only rings in order of share with a radius the screen shows make an
// outline to interpolate.
void appendShownRing(ViewportInterface* viewport, Orvane::RingOutline& outline, double at, const Vec3d& centre,
                     double radius) {
  const double pixelRadius = radius / pixelSizeAt(viewport, centre);
  if (!std::isfinite(at) || !std::isfinite(pixelRadius) || !(pixelRadius > 0)) return;
  if (!outline.at.empty() && !(at > outline.at.back())) return;
  const Vec3d window = viewport->project(centre);
  outline.at.push_back(at);
  outline.pixelRadius.push_back(pixelRadius);
  outline.window.emplace_back(window[0], window[1]);
}

int64_t squaredDistance(cv::Point a, cv::Point b) {
  const int64_t dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

}  // namespace

void Orvane::findEdgeAlongNormal(OVMesh* mesh, int ring, int side, cv::Point centre, const cv::Mat& frame,
                                 double radiusEstimate, SnapSide& state, double& ratio, double& projRadius,
                                 Vec2d& vertexProj) {
  ratio = 0;
  const cv::Point vertex = viewport->projectToImage(vertexPosition(*mesh, mesh->silhouette[side][ring]), nullptr);
  vertexProj = Vec2d(vertex.x, vertex.y);
  const Vec2d c(centre.x, centre.y);
  projRadius = (vertexProj - c).norm();
  const double radius = mesh->ringRadii[ring];
  // A ring without a radius, or whose outline vertex projects onto its centre, gives no direction
  // to search along.
  if (!(radius > 0) || !(projRadius > 0) || std::isnan(radiusEstimate)) return;

  const double inner = settingRanges.innerRange.clamp(innerRange);
  // The settings are held to their editors' ranges (fields may be written directly), so that no
  // value divides by zero or asks for an endless number of rings.
  const double outer = ring == 0 ? settingRanges.outerRangeBase.clamp(outerRangeBase)
                                 : settingRanges.outerRangeOther.clamp(outerRangeOther);
  const Vec2d perRadius = (vertexProj - c) / radius;
  const Vec2d innerPoint = c + perRadius * radiusEstimate * inner;
  const Vec2d outerPoint = c + perRadius * radiusEstimate * outer;

  const int trackedOnEntry = state.trackedLabel;
  const cv::Point hitOnEntry = state.lastHit;
  bool trackedMet = false, found = false;
  cv::Point best;
  int bestLabel = 0;
  int64_t bestDistance = std::numeric_limits<int64_t>::max();
  visitEdgePixels(distanceMap, nearestLabelMap, frame, {toPixel(outerPoint[0]), toPixel(outerPoint[1])},
                  {toPixel(innerPoint[0]), toPixel(innerPoint[1])}, [&](cv::Point p, int label) {
                    // Once the tracked curve shows up, only its pixels compete.
                    if (label == state.trackedLabel) {
                      if (!trackedMet) bestDistance = std::numeric_limits<int64_t>::max();
                      trackedMet = true;
                    } else if (trackedMet) {
                      return;
                    }
                    const int64_t distance = squaredDistance(p, hitOnEntry);
                    if (distance < bestDistance) {
                      bestDistance = distance;
                      best = p;
                      bestLabel = label;
                    }
                    found = true;
                  });
  if (found) {
    state.trackedLabel = bestLabel;
    state.lastHit = best;
  }

  bool accepted = trackedMet || state.trackedLabel == state.candidateLabel;
  if (!accepted) {
    state.candidateLabel = state.trackedLabel;
    state.trackedLabel = trackedOnEntry;
    state.lastHit = hitOnEntry;
  }
  if (found && (accepted || ring == 0))
    ratio = std::sqrt(static_cast<double>(squaredDistance(centre, best))) / projRadius;
}

double Orvane::refineEdgeAlongNormal(OVMesh* mesh, int ring, int side, cv::Point centre, const cv::Mat& frame,
                                     double radiusEstimate, double reach, double& projRadius, Vec2d& vertexProj) {
  const cv::Point vertex = viewport->projectToImage(vertexPosition(*mesh, mesh->silhouette[side][ring]), nullptr);
  vertexProj = Vec2d(vertex.x, vertex.y);
  const Vec2d c(centre.x, centre.y), offset(vertex.x - centre.x, vertex.y - centre.y);
  projRadius = offset.norm();
  const double radius = mesh->ringRadii[ring];
  if (!(radius > 0) || !(projRadius > 0) || !(radiusEstimate > 0)) return 0;
  const Vec2d perRadius = offset / radius;
  const auto pixelAt = [&](double share) {
    const Vec2d p = c + perRadius * radiusEstimate * share;
    return cv::Point(toPixel(p[0]), toPixel(p[1]));
  };
  const cv::Point expected = pixelAt(1);
  const double band = std::min(kRefineBand, reach / (perRadius.norm() * radiusEstimate));
  bool found = false;
  cv::Point best;
  int64_t bestDistance = std::numeric_limits<int64_t>::max();
  visitEdgePixels(distanceMap, nearestLabelMap, frame, pixelAt(1 + band), pixelAt(1 - band),
                  [&](cv::Point p, int) {
                    const int64_t distance = squaredDistance(p, expected);
                    if (distance < bestDistance) {
                      bestDistance = distance;
                      best = p;
                    }
                    found = true;
                  });
  return found ? std::sqrt(static_cast<double>(squaredDistance(centre, best))) / projRadius : 0;
}

Orvane::RingOutline Orvane::ringOutlineOf(const OVMesh* mesh) {
  RingOutline outline;
  if (!isBoxOrCylinder(mesh) || mesh->straightRings < 2) return outline;
  const size_t rings = std::min<size_t>({mesh->straightRings, mesh->ringCentres.size(), mesh->ringRadii.size()});
  if (rings < 2) return outline;
  const Vec3d start = mesh->ringCentres[0], axis = mesh->ringCentres[rings - 1] - start;
  if (!(axis.sqrnorm() > 0)) return outline;
  for (size_t j = 0; j < rings; ++j)
    appendShownRing(viewport, outline, dot(mesh->ringCentres[j] - start, axis) / axis.sqrnorm(),
                    mesh->ringCentres[j], mesh->ringRadii[j]);
  return outline;
}

Orvane::RingOutline Orvane::bendOutlineOf(const OVMesh* mesh) {
  RingOutline outline;
  if (!isBoxOrCylinder(mesh) || mesh->straightRings < 1) return outline;
  const size_t first = mesh->straightRings, end = std::min(mesh->ringCentres.size(), mesh->ringRadii.size());
  for (size_t i = first; i < end; ++i)
    appendShownRing(viewport, outline, bendShare(i - first, end - first), mesh->ringCentres[i], mesh->ringRadii[i]);
  return outline;
}

double Orvane::fitRingRadius(OVMesh* mesh, int ring, const cv::Mat& frame, double estimate, const RingOutline* prior,
                             double share, SnapSide (&sides)[2], RingEdges& edges) {
  const Vec3d& centre = mesh->ringCentres[ring];
  double reach = kRefineSlack;
  if (prior) {
    // The ring's own radius of before rather than the last ring's: handed on from ring to ring, one
    // inner edge taken for the outline would put the outline out of reach of every ring after it.
    const double radius = outlineValueAt(prior->at, prior->pixelRadius, share) * pixelSizeAt(viewport, centre);
    if (std::isfinite(radius) && radius > 0) estimate = radius;
    const Vec3d window = viewport->project(centre);
    const double moved = (Vec2d(window[0], window[1]) - outlineValueAt(prior->at, prior->window, share)).norm();
    if (std::isfinite(moved)) reach += moved;
  }
  const cv::Point c = viewport->projectToImage(centre, nullptr);
  for (int k = 0; k < 2; ++k) {
    if (prior)
      edges.ratio[k] =
          refineEdgeAlongNormal(mesh, ring, k, c, frame, estimate, reach, edges.projRadius[k], edges.vertex[k]);
    else
      findEdgeAlongNormal(mesh, ring, k, c, frame, estimate, sides[k], edges.ratio[k], edges.projRadius[k],
                          edges.vertex[k]);
  }
  const double radius = mesh->ringRadii[ring];
  if (edges.bothSides()) return (edges.ratio[0] + edges.ratio[1]) * radius * 0.5;
  if (edges.ratio[0] > 1e-9) return edges.ratio[0] * radius;
  if (edges.ratio[1] > 1e-9) return edges.ratio[1] * radius;
  return estimate;
}

void Orvane::resnapRadii(OVMesh* mesh, const RingOutline* prior) {
  if (!isBoxOrCylinder(mesh) || mesh->columns.empty()) return;
  // Only the size of the frame is used: the label map's own header serves, with no new pixels.
  const cv::Mat& frame = labelMap;

  // The end rings are measured as rebuildRings measures them, so that the count is known before the
  // rings are rebuilt: a mouse move then reuses the rings and faces of the last pass that the new count
  // shares with the old one, all of them when it stays.
  const cv::Point first = viewport->projectToImage(mesh->ringCentre(0), nullptr);
  const cv::Point last =
      viewport->projectToImage(mesh->ringCentre(static_cast<int>(mesh->columns[0].size()) - 1), nullptr);
  const int64_t dx = last.x - first.x, dy = last.y - first.y;
  const double length = std::sqrt(static_cast<double>(dx * dx + dy * dy));
  const double spacing = settingRanges.sampleFrequency.clamp(sampleFrequency);
  const int count = static_cast<int>(std::min(std::trunc(length / spacing), double(kMaxRings - 1))) + 1;
  const bool reused = mesh->respaceStraightRings(count);
  if (!reused) {
    mesh->rebuildRings();
    for (int i = 1; i < count; ++i) mesh->insertRing(i * mesh->axisLength / count, mesh->ringRadii[0]);
  }

  mesh->computeSilhouette(viewport);
  const size_t rings = std::min({mesh->ringParams.size(), mesh->silhouette[0].size(), mesh->silhouette[1].size()});
  double d = mesh->ringRadii[0];
  SnapSide sides[2];
  for (int k = 0; k < 2 && rings > 0; ++k)
    sides[k].lastHit = viewport->projectToImage(vertexPosition(*mesh, mesh->silhouette[k][0]), nullptr);

  const double axisLength = mesh->ringParams.empty() ? 0 : mesh->ringParams.back();
  const RingOutline* outline = describesRings(prior) && axisLength > 0 ? prior : nullptr;
  for (size_t j = 0; j < rings; ++j) {
    // A collapsed ring keeps its value: there is no direction to scale it along.
    if (!(mesh->ringRadii[j] > 0)) continue;
    RingEdges edges;
    d = fitRingRadius(mesh, static_cast<int>(j), frame, d, outline, outline ? mesh->ringParams[j] / axisLength : 0,
                      sides, edges);
    mesh->scaleRing(static_cast<int>(j), d);
  }
  if (reused)
    mesh->refreshSideFaces();
  else
    mesh->buildSideFaces();
}

double Orvane::depthOnPlane(const Vec3d& planePoint, const Vec3d& planeNormal, double x, double y) {
  const Vec3d a = viewport->unproject({x, y, 0});
  const Vec3d ray = viewport->unproject({x, y, 1}) - a;
  const double along = dot(planeNormal, ray);
  // A ray parallel to the plane never meets it: the plane point's own depth is the nearest answer.
  if (!(std::fabs(along) > 1e-12 * planeNormal.norm() * ray.norm())) return viewport->project(planePoint)[2];
  const double t = dot(planeNormal, planePoint - a) / along;
  return viewport->project(a + t * ray)[2];
}

void Orvane::resweepAxis(OVMesh* mesh, bool interpolateDepth, const RingOutline* prior) {
  if (mesh->bendPath.empty() || !isBoxOrCylinder(mesh)) return;
  const int s = static_cast<int>(mesh->straightRings);
  if (s < 2 || mesh->ringCentres.size() < static_cast<size_t>(s)) return;
  const cv::Mat& frame = labelMap;
  mesh->rebuildBendFaces();

  std::vector<Vec3d>& centres = mesh->ringCentres;
  const Vec3d p0 = viewport->project(centres[0]);
  const Vec3d p1 = viewport->project(centres[s - 1]);
  const int n = static_cast<int>(mesh->bendPath.size());
  mesh->appendRings(n);

  // The box's bend plane: its axis and the middle of its first bottom edge, in window space.
  Vec3d boxPlane(0, 0, 0);
  if (interpolateDepth && mesh->type == PrimitiveBox) {
    const Vec3d edgeMiddle =
        (vertexPosition(*mesh, mesh->columns[0][0]) + vertexPosition(*mesh, mesh->columns[1][0])) / 2;
    boxPlane = unitOrZero(cross(p0 - p1, p0 - viewport->project(edgeMiddle)));
  }
  const auto bendDepth = [&](double x, double y) {
    if (!interpolateDepth) return depthOnPlane(centres[s - 1], mesh->bendNormal, x, y);
    if (mesh->type != PrimitiveBox) return interpolatedDepth(p0, p1, x, y);
    // A plane seen edge-on gives no depth: stay at the axis end's.
    if (boxPlane[2] == 0) return p1[2];
    return (dot(boxPlane, p0) - boxPlane[0] * x - boxPlane[1] * y) / boxPlane[2];
  };

  for (int k = 0; k < n; ++k) {
    const Vec2d& b = mesh->bendPath[k];
    centres[s + k] = viewport->unproject({b[0], b[1], bendDepth(b[0], b[1])});
    mesh->ringRadii[s + k] = mesh->ringRadii[s - 1];
  }

  // Carry the last straight ring's cross-section along the path, mitred at the joints.
  Matrix33 carried = unitAxes();
  const Vec3d& base = centres[s - 1];
  for (int k = 0; k < n; ++k) {
    const int i = s + k;
    const Vec3d incoming = unitOrZero(centres[i] - centres[i - 1]);
    const Vec3d previous = unitOrZero(centres[i - 1] - centres[i - 2]);
    carried = multiplyMatrix33(turnBetween(previous, incoming), carried);
    for (const std::vector<int>& column : mesh->columns) {
      const Vec3d p = centres[i] + carried * (vertexPosition(*mesh, column[s - 1]) - base);
      mesh->set_point(OVMesh::VertexHandle(column[i]), OVMesh::Point(p));
    }
    if (k == n - 1) continue;
    const Vec3d outgoing = unitOrZero(centres[i + 1] - centres[i]);
    // A path that folds straight back has no mitre plane.
    const Vec3d halfway = unitOrZero((outgoing + incoming) / 2);
    const Matrix33 mitre = turnBetween(incoming, halfway);
    for (const std::vector<int>& column : mesh->columns) {
      const OVMesh::VertexHandle v(column[i]);
      mesh->set_point(v, OVMesh::Point(centres[i] + mitre * (vertexPosition(*mesh, column[i]) - centres[i])));
    }
  }

  // A ring moved across the view keeps its depth rule: interpolated along the axis, or on the bend plane.
  const auto moveRingTo = [&](int i, const Vec2d& window) {
    const double x = window[0], y = window[1];
    const double z =
        interpolateDepth ? interpolatedDepth(p0, p1, x, y) : depthOnPlane(centres[s - 1], mesh->bendNormal, x, y);
    const Vec3d moved = viewport->unproject({x, y, z});
    const OVMesh::Point offset(moved - centres[i]);
    for (const std::vector<int>& column : mesh->columns) {
      const OVMesh::VertexHandle v(column[i]);
      mesh->set_point(v, mesh->point(v) + offset);
    }
    centres[i] = moved;
  };
  // Given the outline the bend showed, its inner rings start from the centres they had, found
  // between the edges, rather than on the path, and refine that outline as the straight rings do.
  const RingOutline* outline = describesRings(prior) ? prior : nullptr;
  for (int k = 0; outline && k < n - 1; ++k) {
    const Vec2d window = outlineValueAt(outline->at, outline->window, bendShare(k, n));
    if (std::isfinite(window[0]) && std::isfinite(window[1])) moveRingTo(s + k, window);
  }

  mesh->computeSilhouette(viewport);
  const int fitted =
      static_cast<int>(std::min({mesh->silhouette[0].size(), mesh->silhouette[1].size(), centres.size()})) - s;
  double d = mesh->ringRadii[s - 1];
  SnapSide sides[2];
  for (int k = 0; k < 2 && fitted > 0; ++k)
    sides[k].lastHit = viewport->projectToImage(vertexPosition(*mesh, mesh->silhouette[k][s - 1]), nullptr);

  for (int k = 0; k < std::min(n, fitted); ++k) {
    const int i = s + k;
    if (!(mesh->ringRadii[i] > 0)) continue;
    RingEdges edges;
    d = fitRingRadius(mesh, i, frame, d, outline, bendShare(k, n), sides, edges);
    const Vec2d across = edges.vertex[1] - edges.vertex[0];
    if (edges.bothSides() && k < n - 1 && across.sqrnorm() > 0) {
      // Move the ring sideways to the middle of the two edges found.
      const double* r = edges.ratio;
      const double* projected = edges.projRadius;
      const Vec2d shift = (r[1] - r[0]) * projected[0] / (projected[0] / projected[1] + 1) * across / across.norm();
      const Vec3d w = viewport->project(centres[i]);
      moveRingTo(i, Vec2d(w[0], w[1]) + shift);
    }
    mesh->scaleRing(i, d);
  }
  mesh->buildBendFaces();
}

void Orvane::resnap(OVMesh* mesh, bool skipTexture, const RingOutline* prior, const RingOutline* priorBend) {
  resnapRadii(mesh, prior);
  const Vec3d& normal = mesh->bendNormal;
  // NaN compares unequal to 0, so a broken normal counts as set and is consumed too.
  const bool planeGiven = normal[0] != 0 || normal[1] != 0 || normal[2] != 0;
  resweepAxis(mesh, !planeGiven, priorBend);
  if (planeGiven) mesh->bendNormal = Vec3d(0, 0, 0);
  if (mesh->textureId != -1 && !skipTexture) updateTexture(mesh);
}

}  // namespace ov
