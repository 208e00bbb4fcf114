#include "FillOrder.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <vector>

namespace {

using Points = std::vector<cv::Point>;

cv::Mat regionOf(cv::Size size, const std::vector<cv::Rect>& parts) {
  cv::Mat region = cv::Mat::zeros(size, CV_8UC1);
  for (const cv::Rect& part : parts) region(part).setTo(255);
  return region;
}

Points reversed(Points points) { return Points(points.rbegin(), points.rend()); }

Points joined(std::initializer_list<Points> parts) {
  Points all;
  for (const Points& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(OnionPeelOrder, RingsFromTheOutsideInColumnByColumn) {
  const cv::Mat region = regionOf({5, 5}, {{1, 1, 3, 3}});
  const Points leftToRight = {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 3}, {3, 1}, {3, 2}, {3, 3}, {2, 2}};
  const Points rightToLeft = {{3, 1}, {3, 2}, {3, 3}, {2, 1}, {2, 3}, {1, 1}, {1, 2}, {1, 3}, {2, 2}};
  EXPECT_EQ(onionPeelOrder(region, -1), leftToRight);
  EXPECT_EQ(onionPeelOrder(region, +1), rightToLeft);
}

TEST(OnionPeelOrder, TheMapsEdgeIsNoBoundary) {
  // A region along the left edge peels from its right side only.
  const cv::Mat region = regionOf({4, 2}, {{0, 0, 2, 2}});
  const Points expected = {{1, 0}, {1, 1}, {0, 0}, {0, 1}};
  EXPECT_EQ(onionPeelOrder(region, -1), expected);
}

// A region filling its whole 4 x 3 map loses no ring to erosion.
TEST(OnionPeelOrder, AFullMapIsOrderedByChainExpansionOrNotAtAll) {
  const cv::Mat region = regionOf({4, 3}, {{0, 0, 4, 3}});
  const Points chain = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
  const Points inner = {{1, 1}, {2, 1}};
  const Points expected = joined({chain, reversed(chain), inner, reversed(inner)});
  EXPECT_EQ(chainExpansionOrder(region), expected);
  EXPECT_EQ(onionPeelOrder(region, -1), expected);
  EXPECT_TRUE(onionPeelOrder(region, +1).empty());
}

// The rings as their definition makes them: one 3 x 3 erosion after another (outside the map
// counting as set), each ring what the erosion removes, listed column by column.
Points peeledByErosion(const cv::Mat& region, int direction) {
  Points order;
  cv::Mat current = region.clone(), eroded;
  while (cv::countNonZero(current) > 0) {
    cv::erode(current, eroded, cv::Mat());
    const cv::Mat ring = current & ~eroded;
    if (cv::countNonZero(ring) == 0) break;
    for (int k = 0; k < ring.cols; ++k) {
      const int x = direction < 0 ? k : ring.cols - 1 - k;
      for (int y = 0; y < ring.rows; ++y)
        if (ring.at<uchar>(y, x)) order.emplace_back(x, y);
    }
    std::swap(current, eroded);
  }
  return order;
}

// Shapes whose rings differ in length and meet: an ellipse with a hole in it that touches the map's
// top edge, a notched bar along the left edge, two blobs of different sizes.
TEST(OnionPeelOrder, ListsTheRingsThatSuccessiveErosionsRemove) {
  cv::Mat holed = cv::Mat::zeros(40, 60, CV_8UC1);
  cv::ellipse(holed, {30, 8}, {24, 18}, 20, 0, 360, cv::Scalar(255), cv::FILLED);
  cv::circle(holed, {34, 12}, 4, cv::Scalar(0), cv::FILLED);
  cv::Mat bar = regionOf({30, 25}, {{0, 2, 17, 21}});
  bar(cv::Rect(9, 10, 8, 3)).setTo(0);
  cv::Mat blobs = cv::Mat::zeros(50, 50, CV_8UC1);
  cv::circle(blobs, {12, 12}, 9, cv::Scalar(255), cv::FILLED);
  cv::ellipse(blobs, {32, 32}, {15, 11}, -30, 0, 360, cv::Scalar(255), cv::FILLED);
  for (const cv::Mat& region : {holed, bar, blobs})
    for (const int direction : {-1, +1}) {
      const Points expected = peeledByErosion(region, direction);
      ASSERT_EQ(expected.size(), static_cast<size_t>(cv::countNonZero(region)));
      EXPECT_EQ(onionPeelOrder(region, direction), expected) << direction;
    }
}

TEST(TraceBoundaryChain, EndsTheWholeTraceWhenAChainCloses) {
  // A hollow square, and a line below it that the trace never reaches.
  cv::Mat region = regionOf({7, 7}, {{1, 1, 3, 3}, {1, 5, 4, 1}});
  region.at<uchar>(2, 2) = 0;
  const Points expected = {{1, 1}, {2, 1}, {3, 1}, {3, 2}, {3, 3}, {2, 3}, {1, 3}, {1, 2}};
  EXPECT_EQ(traceBoundaryChain(region), expected);
  for (const cv::Point& p : expected) EXPECT_EQ(region.at<uchar>(p), 128) << p;
  EXPECT_EQ(region.at<uchar>(5, 1), 255);
}

TEST(TraceBoundaryChain, OpenChainsFollowOneAnother) {
  // Two lines: the first chain ends at its last pixel, the scan goes on to the second.
  cv::Mat region = regionOf({6, 4}, {{1, 1, 3, 1}, {0, 3, 2, 1}});
  const Points expected = {{1, 1}, {2, 1}, {3, 1}, {0, 3}, {1, 3}};
  EXPECT_EQ(traceBoundaryChain(region), expected);
}

TEST(TraceBoundaryChain, TriesTwoStepsLeftOfTheHeadingFirst) {
  // After the diagonal step down to (1, 1), up-right (two steps left of down-right) comes before
  // right; (2, 1) is then no chain start, its left neighbour being visited.
  cv::Mat region = regionOf({4, 3}, {{0, 0, 1, 1}, {1, 1, 1, 1}, {2, 0, 1, 2}});
  const Points expected = {{0, 0}, {1, 1}, {2, 0}};
  EXPECT_EQ(traceBoundaryChain(region), expected);
  EXPECT_EQ(region.at<uchar>(1, 2), 255);
}

TEST(ChainExpansionOrder, PixelsNotConnectedToAChainAreLeftOut) {
  // The hollow square closes first; the separate block is never reached.
  const cv::Mat region = regionOf({9, 5}, {{0, 0, 3, 3}, {6, 1, 2, 2}});
  const Points order = chainExpansionOrder(region);
  for (const cv::Point& p : order) EXPECT_LT(p.x, 3) << p;
  // The 3 x 3 block: its 8 outline pixels twice, then its centre twice.
  EXPECT_EQ(order.size(), 18u);
  EXPECT_EQ(order[16], cv::Point(1, 1));
}

}  // namespace
