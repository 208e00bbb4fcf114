#include "XrCurveEx.h"

#include "Prefetch.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace {

// Angles are kept in single precision with these roundings of pi and its multiples.
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kThreeHalvesPi = 4.712389f;
constexpr float kQuarterPi = 0.7853982f;
constexpr float kEighthPi = 0.3926991f;

// Thresholds of the linking as the modeling core and the border tool use it.
constexpr float kLowStrength = 0.05f;
constexpr float kStartStrength = 0.2f;

struct Offset {
  int dx;
  int dy;
};

cv::Point operator+(cv::Point p, Offset d) { return {p.x + d.dx, p.y + d.dy}; }

// The 8-neighbourhood in row-major order, for the tangent estimate.
constexpr Offset neighbourOffsets[8] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};

// Row i: the other neighbours of neighbourOffsets[i], farthest from it first.
constexpr int neighbourSearchOrder[8][7] = {{7, 4, 6, 2, 5, 1, 3}, {6, 5, 7, 3, 4, 0, 2}, {5, 3, 6, 0, 7, 1, 4},
                                            {4, 2, 7, 1, 6, 0, 5}, {3, 0, 5, 1, 6, 2, 7}, {2, 1, 4, 0, 7, 3, 6},
                                            {1, 0, 2, 3, 4, 5, 7}, {0, 1, 3, 2, 5, 4, 6}};

// Direction k lies at angle k * pi/4.
constexpr Offset dir8[8] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

// Two-pixel jumps: direction k lies at angle k * pi/8.
constexpr Offset dir16[16] = {{2, 0},  {2, 1},   {2, 2},   {1, 2},   {0, 2},  {-1, 2}, {-2, 2}, {-2, 1},
                              {-2, 0}, {-2, -1}, {-2, -2}, {-1, -2}, {0, -2}, {1, -2}, {2, -2}, {2, -1}};

// A tangent is known only up to a half turn: folds an angle difference into [-pi/2, pi/2).
float foldHalfTurn(float delta) {
  if (delta < 0) delta += kTwoPi;
  if (delta >= kPi) delta -= kPi;
  if (delta >= kHalfPi) delta -= kPi;
  return delta;
}

// The directions k + 1 and k - 1 (of n, each unit radians apart), the one whose angle is
// closer to angle first; on a tie k - 1 first.
void sideDirections(int k, int n, float unit, float angle, int& first, int& second) {
  const int plus = (k + 1) % n;
  const int minus = (k + n - 1) % n;
  const bool plusCloser = std::fabs(foldHalfTurn(static_cast<float>(plus) * unit - angle)) <
                          std::fabs(foldHalfTurn(static_cast<float>(minus) * unit - angle));
  first = plusCloser ? plus : minus;
  second = plusCloser ? minus : plus;
}

int directionIndex(float angle, float unit, int n) { return static_cast<int>(angle / unit + 0.5f) % n; }

int signOf(float v) { return v > 0 ? 1 : -1; }

// Bit j set when neighbour j (neighbourOffsets) of column x in the middle row is above 0.01, the
// presence test of the tangent estimate.
int neighbourPattern(const float* above, const float* row, const float* below, int x) {
  return (above[x - 1] > 0.01f) | (above[x] > 0.01f) << 1 | (above[x + 1] > 0.01f) << 2 | (row[x - 1] > 0.01f) << 3 |
         (row[x + 1] > 0.01f) << 4 | (below[x - 1] > 0.01f) << 5 | (below[x] > 0.01f) << 6 |
         (below[x + 1] > 0.01f) << 7;
}

// A walk waits mostly for the map rows it enters, which no hardware prefetcher foresees: the maps
// are read this many pixels ahead along the running angle, where the walk is likely to be two
// steps later.
constexpr int kPrefetchSteps = 4;

// The per-pixel passes run on stripes of this many rows in parallel. The stripes are fixed by the
// image alone, so results gathered stripe by stripe come out in the same order on any number of
// threads.
constexpr int kStripeRows = 32;

int stripeCount(int rows) { return (rows + kStripeRows - 1) / kStripeRows; }

