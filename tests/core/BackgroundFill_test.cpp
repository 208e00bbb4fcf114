#include "BackgroundFill.h"

#include "MaskChanges.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <functional>
#include <memory>
#include <string>

namespace {

cv::Mat photograph() {
  return cv::imread(std::string(ORVANE_TEST_DATA_DIR) + "/photos/coffee.png", cv::IMREAD_COLOR);
}

cv::Mat ellipseMask(cv::Size size, cv::Point centre, cv::Size axes) {
  cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
  cv::ellipse(mask, centre, axes, 0, 0, 360, cv::Scalar(255), cv::FILLED);
  return mask;
}

TEST(FillBackground, FillsUnderTheMaskIntoANewPicture) {
  const cv::Mat before = photograph();
  ASSERT_FALSE(before.empty());
  const cv::Mat background = before.clone();
  const cv::Mat mask = ellipseMask(before.size(), {290, 170}, {100, 80});
  cv::Mat filled;
  ASSERT_TRUE(ov::fillBackground(background, mask, filled));
  EXPECT_EQ(cv::norm(background, before, cv::NORM_INF), 0.0) << "the background itself is only read";
  ASSERT_EQ(filled.size(), before.size());
  ASSERT_EQ(filled.type(), CV_8UC3);
  const MaskChanges changes = changesAroundMask(filled, before, mask);
  EXPECT_EQ(changes.beyond, 0);
  EXPECT_GT(changes.inside, cv::countNonZero(mask) * 9 / 10);
}

TEST(FillBackground, AMaskOfAnotherSizeIsScaledToTheBackground) {
  const cv::Mat before = photograph();
  cv::Mat half = cv::Mat::zeros(before.rows / 2, before.cols / 2, CV_8UC1);
  half(cv::Rect(50, 50, 40, 30)).setTo(255);
  cv::Mat filled;
  ASSERT_TRUE(ov::fillBackground(before, half, filled));
  cv::Mat scaled = cv::Mat::zeros(before.size(), CV_8UC1);
  scaled(cv::Rect(100, 100, 80, 60)).setTo(255);
  const MaskChanges changes = changesAroundMask(filled, before, scaled);
  EXPECT_EQ(changes.beyond, 0);
  EXPECT_GT(changes.inside, 80 * 60 * 9 / 10);
}

struct RefusalCase {
  const char* name;
  std::function<void(cv::Mat& background, cv::Mat& mask)> spoil;
};

class FillRefusal : public ::testing::TestWithParam<RefusalCase> {};

// The worker ends every job, with nothing filled and the background as it was.
TEST_P(FillRefusal, EndsUnfilledWithTheBackgroundKept) {
  cv::Mat background = photograph();
  cv::Mat mask = ellipseMask(background.size(), {300, 200}, {40, 30});
  GetParam().spoil(background, mask);
  const cv::Mat before = background.clone();
  const auto job = std::make_shared<ov::BackgroundFillJob>();
  job->background = background;
  job->mask = mask;
  ov::backgroundFillWorker(job);
  EXPECT_TRUE(job->ended.load());
  EXPECT_EQ(job->outcome, ov::BackgroundFillOutcome::NotFilled);
  EXPECT_TRUE(job->filled.empty());
  if (!before.empty()) {
    EXPECT_EQ(cv::norm(background.reshape(1), before.reshape(1), cv::NORM_INF), 0.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FillRefusal,
    ::testing::Values(RefusalCase{"EmptyMask", [](cv::Mat&, cv::Mat& m) { m.setTo(0); }},
                      RefusalCase{"NoMask", [](cv::Mat&, cv::Mat& m) { m = cv::Mat(); }},
                      RefusalCase{"FloatMask", [](cv::Mat&, cv::Mat& m) { m.convertTo(m, CV_32F); }},
                      RefusalCase{"NoBackground", [](cv::Mat& b, cv::Mat&) { b = cv::Mat(); }},
                      RefusalCase{"GreyBackground",
                                  [](cv::Mat& b, cv::Mat&) { cv::cvtColor(b, b, cv::COLOR_BGR2GRAY); }},
                      RefusalCase{"NothingLeftToFillFrom", [](cv::Mat&, cv::Mat& m) { m.setTo(255); }}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(FillBackground, ACancelledFillEndsCancelledWithNothingFilled) {
  const cv::Mat background = photograph();
  const cv::Mat before = background.clone();
  const auto job = std::make_shared<ov::BackgroundFillJob>();
  job->background = background;
  job->mask = ellipseMask(background.size(), {300, 200}, {60, 50});
  job->cancel = true;
  ov::backgroundFillWorker(job);
  EXPECT_TRUE(job->ended.load());
  EXPECT_EQ(job->outcome, ov::BackgroundFillOutcome::Cancelled);
  EXPECT_TRUE(job->filled.empty());
  EXPECT_EQ(cv::norm(background, before, cv::NORM_INF), 0.0);
}

}  // namespace
