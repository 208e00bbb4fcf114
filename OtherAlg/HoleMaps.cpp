#include "HoleMaps.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

constexpr int kBlendRings = 10;

}  // namespace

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
  const cv::Mat inside = hole(box) > 10;
  // Erosion counts outside the map as hole: a hole without a pixel outside it has no rings.
  if (static_cast<size_t>(cv::countNonZero(inside)) == inside.total()) return weights;
  // A pixel lies in ring k when it survives k erosions by the 3 x 3 square and not k + 1: when its
  // chessboard distance to the nearest pixel outside the hole is k + 1.
  cv::Mat distance;
  cv::distanceTransform(inside, distance, cv::DIST_C, 3, CV_32F);
  std::vector<std::vector<cv::Point>> rings(kBlendRings);
  for (int x = 0; x < inside.cols; ++x)
    for (int y = 0; y < inside.rows; ++y) {
      const int ring = static_cast<int>(distance.at<float>(y, x)) - 1;
      if (ring >= 0 && ring < kBlendRings) rings[ring].emplace_back(box.x + x, box.y + y);
    }
  for (int k = 0; k < kBlendRings; ++k)
    for (const cv::Point& p : rings[k]) weights.push_back({p.x, p.y, static_cast<float>(k) / kBlendRings});
  return weights;
}
