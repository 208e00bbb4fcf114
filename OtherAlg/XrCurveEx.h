#pragma once

#include <opencv2/core.hpp>

#include <vector>

// One extracted edge curve.
struct CurveEdge {
  int index = 0;            // 0-based number of the curve in the list
  int pointNum = 0;         // number of pixels
  float meanResponse = 0;   // sum of the edge strength over the points after the first, / pointNum
  cv::Point start;          // first pixel
  cv::Point end;            // last pixel
  std::vector<cv::Point> points;  // the pixels from start to end; consecutive points are 8-neighbours
};

// Links the edge pixels of a binary edge image (8-bit, one channel, edge = 255) into curves.
// labels becomes a 32-bit signed image of the edge map's size: curve i (0-based) is labelled
// i + 1, 0 elsewhere. labels may be the same object as edgeMap. Curves of four pixels or
// fewer are dropped; pixels on the image border never belong to a curve.
void extractCurves(const cv::Mat& edgeMap, cv::Mat& labels, std::vector<CurveEdge>& edges);

// As extractCurves, returning each curve's points.
void extractEdgePolylines(const cv::Mat& edgeMap, cv::Mat& labels, std::vector<std::vector<cv::Point>>& polylines);
