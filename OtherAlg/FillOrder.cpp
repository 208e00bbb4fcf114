#include "FillOrder.h"

#include "EightNeighbours.h"

#include <opencv2/imgproc.hpp>

namespace {

constexpr uchar kRegion = 255;
constexpr uchar kVisited = 128;

bool inside(const cv::Mat& map, cv::Point p) { return p.x >= 0 && p.y >= 0 && p.x < map.cols && p.y < map.rows; }

}  // namespace

std::vector<cv::Point> onionPeelOrder(const cv::Mat& region, int direction) {
  CV_Assert(region.type() == CV_8UC1);
  std::vector<cv::Point> order;
  const int set = cv::countNonZero(region);
  if (set == 0) return order;
  // Erosion counts outside the map as set, so a region filling the whole map survives every
  // erosion: it has no rings.
  if (static_cast<size_t>(set) == region.total()) return direction < 0 ? chainExpansionOrder(region) : order;

  // A pixel survives one 3 x 3 erosion fewer than its chessboard distance to the nearest unset
  // pixel of the map: that count is its ring. One distance transform in place of an erosion of the
  // whole map per ring, which grows with the cube of the hole's size.
  cv::Mat distance;
  cv::distanceTransform(region, distance, cv::DIST_C, 3, CV_32F);
  double farthest = 0;
  cv::minMaxLoc(distance, nullptr, &farthest);
  std::vector<std::vector<cv::Point>> ringPixels(static_cast<size_t>(farthest));
  for (int k = 0; k < region.cols; ++k) {
    const int x = direction < 0 ? k : region.cols - 1 - k;
    for (int y = 0; y < region.rows; ++y)
      if (region.at<uchar>(y, x) == kRegion)
        ringPixels[static_cast<size_t>(distance.at<float>(y, x)) - 1].emplace_back(x, y);
  }
  order.reserve(static_cast<size_t>(set));
  for (const std::vector<cv::Point>& ring : ringPixels) order.insert(order.end(), ring.begin(), ring.end());
  return order;
}

std::vector<cv::Point> chainExpansionOrder(const cv::Mat& region) {
  CV_Assert(region.type() == CV_8UC1);
  cv::Mat map = region.clone();
  std::vector<cv::Point> order = traceBoundaryChain(map);
  std::vector<cv::Point> layer = order, next;
  while (!layer.empty()) {
    order.insert(order.end(), layer.rbegin(), layer.rend());
    next.clear();
    for (const cv::Point& p : layer) {
      for (const cv::Point& offset : kEightNeighbours) {
        const cv::Point q = p + offset;
        if (!inside(map, q) || map.at<uchar>(q) != kRegion) continue;
        map.at<uchar>(q) = kVisited;
        next.push_back(q);
      }
    }
    order.insert(order.end(), next.begin(), next.end());
    std::swap(layer, next);
  }
  return order;
}

std::vector<cv::Point> traceBoundaryChain(cv::Mat& region) {
  CV_Assert(region.type() == CV_8UC1);
  std::vector<cv::Point> chain;
  for (int y = 0; y < region.rows; ++y) {
    for (int x = 0; x < region.cols; ++x) {
      if (region.at<uchar>(y, x) != kRegion || (x > 0 && region.at<uchar>(y, x - 1) != 0)) continue;
      const cv::Point start(x, y);
      cv::Point at = start;
      int direction = 0;
      bool stepped = true;
      while (stepped) {
        chain.push_back(at);
        region.at<uchar>(at) = kVisited;
        stepped = false;
        for (int turn = -2; turn <= 2 && !stepped; ++turn) {
          const int candidate = (direction + turn + 8) % 8;
          const cv::Point next = at + kEightNeighbours[candidate];
          if (next == start) return chain;
          if (inside(region, next) && region.at<uchar>(next) == kRegion) {
            at = next;
            direction = candidate;
            stepped = true;
          }
        }
      }
    }
  }
  return chain;
}
