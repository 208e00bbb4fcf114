#include "BackgroundFill.h"

#include "CountingMatAllocator.h"
#include "FillRandom.h"
#include "MaskChanges.h"
#include "MirrorTiled.h"
#include "ThreadCpuTime.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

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

// A job whose fill takes about two seconds on one core: the coffee photograph mirror-tiled to
// 1600 x 1067 with an ellipse of half its width and height to remove.
std::shared_ptr<ov::BackgroundFillJob> largeJob() {
  const auto job = std::make_shared<ov::BackgroundFillJob>();
  job->background = mirrorTiled(photograph(), {1600, 1067});
  job->mask = ellipseMask(job->background.size(), {800, 533}, {400, 266});
  return job;
}

// Cancelled half way through its work, the fill gives the fill's random source back within 50 ms
// of work more, so that the next fill, which waits for it, starts at once. Measured in the worker's
// CPU time with the library's loops on the worker.
TEST(BackgroundFillWorker, ACancelledFillReleasesTheRandomSourceAtOnce) {
  const LibraryOnCallingThread oneThread;
  double whole = 0;
  std::thread([&whole] {
    const double start = threadCpuMilliseconds();
    const auto job = largeJob();
    ov::backgroundFillWorker(job);
    whole = threadCpuMilliseconds() - start;
    EXPECT_EQ(job->outcome, ov::BackgroundFillOutcome::Filled);
  }).join();

  const auto job = largeJob();
  const cv::Mat background = job->background, before = background.clone();
  std::promise<void> clockRead;
  double start = -1;
  std::thread worker([&, read = clockRead.get_future()] {
    start = threadCpuMilliseconds();
    ov::backgroundFillWorker(job);
    read.wait();  // the thread's clock stays readable until the test has read it
  });
  const pthread_t thread = worker.native_handle();
  while (start < 0 || threadCpuMilliseconds(thread) - start < whole / 2)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  const double cancelledAt = threadCpuMilliseconds(thread);
  job->cancel = true;
  double releasedAt = 0;
  {
    FillRandom next;
    releasedAt = threadCpuMilliseconds(thread);
  }
  clockRead.set_value();
  worker.join();
  EXPECT_LT(releasedAt - cancelledAt, workBeforeACancelIsSeen(whole))
      << "ms of work after the cancel, of " << whole << " for the whole fill";
  EXPECT_TRUE(job->ended);
  EXPECT_EQ(job->outcome, ov::BackgroundFillOutcome::Cancelled);
  EXPECT_TRUE(job->filled.empty());
  EXPECT_EQ(cv::norm(background, before, cv::NORM_INF), 0.0);
}

// Memory that runs out at any of the matrices a fill makes: the job ends (the waiting window
// closes on it) unfilled, the background as it was, and the next fill fills.
TEST(BackgroundFillWorker, AFillThatRunsOutOfMemoryEndsUnfilled) {
  const cv::Mat background = photograph();
  const cv::Mat before = background.clone();
  const cv::Mat mask = ellipseMask(background.size(), {300, 200}, {60, 50});
  const auto jobOf = [&] {
    const auto job = std::make_shared<ov::BackgroundFillJob>();
    job->background = background;
    job->mask = mask;
    return job;
  };
  size_t made = 0;
  // Counted on the second fill: the first also makes what the process keeps for later ones.
  for (int run = 0; run < 2; ++run) {
    const auto job = jobOf();
    const CountingMatAllocator counting;
    ov::backgroundFillWorker(job);
    ASSERT_EQ(job->outcome, ov::BackgroundFillOutcome::Filled);
    made = counting.count();
  }
  ASSERT_GT(made, 20u);
  for (size_t refused = 1; refused <= made; ++refused) {
    SCOPED_TRACE(testing::Message() << "memory runs out at matrix " << refused << " of " << made);
    const auto job = jobOf();
    {
      const CountingMatAllocator failing(refused);
      ov::backgroundFillWorker(job);
    }
    EXPECT_TRUE(job->ended);
    EXPECT_EQ(job->outcome, ov::BackgroundFillOutcome::NotFilled);
    EXPECT_TRUE(job->filled.empty());
    EXPECT_EQ(cv::norm(background, before, cv::NORM_INF), 0.0);
  }
  const auto next = jobOf();
  ov::backgroundFillWorker(next);
  EXPECT_EQ(next->outcome, ov::BackgroundFillOutcome::Filled);
}

}  // namespace