// Calls body(stripe, firstRow, endRow) for every stripe of rows, in parallel.
template <typename Body>
void forEachStripe(int rows, const Body& body) {
  cv::parallel_for_(cv::Range(0, stripeCount(rows)), [&](const cv::Range& stripes) {
    for (int s = stripes.start; s < stripes.end; ++s) body(s, s * kStripeRows, std::min(rows, (s + 1) * kStripeRows));
  });
}

}  // namespace

XrCurveEx::XrCurveEx(float maxAngleDiff) : _maxAngleDiff(maxAngleDiff) {}

void XrCurveEx::allocateMaps(int width, int height) {
  _rows = height;
  _cols = width;
  _pDer1f.create(height, width, CV_32FC1);
  _pAngle1f.create(height, width, CV_32FC1);
  _pLabel1i.create(height, width, CV_32SC1);
  _pLinkDir1i.create(height, width, CV_32SC1);
}

void XrCurveEx::setEdgeImage(const cv::Mat& image) {
  // Row pointers below read the image as single floats.
  if (!image.empty() && image.type() != CV_32FC1)
    CV_Error(cv::Error::StsUnsupportedFormat, "the edge image must be 32-bit float with one channel");
  allocateMaps(image.cols, image.rows);
  forEachStripe(_rows, [&](int, int firstRow, int endRow) {
    image.rowRange(firstRow, endRow).copyTo(_pDer1f.rowRange(firstRow, endRow));
    estimateOrientations(image, firstRow, endRow);
  });
}

void XrCurveEx::setEdgeMap(const cv::Mat& edgeMap) {
  if (edgeMap.channels() != 1) CV_Error(cv::Error::StsUnsupportedFormat, "the edge map must have one channel");
  allocateMaps(edgeMap.cols, edgeMap.rows);
  // The tangents read the neighbouring rows, so every stripe is converted before any is estimated.
  forEachStripe(_rows, [&](int, int firstRow, int endRow) {
    edgeMap.rowRange(firstRow, endRow).convertTo(_pDer1f.rowRange(firstRow, endRow), CV_32F, 1.0 / 255.0, 0);
  });
  forEachStripe(_rows, [&](int, int firstRow, int endRow) { estimateOrientations(_pDer1f, firstRow, endRow); });
}

void XrCurveEx::estimateOrientations(const cv::Mat& image, int firstRow, int endRow) {
  const std::array<float, 256>& tangents = tangentTable();
  for (int y = firstRow; y < endRow; ++y) {
    float* angles = _pAngle1f.ptr<float>(y);
    std::fill(angles, angles + _cols, 0.f);
    // The estimate is 0 on the border.
    if (y < 1 || y >= _rows - 1) continue;
    const float* above = image.ptr<float>(y - 1);
    const float* row = image.ptr<float>(y);
    const float* below = image.ptr<float>(y + 1);
    for (int x = 1; x < _cols - 1; ++x)
      if (row[x] > 0.5f) angles[x] = tangents[neighbourPattern(above, row, below, x)];
  }
}

const std::array<float, 256>& XrCurveEx::tangentTable() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> tangents{};
    cv::Mat patch(3, 3, CV_32FC1);
    for (int pattern = 0; pattern < 256; ++pattern) {
      patch.setTo(0);
      for (int j = 0; j < 8; ++j)
        if (pattern & (1 << j)) patch.at<float>(1 + neighbourOffsets[j].dy, 1 + neighbourOffsets[j].dx) = 1;
      float theta = orientationFromNeighbours(patch, 1, 1);
      if (theta < 0) theta = static_cast<float>(theta + CV_PI);
      tangents[static_cast<std::size_t>(pattern)] = theta;
    }
    return tangents;
  }();
  return table;
}

