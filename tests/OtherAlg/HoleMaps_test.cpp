/*
 * Tests three hole maps on single-channel masks: holeRectangle bounds the pixels above ten and
 * grows the box by a margin clamped to the map, halveNearest keeps each even row and column of
 * byte and int maps, and bandBlendWeights gives the hole's outer ten rings the weights 0.0 to 0.9,
 * ring by ring from the outside in, each ring column by column.
 */
#include "HoleMaps.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <map>

namespace {

struct RectangleCase {
  const char* name;
  cv::Size map;
  std::vector<cv::Rect> blobs;  // set to 255
  std::vector<cv::Point> faint; // set to 10: not part of the hole
  // Expected bounds after growth; an empty rectangle when no pixel is above ten.
  cv::Rect expected;
};

class HoleRectangle : public ::testing::TestWithParam<RectangleCase> {};

TEST_P(HoleRectangle, BoundsThePixelsAboveTenGrownByTheMargin) {
  const RectangleCase& c = GetParam();
  cv::Mat map = cv::Mat::zeros(c.map, CV_8UC1);
  for (const cv::Rect& blob : c.blobs) map(blob).setTo(255);
  for (const cv::Point& p : c.faint) map.at<uchar>(p) = 10;
  // Inside: the blob's x 100..119 and y 80..89, grown by 52, give x 48..171 and y 28..141, so (48,
  // 28, 124, 114).
  EXPECT_EQ(holeRectangle(map, 52), c.expected);
}

// ClampedAtTheBorder: x 0..9 grows to -52..61 and is clamped to 0..61, width 62; y 70..99 grows to
// 18..151 and is clamped to 18..99, height 82.
INSTANTIATE_TEST_SUITE_P(
    Cases, HoleRectangle,
    ::testing::Values(
        RectangleCase{"Inside", {300, 200}, {{100, 80, 20, 10}}, {{5, 5}}, {48, 28, 124, 114}},
        RectangleCase{"TwoBlobs", {300, 200}, {{60, 60, 5, 5}, {200, 90, 10, 10}}, {}, {8, 8, 254, 144}},
        RectangleCase{"ClampedAtTheBorder", {150, 100}, {{0, 70, 10, 30}}, {}, {0, 18, 62, 82}},
        RectangleCase{"Empty", {50, 50}, {}, {{3, 3}}, {}}),
    [](const ::testing::TestParamInfo<RectangleCase>& info) { return std::string(info.param.name); });

TEST(HalveNearest, TakesTheEvenPixelsOfEveryType) {
  cv::Mat bytes(3, 5, CV_8UC1), labels(3, 5, CV_32SC1);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      bytes.at<uchar>(y, x) = static_cast<uchar>(x + 10 * y);
      labels.at<int>(y, x) = 1000 * x + y;
    }
  const cv::Mat halfBytes = halveNearest(bytes), halfLabels = halveNearest(labels);
  // Five columns give three and three rows give two, so odd sizes round up.
  ASSERT_EQ(halfBytes.size(), cv::Size(3, 2));
  ASSERT_EQ(halfLabels.size(), cv::Size(3, 2));
  EXPECT_EQ(halfBytes.type(), CV_8UC1);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(halfBytes.at<uchar>(y, x), 2 * x + 20 * y);
      // Pixel (x, y) comes from (2x, 2y), which held 1000 * 2x + 2y.
      EXPECT_EQ(halfLabels.at<int>(y, x), 2000 * x + 2 * y);
    }
}

// A 30 x 30 hole: ring k is the square's outline k pixels in, of 4 (30 - 2k) - 4 pixels.
TEST(BandBlendWeights, TenRingsFromTheOutsideInColumnByColumn) {
  cv::Mat hole = cv::Mat::zeros(70, 70, CV_8UC1);
  hole(cv::Rect(20, 20, 30, 30)).setTo(255);
  const std::vector<BlendWeight> weights = bandBlendWeights(hole);
  // Ring k holds 116 - 8k pixels, so rings 0 to 9 hold 1160 - 360 = 800 in all.
  ASSERT_EQ(weights.size(), 800u);

  std::map<int, int> perRing;
  // Ten times the weight, rounded, recovers the ring index.
  for (const BlendWeight& w : weights) ++perRing[static_cast<int>(std::lround(w.weight * 10))];
  for (int k = 0; k < 10; ++k) EXPECT_EQ(perRing[k], 4 * (30 - 2 * k) - 4) << k;

  // Ring 0 first, its left column top to bottom, then the next column's two ring pixels.
  EXPECT_EQ(weights[0].x, 20);
  EXPECT_EQ(weights[0].y, 20);
  EXPECT_EQ(weights[29].y, 49);
  // Indices 0..29 are ring 0's left column; the next column adds only its top and bottom pixels.
  EXPECT_EQ(weights[30].x, 21);
  EXPECT_EQ(weights[30].y, 20);
  EXPECT_EQ(weights[31].y, 49);
  EXPECT_FLOAT_EQ(weights[0].weight, 0.0f);
  EXPECT_FLOAT_EQ(weights.back().weight, 0.9f);
  EXPECT_EQ(weights.back().x, 40);  // ring 9's last column
  EXPECT_EQ(weights.back().y, 40);
}

TEST(BandBlendWeights, ThePictureEdgeIsNoRing) {
  cv::Mat hole = cv::Mat::zeros(70, 70, CV_8UC1);
  hole(cv::Rect(0, 20, 30, 30)).setTo(255);
  std::map<std::pair<int, int>, float> weightAt;
  for (const BlendWeight& w : bandBlendWeights(hole)) weightAt[{w.x, w.y}] = w.weight;
  EXPECT_FLOAT_EQ(weightAt.at({29, 35}), 0.0f);
  // (20, 35) is nine pixels in from the right side, so it lies on ring 9.
  EXPECT_FLOAT_EQ(weightAt.at({20, 35}), 0.9f);
  // On the left edge the hole is 14 erosions deep from its top and bottom sides: no ring.
  EXPECT_EQ(weightAt.count({0, 35}), 0u);
  EXPECT_FLOAT_EQ(weightAt.at({0, 20}), 0.0f);
  EXPECT_EQ(weightAt.count({19, 35}), 0u) << "eleven pixels in: deeper than the ten rings";
}

}  // namespace
