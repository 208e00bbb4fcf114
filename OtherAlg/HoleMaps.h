#pragma once

#include <opencv2/core.hpp>

#include <vector>

// Maps of the hole that the foreground removal fills. Positions are (column, row), row 0 first.

// The bounding rectangle of the pixels above 10 of an 8-bit map, grown by margin on every side
// and clamped to the map; an empty rectangle when no pixel is above 10.
cv::Rect holeRectangle(const cv::Mat& map, int margin);

// The map of size ((W + 1) / 2, (H + 1) / 2) whose pixel (x, y) is the map's pixel (2x, 2y).
cv::Mat halveNearest(const cv::Mat& map);

// One pixel of the hole's outer rings with the share the filled colour takes there.
struct BlendWeight {
  int x;
  int y;
  float weight;
};

// The 10 outer rings of the hole (pixels above 10 of an 8-bit map, the others 0 or at most 10), each
// ring what one 3 x 3 erosion of the hole removes (outside the map counts as hole), listed ring by ring from the outside in and
// within a ring column by column, top to bottom. Ring k has the weight k / 10: 0 for the outermost
// ring, 0.9 for the tenth.
std::vector<BlendWeight> bandBlendWeights(const cv::Mat& hole);