float XrCurveEx::orientationFromNeighbours(const cv::Mat& image, int x, int y) {
  if (x < 1 || x >= image.cols - 1 || y < 1 || y >= image.rows - 1) return 0;
  const float* centre = image.ptr<float>(y) + x;
  const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(image.step1());
  bool present[8];
  for (int j = 0; j < 8; ++j) present[j] = centre[neighbourOffsets[j].dy * stride + neighbourOffsets[j].dx] > 0.01f;

  const int i = static_cast<int>(std::find(present, present + 8, true) - present);
  if (i == 8) return 0;
  const Offset di = neighbourOffsets[i];
  const float towardsFirst = std::atan2(static_cast<float>(-di.dy), static_cast<float>(-di.dx));
  const int* order = neighbourSearchOrder[i];
  const int* other = std::find_if(order, order + 7, [&](int k) { return present[k]; });
  if (other == order + 7) return towardsFirst;
  const Offset dk = neighbourOffsets[*other];
  const int sx = di.dx + dk.dx;
  const int sy = di.dy + dk.dy;
  if (sx == 0 && sy == 0) return towardsFirst;
  return std::atan2(static_cast<float>(-sx), static_cast<float>(sy));
}

void XrCurveEx::requireMaps(const char* function) const {
  if (_pDer1f.data == nullptr || _pLabel1i.data == nullptr)
    cv::error(cv::Error::StsAssert, "_pDer1f.data != NULL && _pLabel1i.data != NULL", function,
              "OtherAlg/XrCurveEx.cpp", __LINE__);
}

void XrCurveEx::NoneMaximalSuppress(float low, float start) {
  requireMaps("XrCurveEx::NoneMaximalSuppress");
  std::vector<std::vector<StartPoint>> found(static_cast<std::size_t>(stripeCount(_rows)));
  forEachStripe(_rows, [&](int stripe, int firstRow, int endRow) {
    suppressRows(firstRow, endRow, low, start, &found[static_cast<std::size_t>(stripe)]);
  });
  _startPoints.clear();
  _startPoints.reserve(static_cast<std::size_t>(static_cast<double>(_rows) * 0.08 * _cols));
  for (const std::vector<StartPoint>& points : found)
    _startPoints.insert(_startPoints.end(), points.begin(), points.end());
}

void XrCurveEx::markCandidates(float low) {
  requireMaps("XrCurveEx::NoneMaximalSuppress");
  forEachStripe(_rows, [&](int, int firstRow, int endRow) { suppressRows(firstRow, endRow, low, 0, nullptr); });
  _startPoints.clear();
}

void XrCurveEx::suppressRows(int firstRow, int endRow, float low, float start, std::vector<StartPoint>* found) {
  for (int y = firstRow; y < endRow; ++y) {
    int* labels = _pLabel1i.ptr<int>(y);
    std::fill(labels, labels + _cols, -1);
    if (y < 1 || y >= _rows - 1) continue;
    const float* above = _pDer1f.ptr<float>(y - 1);
    const float* row = _pDer1f.ptr<float>(y);
    const float* below = _pDer1f.ptr<float>(y + 1);
    const float* angles = _pAngle1f.ptr<float>(y);
    for (int x = 1; x < _cols - 1; ++x) {
      const float h = row[x];
      if (h < low) continue;
      const float s = std::sin(angles[x]);
      const float c = std::cos(angles[x]);
      // Unit steps across the tangent: (sx, 0) weighed by s^2 and (0, sy) weighed by c^2.
      const int sx = std::fabs(s) < 1e-10 ? 0 : signOf(s);
      const int sy = std::fabs(c) < 1e-10 ? 0 : signOf(-c);
      const float* ahead = sy > 0 ? below : (sy < 0 ? above : row);
      const float* behind = sy > 0 ? above : (sy < 0 ? below : row);
      const float c2 = c * c;
      const float s2 = s * s;
      if (h >= c2 * ahead[x] + s2 * row[x + sx] && h >= c2 * behind[x] + s2 * row[x - sx]) {
        labels[x] = -2;
        if (found && h >= start) found->push_back({h, cv::Point(x, y)});
      }
    }
  }
}

bool XrCurveEx::startPointGreater(const StartPoint& a, const StartPoint& b) { return a.value > b.value; }

