#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <vector>

// Pixel coordinates throughout: cv::Point (x = column, y = row), rows in the image's own order
// (row 0 first); directions and angles are measured with x to the right and y downwards.

// One extracted edge curve.
struct CurveEdge {
  int index = 0;                  // 0-based number of the curve in the list
  int pointNum = 0;               // number of pixels
  float meanResponse = 0;         // sum of the edge strength over the points after the first, / pointNum
  cv::Point start;                // first pixel
  cv::Point end;                  // last pixel
  std::vector<cv::Point> points;  // the pixels from start to end; consecutive points are 8-neighbours
};

// Links the edge pixels of a binary edge image (8-bit, one channel, edge = 255) into curves.
// labels becomes a 32-bit signed image of the edge map's size: curve i (0-based) is labelled
// i + 1, 0 elsewhere. labels may be the same object as edgeMap. Curves of four pixels or
// fewer are dropped; pixels on the image border never belong to a curve. An empty edge map
// gives an empty labels image and no curves; an edge map of more than one channel raises
// cv::Exception.
void extractCurves(const cv::Mat& edgeMap, cv::Mat& labels, std::vector<CurveEdge>& edges);

// The labels of extractCurves alone: the same labels image, without following each curve for its
// points. For callers that keep only the labels.
void extractCurveLabels(const cv::Mat& edgeMap, cv::Mat& labels);

// As extractCurves, returning each curve's points.
void extractEdgePolylines(const cv::Mat& edgeMap, cv::Mat& labels, std::vector<std::vector<cv::Point>>& polylines);

// Curve linker over an edge-strength image. It estimates each edge pixel's tangent from its
// 8-neighbourhood, keeps the pixels that are maxima across their tangent, and walks from the
// strongest of them along the running tangent, first forwards and then backwards, preferring
// two-pixel jumps over a non-candidate gap pixel to single steps.
class XrCurveEx {
 public:
  // A candidate pixel strong enough to start a curve.
  struct StartPoint {
    float value = 0;  // edge strength at the pixel
    cv::Point position;
  };

  // maxAngleDiff: the largest tangent difference (radians) accepted between consecutive pixels.
  explicit XrCurveEx(float maxAngleDiff);

  // image: 32-bit float, one channel, edge pixels > 0.5. Sizes the maps, estimates the tangent
  // angles (in [0, pi]) and keeps a copy of image as the edge strength.
  void setEdgeImage(const cv::Mat& image);

  // As setEdgeImage on edgeMap (one channel, any depth; edge = 255 for 8 bits) converted to 32-bit
  // float with scale 1/255, converting straight into the edge strength. Raises cv::Exception for
  // an edge map of more than one channel.
  void setEdgeMap(const cv::Mat& edgeMap);

  // Sets the image size and (re)creates each map whose size or type differs.
  void allocateMaps(int width, int height);

  // Tangent angle (radians) at (x, y) of image (32-bit float) from its neighbours above 0.01;
  // 0 on the border and for a pixel without such neighbours.
  static float orientationFromNeighbours(const cv::Mat& image, int x, int y);

  // Marks the interior pixels of strength >= low that are maxima across their tangent as
  // candidates (-2, others -1) and lists those of strength >= start as start points.
  void NoneMaximalSuppress(float low, float start);

  // Normalises the edge strength to [0, 1], finds the candidates and links them into curves of
  // more than four pixels. Raises cv::Exception (code -215) when no edge image is set.
  const std::vector<CurveEdge>& Link(float low, float start);

  // Link without its last stage: the pixel states and links are final, but the curve records
  // hold only index, pointNum, start and end (no points, meanResponse 0). Without keepStrength the
  // edge strength, which then only the last stage would read, is released once the candidates are
  // found, so that an allocator that reuses freed buffers (as during a picture load) gives its
  // buffer to the link directions.
  void linkChains(float low, float start, bool keepStrength = true);

  // Hands over the curves of the last Link, leaving none.
  std::vector<CurveEdge> takeEdges();

