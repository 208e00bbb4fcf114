#include "EdgeMaps.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <random>
#include <vector>

namespace {

TEST(NearestLabels, EveryPixelTakesTheLabelOfItsNearestLabelledPixel) {
  // Label 3 at column 1 and label 8 at column 8 of a 10 x 5 image.
  cv::Mat labels = cv::Mat::zeros(5, 10, CV_32SC1);
  labels.at<int>(2, 1) = 3;
  labels.at<int>(2, 8) = 8;
  cv::Mat nearest, distances;
  nearestLabels(labels, nearest, distances);
  ASSERT_EQ(nearest.size(), labels.size());
  ASSERT_EQ(nearest.type(), CV_32SC1);
  ASSERT_EQ(distances.type(), CV_32FC1);
  struct Case {
    int row, column, label;
    float distance;
  };
  const Case cases[] = {{2, 1, 3, 0}, {2, 0, 3, 1}, {2, 3, 3, 2}, {2, 6, 8, 2}, {2, 9, 8, 1}, {0, 1, 3, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(nearest.at<int>(c.row, c.column), c.label) << c.row << "," << c.column;
    EXPECT_NEAR(distances.at<float>(c.row, c.column), c.distance, 1e-4) << c.row << "," << c.column;
  }
}

// Large enough for the threaded transform: every pixel still takes the label of the pixel the
// library names as its nearest, ties included, and the library's distance.
TEST(NearestLabels, OnALargePictureTakeTheLabelOfThePixelTheLibraryNames) {
  cv::Mat labels = cv::Mat::zeros(480, 640, CV_32SC1);
  std::mt19937 random(11);
  std::uniform_int_distribution<int> label(-3, 200);
  std::vector<int> seedLabels{0};
  for (int r = 0; r < labels.rows; ++r)
    for (int c = 0; c < labels.cols; ++c)
      if (random() % 20 == 0) {
        const int value = label(random);
        labels.at<int>(r, c) = value;
        if (value != 0) seedLabels.push_back(value);
      }
  cv::Mat expectedDistances, seeds;
  cv::distanceTransform(labels == 0, expectedDistances, seeds, cv::DIST_L2, cv::DIST_MASK_PRECISE,
                        cv::DIST_LABEL_PIXEL);
  cv::Mat nearest, distances;
  nearestLabels(labels, nearest, distances);
  int differing = 0;
  for (int r = 0; r < labels.rows; ++r)
    for (int c = 0; c < labels.cols; ++c)
      differing += nearest.at<int>(r, c) != seedLabels[static_cast<std::size_t>(seeds.at<int>(r, c))] ||
                   distances.at<float>(r, c) != expectedDistances.at<float>(r, c);
  EXPECT_EQ(differing, 0);
}

TEST(NearestLabels, WithoutLabelsEveryPixelHasNone) {
  const cv::Mat labels = cv::Mat::zeros(4, 6, CV_32SC1);
  cv::Mat nearest, distances;
  nearestLabels(labels, nearest, distances);
  EXPECT_EQ(cv::countNonZero(nearest), 0);
}

// The nearest-label and distance maps hold their label image: its labelled pixels at distance 0
// (negative labels and neighbouring labels included), every other pixel 0.
TEST(LabelsOfNearest, GiveBackTheLabelImageTheMapsWereMadeOf) {
  cv::Mat labels = cv::Mat::zeros(40, 60, CV_32SC1);
  std::mt19937 random(5);
  for (int r = 0; r < labels.rows; ++r)
    for (int c = 0; c < labels.cols; ++c)
      if (random() % 7 == 0) labels.at<int>(r, c) = static_cast<int>(random() % 9) - 2;
  labels(cv::Rect(10, 10, 4, 1)) = 42;
  cv::Mat nearest, distances;
  nearestLabels(labels, nearest, distances);
  const cv::Mat restored = labelsOfNearest(nearest, distances);
  ASSERT_EQ(restored.type(), CV_32SC1);
  EXPECT_EQ(cv::norm(restored, labels, cv::NORM_INF), 0);
  // Nothing labelled: nothing given back.
  nearestLabels(cv::Mat::zeros(3, 4, CV_32SC1), nearest, distances);
  EXPECT_EQ(cv::countNonZero(labelsOfNearest(nearest, distances)), 0);
  EXPECT_TRUE(labelsOfNearest(nearest, distances(cv::Rect(0, 0, 3, 3))).empty());
  EXPECT_TRUE(labelsOfNearest(cv::Mat(), cv::Mat()).empty());
}

// A step of 30 grey levels gives a Sobel response of about 80 after the blur: above 60 (threshold
// 20), below 120 (threshold 40).
TEST(CannyEdges, FindTheStepOfAPictureAboveTheThresholdOnly) {
  cv::Mat grey(40, 40, CV_8UC1, cv::Scalar(100));
  grey.colRange(20, 40).setTo(130);
  const cv::Mat low = cannyEdges(grey, 20);
  ASSERT_EQ(low.type(), CV_8UC1);
  ASSERT_EQ(low.size(), grey.size());
  for (int row = 5; row < 35; ++row)
    EXPECT_TRUE(low.at<uchar>(row, 19) == 255 || low.at<uchar>(row, 20) == 255) << row;
  EXPECT_EQ(cv::countNonZero(low.colRange(0, 17)) + cv::countNonZero(low.colRange(23, 40)), 0);
  EXPECT_EQ(cv::countNonZero(cannyEdges(grey, 40)), 0);
}

}  // namespace