bool XrCurveEx::normaliseStrength() {
  // A binary edge map already spans [0, 1], where cv::normalize scales by 1 and shifts by 0.
  const auto stripes = static_cast<std::size_t>(stripeCount(_rows));
  std::vector<float> lowest(stripes, 0), highest(stripes, 0);
  std::vector<char> between(stripes, 0);
  forEachStripe(_rows, [&](int stripe, int firstRow, int endRow) {
    const auto s = static_cast<std::size_t>(stripe);
    float low = _pDer1f.ptr<float>(firstRow)[0], high = low;
    bool other = false;
    for (int y = firstRow; y < endRow; ++y) {
      const float* row = _pDer1f.ptr<float>(y);
      for (int x = 0; x < _cols; ++x) {
        low = std::min(low, row[x]);
        high = std::max(high, row[x]);
        other |= row[x] != 0.f && row[x] != 1.f;
      }
    }
    lowest[s] = low;
    highest[s] = high;
    between[s] = other;
  });
  const bool unitRange = stripes > 0 && *std::min_element(lowest.begin(), lowest.end()) == 0 &&
                         *std::max_element(highest.begin(), highest.end()) == 1;
  if (!unitRange) cv::normalize(_pDer1f, _pDer1f, 0, 1, cv::NORM_MINMAX);
  return unitRange && std::none_of(between.begin(), between.end(), [](char b) { return b != 0; });
}

const std::vector<CurveEdge>& XrCurveEx::Link(float low, float start) {
  linkChains(low, start);
  // Each curve reads the finished links only, so the curves are followed in parallel.
  cv::parallel_for_(cv::Range(0, static_cast<int>(_edges.size())), [&](const cv::Range& curves) {
    for (int i = curves.start; i < curves.end; ++i) collectPoints(_edges[static_cast<std::size_t>(i)]);
  });
  return _edges;
}

void XrCurveEx::linkChains(float low, float start, bool keepStrength) {
  // On a binary strength every candidate has the value 1 (low being above 0): all are start points
  // when start is at most 1, all equally strong, so that the stable sort would leave them in the
  // row-major order of the scan. A scan of the pixel states then visits them in that order without
  // listing them: on a photograph's edges the list would hold millions of points.
  const bool scanCandidates = normaliseStrength() && low > 0 && start <= 1;
  if (scanCandidates)
    markCandidates(low);
  else
    NoneMaximalSuppress(low, start);
  requireMaps("XrCurveEx::Link");
  // Stable, so equally strong start points keep their row-major order.
  if (!std::is_sorted(_startPoints.begin(), _startPoints.end(), startPointGreater))
    std::stable_sort(_startPoints.begin(), _startPoints.end(), startPointGreater);
  if (!keepStrength) {
    // The link directions are not written yet, so their pages were never touched: giving them up
    // costs nothing, and the strength's touched pages are written instead of fresh ones.
    _pLinkDir1i.release();
    _pDer1f.release();
    _pLinkDir1i.create(_rows, _cols, CV_32SC1);
  }
  forEachStripe(_rows, [&](int, int firstRow, int endRow) { _pLinkDir1i.rowRange(firstRow, endRow).setTo(-1); });
  _edges.clear();
  _edges.reserve(static_cast<std::size_t>(static_cast<double>(_cols) * 0.01 * _rows));

  CurveEdge e;
  const auto linkFrom = [&](cv::Point p) {
    traceEdge(p, e, false);
    traceEdge(p, e, true);
    if (e.pointNum > 4) {
      _edges.push_back(e);
      ++e.index;
    } else {
      dropChain(e);
    }
  };
  if (scanCandidates) {
    for (int y = 1; y < _rows - 1; ++y) {
      const int* states = _pLabel1i.ptr<int>(y);
      for (int x = 1; x < _cols - 1; ++x)
        if (states[x] == -2) linkFrom(cv::Point(x, y));
    }
    return;
  }
  for (const StartPoint& p : _startPoints)
    if (label(p.position) == -2) linkFrom(p.position);
}

std::vector<CurveEdge> XrCurveEx::takeEdges() {
  std::vector<CurveEdge> edges;
  edges.swap(_edges);
  return edges;
}