  // Turns the pixel states of the last Link into the curve labels of extractCurves (curve i as
  // i + 1, 0 elsewhere) and hands that 32-bit signed map over; the linker keeps no label map, so
  // it needs a new edge image before it links again.
  cv::Mat takeCurveLabels();

  // Larger value first.
  static bool startPointGreater(const StartPoint& a, const StartPoint& b);

 private:
  // Tangent angles of rows [firstRow, endRow) from image, the unnormalised edge strength.
  void estimateOrientations(const cv::Mat& image, int firstRow, int endRow);
  // The tangent estimate of an interior pixel depends only on which of its eight neighbours are
  // present: the angle in [0, pi] for each pattern (bit j for neighbourOffsets[j]), worked out
  // once by orientationFromNeighbours itself, so that no pixel needs its own arc tangent.
  static const std::array<float, 256>& tangentTable();
  // NoneMaximalSuppress on rows [firstRow, endRow), appending their start points to found (when
  // given) in row-major order.
  void suppressRows(int firstRow, int endRow, float low, float start, std::vector<StartPoint>* found);
  // NoneMaximalSuppress's candidates without its start points (the list is left empty).
  void markCandidates(float low);
  // Normalises the edge strength to [0, 1] as cv::normalize does, skipping the identity; true when
  // every value is then 0 or 1.
  bool normaliseStrength();
  // Extends e from start in one direction until no step is possible. The step functions below are
  // inline so that they are folded into this loop, the one part of the linking that runs on a
  // single thread.
  void traceEdge(cv::Point start, CurveEdge& e, bool backward);
  // Tries the jumps and steps around the running angle in order; true when one was taken.
  inline bool stepAlong(cv::Point& current, float& angle, CurveEdge& e, bool backward);
  // One step to the 8-neighbour in direction k (angle k * pi/4).
  inline bool stepNext8(cv::Point& current, float& angle, CurveEdge& e, int k, bool backward);
  // A jump of two pixels in direction k (angle k * pi/8) over a non-candidate bridge pixel.
  inline bool stepNext16(cv::Point& current, float& angle, CurveEdge& e, int k, bool backward);
  // The angle test of a step: the folded difference of the running and the pixel's angle is at
  // most _maxAngleDiff.
  inline bool withinAngle(float angle, float pixelAngle) const;
  // Shifts a pixel's angle by whole or half turns to agree with the running angle, which then
  // takes the pixel's angle (kept in [0, 2 pi)).
  static inline void unwrapOrientation(float& angle, float& pixelAngle);

  // Returns the pixels of a chain too short to keep to the pool (-3).
  void dropChain(const CurveEdge& e);
  // Fills points and meanResponse by following the link directions from start.
  void collectPoints(CurveEdge& e) const;
  // Raises the image library's assertion error when there is no edge image.
  void requireMaps(const char* function) const;

  int& label(cv::Point p) { return _pLabel1i.ptr<int>(p.y)[p.x]; }
  int& linkDir(cv::Point p) { return _pLinkDir1i.ptr<int>(p.y)[p.x]; }
  float& angleAt(cv::Point p) { return _pAngle1f.ptr<float>(p.y)[p.x]; }
  bool inside(cv::Point p) const {
    return static_cast<unsigned>(p.x) < static_cast<unsigned>(_cols) &&
           static_cast<unsigned>(p.y) < static_cast<unsigned>(_rows);
  }

  cv::Mat _pDer1f;      // 32-bit float: edge strength, normalised to [0, 1] by Link
  cv::Mat _pAngle1f;    // 32-bit float: tangent angle (radians), rewritten while linking
  cv::Mat _pLabel1i;    // 32-bit signed: -1 not a candidate, -2 free candidate, -3 from a dropped
                        // chain, k >= 0 part of curve k
  cv::Mat _pLinkDir1i;  // 32-bit signed: 8-direction to the next pixel of its curve, -1 elsewhere
  std::vector<StartPoint> _startPoints;
  std::vector<CurveEdge> _edges;
  int _rows = 0;
  int _cols = 0;
  float _maxAngleDiff;
};
