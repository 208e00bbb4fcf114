#include "PixelDistanceTransform.h"

#include "EdgeMaps.h"
#include "MirrorTiled.h"

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

struct Transform {
  cv::Mat distances, numbers;
};

Transform libraryTransform(const cv::Mat& mask) {
  Transform result;
  cv::distanceTransform(mask, result.distances, result.numbers, cv::DIST_L2, cv::DIST_MASK_PRECISE,
                        cv::DIST_LABEL_PIXEL);
  return result;
}

Transform parallelTransform(const cv::Mat& mask, int blockCount) {
  Transform result;
  parallelPixelDistanceTransform(mask, result.distances, result.numbers, blockCount);
  return result;
}

// Pixels whose distance bits or seed number differ.
int differingPixels(const Transform& expected, const Transform& actual) {
  EXPECT_EQ(actual.distances.type(), CV_32FC1);
  EXPECT_EQ(actual.numbers.type(), CV_32SC1);
  EXPECT_EQ(actual.distances.size(), expected.distances.size());
  EXPECT_EQ(actual.numbers.size(), expected.numbers.size());
  if (actual.distances.size() != expected.distances.size() || actual.numbers.size() != expected.numbers.size())
    return -1;
  int differing = 0;
  for (int r = 0; r < expected.distances.rows; ++r)
    for (int c = 0; c < expected.distances.cols; ++c)
      differing +=
          std::memcmp(&expected.distances.at<float>(r, c), &actual.distances.at<float>(r, c), sizeof(float)) != 0 ||
          expected.numbers.at<int>(r, c) != actual.numbers.at<int>(r, c);
  return differing;
}

cv::Mat filled(int rows, int cols, uchar value) { return cv::Mat(rows, cols, CV_8UC1, cv::Scalar(value)); }

cv::Mat withZeroAt(cv::Mat mask, int row, int col) {
  mask.at<uchar>(row, col) = 0;
  return mask;
}

// Zero pixels with the given probability; the seed fixes the pattern.
cv::Mat randomMask(int rows, int cols, double zeroShare, unsigned seed) {
  std::mt19937 random(seed);
  std::bernoulli_distribution zero(zeroShare);
  cv::Mat mask(rows, cols, CV_8UC1);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) mask.at<uchar>(r, c) = zero(random) ? 0 : 255;
  return mask;
}

// The load's edge mask of a real photograph, mirror-tiled so that its edge density stays real.
cv::Mat photographEdgeMask(cv::Size size) {
  const cv::Mat photograph = cv::imread(std::string(ORVANE_TEST_DATA_DIR) + "/photos/aloeL.jpg", cv::IMREAD_GRAYSCALE);
  if (photograph.empty()) return {};
  return cannyEdges(mirrorTiled(photograph, size), 10) == 0;
}

struct MaskCase {
  std::string name;
  std::function<cv::Mat()> mask;
};

std::vector<MaskCase> maskCases() {
  return {
      {"no zero pixel", [] { return filled(37, 53, 255); }},
      {"all zero", [] { return filled(29, 41, 0); }},
      {"one zero pixel top left", [] { return withZeroAt(filled(40, 60, 255), 0, 0); }},
      {"one zero pixel top right", [] { return withZeroAt(filled(40, 60, 255), 0, 59); }},
      {"one zero pixel bottom left", [] { return withZeroAt(filled(40, 60, 255), 39, 0); }},
      {"one zero pixel bottom right", [] { return withZeroAt(filled(40, 60, 255), 39, 59); }},
      {"1 x 1", [] { return filled(1, 1, 255); }},
      {"1 x N", [] { return randomMask(1, 700, 0.01, 1); }},
      {"N x 1", [] { return randomMask(700, 1, 0.01, 2); }},
      {"2 x N", [] { return randomMask(2, 300, 0.05, 3); }},
      {"N x 3", [] { return randomMask(300, 3, 0.05, 4); }},
      {"2 x 2 one zero", [] { return withZeroAt(filled(2, 2, 255), 1, 0); }},
      {"2 x 2 diagonal zeros", [] { return withZeroAt(withZeroAt(filled(2, 2, 255), 0, 0), 1, 1); }},
      {"sparse grid of ties",
       [] {
         cv::Mat mask = filled(120, 130, 255);
         for (int r = 0; r < mask.rows; r += 6)
           for (int c = (r / 6) % 2 * 3; c < mask.cols; c += 6) mask.at<uchar>(r, c) = 0;
         return mask;
       }},
      {"random 0.1 % of 400 x 300", [] { return randomMask(300, 400, 0.001, 5); }},
      {"random 5 % of 317 x 401", [] { return randomMask(401, 317, 0.05, 6); }},
      {"random 20 % of 640 x 480", [] { return randomMask(480, 640, 0.2, 7); }},
      {"random 50 % of 1000 x 150", [] { return randomMask(150, 1000, 0.5, 8); }},
      {"random 90 % of 150 x 1000", [] { return randomMask(1000, 150, 0.9, 9); }},
      {"seeds farther than 8192 pixels", [] { return withZeroAt(filled(2, kMaxParallelSide, 255), 1, 0); }},
  };
}