cv::Mat XrCurveEx::takeCurveLabels() {
  // After linking the pixels of kept curve k, and only those, hold k >= 0: dropped chains were
  // set back to -3, and no step takes a pixel of a kept curve.
  forEachStripe(_rows, [&](int, int firstRow, int endRow) {
    for (int y = firstRow; y < endRow; ++y) {
      int* states = _pLabel1i.ptr<int>(y);
      for (int x = 0; x < _cols; ++x) states[x] = states[x] >= 0 ? states[x] + 1 : 0;
    }
  });
  cv::Mat labels = _pLabel1i;
  _pLabel1i.release();
  return labels;
}

void XrCurveEx::dropChain(const CurveEdge& e) {
  cv::Point q = e.start;
  for (int i = 1; i < e.pointNum; ++i) {
    label(q) = -3;
    q = q + dir8[linkDir(q)];
  }
  label(q) = -3;
}

void XrCurveEx::collectPoints(CurveEdge& e) const {
  e.points.resize(static_cast<std::size_t>(e.pointNum));
  e.points[0] = e.start;
  float sum = 0;
  for (int k = 1; k < e.pointNum; ++k) {
    const cv::Point previous = e.points[k - 1];
    e.points[k] = previous + dir8[_pLinkDir1i.ptr<int>(previous.y)[previous.x]];
    sum += _pDer1f.ptr<float>(e.points[k].y)[e.points[k].x];
  }
  e.meanResponse = sum / static_cast<float>(e.pointNum);
}

void XrCurveEx::traceEdge(cv::Point start, CurveEdge& e, bool backward) {
  cv::Point current = start;
  float angle = angleAt(start);
  if (backward) {
    angle += kPi;
    if (angle >= kTwoPi) angle -= kTwoPi;
  } else {
    e.pointNum = 1;
    label(start) = e.index;
  }
  while (stepAlong(current, angle, e, backward)) {
    const Offset d = dir8[directionIndex(angle, kQuarterPi, 8)];
    const cv::Point ahead(current.x + kPrefetchSteps * d.dx, current.y + kPrefetchSteps * d.dy);
    if (inside(ahead)) {
      prefetch(&label(ahead));
      prefetch(&angleAt(ahead));
      prefetch(&linkDir(ahead));
    }
  }
  if (backward)
    e.start = current;
  else
    e.end = current;
}

bool XrCurveEx::stepAlong(cv::Point& current, float& angle, CurveEdge& e, bool backward) {
  const int k16 = directionIndex(angle, kEighthPi, 16);
  if (stepNext16(current, angle, e, k16, backward)) return true;
  const int k8 = directionIndex(angle, kQuarterPi, 8);
  if (stepNext8(current, angle, e, k8, backward)) return true;
  int first = 0;
  int second = 0;
  sideDirections(k16, 16, kEighthPi, angle, first, second);
  if (stepNext16(current, angle, e, first, backward) || stepNext16(current, angle, e, second, backward)) return true;
  sideDirections(k8, 8, kQuarterPi, angle, first, second);
  return stepNext8(current, angle, e, first, backward) || stepNext8(current, angle, e, second, backward);
}

bool XrCurveEx::stepNext8(cv::Point& current, float& angle, CurveEdge& e, int k, bool backward) {
  const cv::Point q = current + dir8[k];
  if (!inside(q)) return false;
  int& state = label(q);
  if (state != -2 && state != -3) return false;
  float& pixelAngle = angleAt(q);
  if (!withinAngle(angle, pixelAngle)) return false;

  state = e.index;
  if (backward)
    linkDir(q) = (k + 4) % 8;
  else
    linkDir(current) = k;
  e.pointNum += 1;
  unwrapOrientation(angle, pixelAngle);
  current = q;
  return true;
}

