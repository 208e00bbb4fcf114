#include "HoleMaps.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

cv::Rect holeRectangle(const cv::Mat& map, int margin) {
  CV_Assert(map.type() == CV_8UC1);
  int minX = map.cols, maxX = -1, minY = map.rows, maxY = -1;
  for (int y = 0; y < map.rows; ++y) {
    const uchar* row = map.ptr<uchar>(y);
    for (int x = 0; x < map.cols; ++x) {
      if (row[x] <= 10) continue;
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y);
    }
  }
  if (maxX < 0) return cv::Rect();
  const int x = std::max(minX - margin, 0);
  const int y = std::max(minY - margin, 0);
  return cv::Rect(x, y, std::min(maxX + margin + 1, map.cols) - x, std::min(maxY + margin + 1, map.rows) - y);
}

cv::Mat halveNearest(const cv::Mat& map) {
  cv::Mat half((map.rows + 1) / 2, (map.cols + 1) / 2, map.type());
  const size_t pixelSize = map.elemSize();
  for (int y = 0; y < half.rows; ++y) {
    const uchar* from = map.ptr(2 * y);
    uchar* to = half.ptr(y);
    for (int x = 0; x < half.cols; ++x) std::copy_n(from + 2 * x * pixelSize, pixelSize, to + x * pixelSize);
  }
  return half;
}

std::vector<BlendWeight> bandBlendWeights(const cv::Mat& hole) {
  CV_Assert(hole.type() == CV_8UC1);
  std::vector<BlendWeight> weights;
  // The rings lie in the hole's bounding box; one pixel more on each side keeps the erosion's view
  // of the hole's surroundings, and where the box meets the map's edge the edge is the same.
  const cv::Rect box = holeRectangle(hole, 1);
  if (box.empty()) return weights;
  cv::Mat current = hole(box).clone(), eroded, ring;
  const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
  for (int k = 0; k < 10; ++k) {
    // The default border of erode counts outside the map as set.
    cv::erode(current, eroded, square);
    cv::bitwise_xor(current, eroded, ring);
    for (int x = 0; x < ring.cols; ++x)
      for (int y = 0; y < ring.rows; ++y)
        if (ring.at<uchar>(y, x) > 10) weights.push_back({box.x + x, box.y + y, static_cast<float>(k) / 10.0f});
    std::swap(current, eroded);
  }
  return weights;
}