// Block counts: one block (the sequential scan), a few, and many narrow ones.
constexpr int kBlockCounts[] = {1, 3, 64, 1000};

TEST(ParallelPixelDistanceTransform, MatchesTheLibraryBitForBitOnEveryMask) {
  for (const MaskCase& maskCase : maskCases()) {
    const cv::Mat mask = maskCase.mask();
    const Transform expected = libraryTransform(mask);
    for (int blocks : kBlockCounts)
      EXPECT_EQ(differingPixels(expected, parallelTransform(mask, blocks)), 0)
          << maskCase.name << ", " << blocks << " blocks";
  }
}

TEST(ParallelPixelDistanceTransform, MatchesTheLibraryOnAPhotographsEdges) {
  const cv::Mat mask = photographEdgeMask({2000, 1500});
  ASSERT_FALSE(mask.empty());
  // The load's threshold leaves a real photograph's edge density, far above a synthetic picture's.
  EXPECT_GT(1 - cv::countNonZero(mask) / static_cast<double>(mask.total()), 0.1);
  const Transform expected = libraryTransform(mask);
  for (int blocks : {7, 8 * cv::getNumThreads(), 500})
    EXPECT_EQ(differingPixels(expected, parallelTransform(mask, blocks)), 0) << blocks << " blocks";
  Transform chosen;
  pixelDistanceTransform(mask, chosen.distances, chosen.numbers);
  EXPECT_EQ(differingPixels(expected, chosen), 0);
}

// Two seeds four pixels apart: the middle pixel is two away from each and keeps the first seed,
// as the library gives it; the others are one step from the nearer seed.
TEST(ParallelPixelDistanceTransform, GivesAnEquallyNearPixelTheFirstSeed) {
  const cv::Mat mask = withZeroAt(withZeroAt(filled(1, 5, 255), 0, 0), 0, 4);
  const Transform result = parallelTransform(mask, 1);
  const float distances[] = {0, 1, 2, 1, 0};
  const int numbers[] = {1, 1, 1, 2, 2};
  for (int c = 0; c < 5; ++c) {
    EXPECT_EQ(result.distances.at<float>(0, c), distances[c]) << c;
    EXPECT_EQ(result.numbers.at<int>(0, c), numbers[c]) << c;
  }
}

// Inside a parallel region the library runs nested work on the calling thread alone: the blocks
// then run one after another, which must not wait for a block nobody runs.
TEST(ParallelPixelDistanceTransform, EndsWhenItsWorkersRunOneAfterAnother) {
  const cv::Mat mask = randomMask(400, 500, 0.05, 10);
  const Transform expected = libraryTransform(mask);
  std::vector<Transform> results(2);
  cv::parallel_for_(cv::Range(0, 2), [&](const cv::Range& range) {
    for (int i = range.start; i < range.end; ++i) results[static_cast<std::size_t>(i)] = parallelTransform(mask, 40);
  });
  for (const Transform& result : results) EXPECT_EQ(differingPixels(expected, result), 0);
}

}  // namespace