bool XrCurveEx::stepNext16(cv::Point& current, float& angle, CurveEdge& e, int k, bool backward) {
  const cv::Point q2 = current + dir16[k];
  if (!inside(q2)) return false;
  int& state2 = label(q2);
  if (state2 > -2) return false;

  // The bridge lies within the box spanned by current and q2, so inside the image. It is checked
  // before the angle: along a chain of neighbours it is a candidate, and the jump fails without
  // reading the angle map.
  int g = k / 2;
  cv::Point q1 = current + dir8[g];
  if (label(q1) >= -1 && k % 2 == 1) {
    g = ((k + 1) / 2) % 8;
    q1 = current + dir8[g];
  }
  int& state1 = label(q1);
  if (state1 != -1) return false;
  float& angle2 = angleAt(q2);
  if (!withinAngle(angle, angle2)) return false;
  const int m = (k - g) % 8;  // from q1 to q2

  state1 = e.index;
  state2 = e.index;
  if (backward) {
    linkDir(q1) = (g + 4) % 8;
    linkDir(q2) = (m + 4) % 8;
  } else {
    linkDir(current) = g;
    linkDir(q1) = m;
  }
  e.pointNum += 2;
  unwrapOrientation(angle, angleAt(q1));
  unwrapOrientation(angle, angle2);
  current = q2;
  return true;
}

bool XrCurveEx::withinAngle(float angle, float pixelAngle) const {
  // A folded difference lies within [-pi/2, pi/2]: a larger bound, as the 2 pi of the callers,
  // passes every step without the arithmetic.
  return _maxAngleDiff >= kHalfPi || !(std::fabs(foldHalfTurn(angle - pixelAngle)) > _maxAngleDiff);
}

void XrCurveEx::unwrapOrientation(float& angle, float& pixelAngle) {
  if (pixelAngle >= angle + kThreeHalvesPi) {
    pixelAngle -= kTwoPi;
    angle = pixelAngle;
    if (angle < 0) angle += kTwoPi;
  } else if (angle >= pixelAngle + kThreeHalvesPi) {
    pixelAngle += kTwoPi;
    angle = pixelAngle;
    if (angle >= kTwoPi) angle -= kTwoPi;
  } else if (pixelAngle >= angle + kHalfPi) {
    pixelAngle -= kPi;
    angle = pixelAngle;
    if (angle < 0) angle += kTwoPi;
  } else if (angle >= pixelAngle + kHalfPi) {
    pixelAngle += kPi;
    angle = pixelAngle;
    if (angle >= kTwoPi) angle -= kTwoPi;
  } else {
    angle = pixelAngle;
  }
  pixelAngle = angle;
}

namespace {

// The linker's own map becomes the labels, saving a picture-sized allocation; a labels image that
// already has the size and type keeps its pixels' buffer, as cv::Mat::create would.
void takeLabelsInto(XrCurveEx& linker, cv::Mat& labels) {
  cv::Mat curveLabels = linker.takeCurveLabels();
  if (labels.size() == curveLabels.size() && labels.type() == CV_32SC1)
    curveLabels.copyTo(labels);
  else
    labels = curveLabels;
}

}  // namespace

void extractCurves(const cv::Mat& edgeMap, cv::Mat& labels, std::vector<CurveEdge>& edges) {
  edges.clear();
  if (edgeMap.empty()) {
    labels.release();
    return;
  }
  XrCurveEx linker(kTwoPi);
  // Converted before labels is written: labels may be edgeMap itself.
  linker.setEdgeMap(edgeMap);
  linker.Link(kLowStrength, kStartStrength);
  edges = linker.takeEdges();
  takeLabelsInto(linker, labels);
}

void extractCurveLabels(const cv::Mat& edgeMap, cv::Mat& labels) {
  if (edgeMap.empty()) {
    labels.release();
    return;
  }
  XrCurveEx linker(kTwoPi);
  linker.setEdgeMap(edgeMap);
  linker.linkChains(kLowStrength, kStartStrength, false);
  takeLabelsInto(linker, labels);
}

void extractEdgePolylines(const cv::Mat& edgeMap, cv::Mat& labels, std::vector<std::vector<cv::Point>>& polylines) {
  std::vector<CurveEdge> edges;
  extractCurves(edgeMap, labels, edges);
  polylines.clear();
  polylines.reserve(edges.size());
  for (CurveEdge& e : edges) polylines.push_back(std::move(e.points));
}
