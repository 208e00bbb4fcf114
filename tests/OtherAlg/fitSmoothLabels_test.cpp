#include "fitSmoothLabels.h"

#include "FillRandom.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

cv::Mat uniform(int rows, int cols, float value) { return cv::Mat(rows, cols, CV_32FC3, cv::Scalar::all(value)); }
cv::Mat labelsOf(int rows, int cols, int label = 0) { return cv::Mat(rows, cols, CV_32SC1, cv::Scalar(label)); }
cv::Mat noHole(int rows, int cols) { return cv::Mat::zeros(rows, cols, CV_8UC1); }

TEST(FitSmoothLabels, AConstantLabelIsSmoothAndPaintsItsHole) {
  FillRandom random;
  // Three rows make the cubic fit singular: each channel's model is the mean of its samples. A hole
  // pixel's sample of a channel is a known value of that channel, so the means are the label's
  // colour.
  const cv::Vec3f colour(0.2f, 0.5f, 0.8f);
  cv::Mat image(3, 8, CV_32FC3, cv::Scalar(colour[0], colour[1], colour[2]));
  cv::Mat hole = noHole(3, 8);
  for (cv::Point p : {cv::Point(5, 1), cv::Point(7, 2)}) {
    hole.at<uchar>(p) = 255;
    image.at<cv::Vec3f>(p) = cv::Vec3f(0.9f, 0.0f, 0.2f);
  }
  const std::vector<bool> smooth = fitSmoothLabels(image, labelsOf(3, 8), hole, 2, 0.5, random);
  ASSERT_EQ(smooth.size(), 2u);
  EXPECT_TRUE(smooth[0]);
  EXPECT_FALSE(smooth[1]) << "a label without pixels is never smooth";
  for (cv::Point p : {cv::Point(5, 1), cv::Point(7, 2)})
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(image.at<cv::Vec3f>(p)[c], colour[c], 1e-6) << p;
}

// Rows 0 and 2 at a, row 1 at a + delta in every channel: the fallback mean is a + delta / 3,
// so each counted (interior) pixel of row 1 is sqrt(3) * 2 delta / 3 from the model.
TEST(FitSmoothLabels, TheMeanResidualMustStayBelowThreeHundredths) {
  FillRandom random;
  struct Case {
    double residual;
    bool smooth;
  };
  for (const Case& c : {Case{0.029, true}, Case{0.031, false}}) {
    const float delta = static_cast<float>(c.residual * 3.0 / (2.0 * std::sqrt(3.0)));
    cv::Mat image = uniform(3, 7, 0.5f);
    image.row(1).setTo(cv::Scalar::all(0.5f + delta));
    const std::vector<bool> smooth = fitSmoothLabels(image, labelsOf(3, 7), noHole(3, 7), 1, 0.5, random);
    EXPECT_EQ(smooth[0], c.smooth) << c.residual;
  }
}

TEST(FitSmoothLabels, ALabelWhoseEveryPixelTouchesAnotherIsNeverSmooth) {
  FillRandom random;
  cv::Mat labels(6, 6, CV_32SC1);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) labels.at<int>(y, x) = (x + y) % 2;
  cv::Mat image = uniform(6, 6, 0.3f);
  cv::Mat hole = noHole(6, 6);
  hole.at<uchar>(3, 2) = 255;
  image.at<cv::Vec3f>(3, 2) = cv::Vec3f(1, 1, 1);
  const std::vector<bool> smooth = fitSmoothLabels(image, labels, hole, 2, 0.5, random);
  EXPECT_FALSE(smooth[0]);
  EXPECT_FALSE(smooth[1]);
  EXPECT_EQ(image.at<cv::Vec3f>(3, 2), cv::Vec3f(1, 1, 1)) << "a hole of a label that is not smooth is left alone";
}

TEST(FitSmoothLabels, AGradientIsPredictedIntoTheHoleAndNoiseIsNot) {
  FillRandom random;
  const int size = 16;
  cv::Mat gradient(size, size, CV_32FC3), noise(size, size, CV_32FC3);
  cv::RNG grain(7);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      gradient.at<cv::Vec3f>(y, x) = cv::Vec3f(0.1f + 0.02f * x, 0.8f - 0.03f * y, 0.2f + 0.01f * (x + y));
      noise.at<cv::Vec3f>(y, x) = cv::Vec3f::all(grain.uniform(0.0f, 1.0f));
    }
  cv::Mat hole = noHole(size, size);
  hole(cv::Rect(6, 6, 4, 4)).setTo(255);
  const cv::Mat truth = gradient.clone();
  gradient(cv::Rect(6, 6, 4, 4)).setTo(cv::Scalar::all(0));
  const cv::Mat noiseBefore = noise.clone();

  // Hole samples of weight 0: the model is the least-squares fit of the known pixels alone.
  EXPECT_TRUE(fitSmoothLabels(gradient, labelsOf(size, size), hole, 1, 0.0, random)[0]);
  for (int y = 6; y < 10; ++y)
    for (int x = 6; x < 10; ++x)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(gradient.at<cv::Vec3f>(y, x)[c], truth.at<cv::Vec3f>(y, x)[c], 1e-4);

  EXPECT_FALSE(fitSmoothLabels(noise, labelsOf(size, size), hole, 1, 0.5, random)[0]);
  EXPECT_EQ(cv::norm(noise, noiseBefore, cv::NORM_INF), 0.0);
}

}  // namespace
