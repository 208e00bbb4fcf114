#include "removeForeground.h"

#include "ClutteredPhotograph.h"
#include "CountingMatAllocator.h"
#include "FillRandom.h"
#include "Fingerprint.h"
#include "MirrorTiled.h"
#include "ThreadCpuTime.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

const cv::Size kSize(200, 160);

cv::Mat painted(const std::function<cv::Vec3b(int x, int y)>& colourAt) {
  cv::Mat picture(kSize, CV_8UC3);
  for (int y = 0; y < kSize.height; ++y)
    for (int x = 0; x < kSize.width; ++x) picture.at<cv::Vec3b>(y, x) = colourAt(x, y);
  return picture;
}

cv::Mat stripes() {
  return painted([](int x, int) { return (x / 6) % 2 ? cv::Vec3b(200, 60, 30) : cv::Vec3b(40, 170, 220); });
}
cv::Mat checker() {
  return painted([](int x, int y) { return (x / 8 + y / 8) % 2 ? cv::Vec3b(220, 220, 220) : cv::Vec3b(30, 30, 30); });
}
// An evening sky: each channel a smooth, curved function of the row.
cv::Mat skyGradient() {
  return painted([](int, int y) {
    return cv::Vec3b(cv::saturate_cast<uchar>(128 + 90 * std::sin(y / 30.0)), cv::saturate_cast<uchar>(100 + 0.004 * y * y),
                     cv::saturate_cast<uchar>(90 + y / 3));
  });
}

cv::Mat squareHole() {
  cv::Mat mask = cv::Mat::zeros(kSize, CV_8UC1);
  mask(cv::Rect(80, 60, 36, 36)).setTo(255);
  return mask;
}
cv::Mat irregularHole() {
  cv::Mat mask = cv::Mat::zeros(kSize, CV_8UC1);
  const std::vector<std::vector<cv::Point>> outline = {{{70, 50}, {110, 58}, {125, 90}, {100, 112}, {92, 84}, {66, 100}}};
  cv::fillPoly(mask, outline, cv::Scalar(255));
  return mask;
}

cv::Mat toFloat(const cv::Mat& picture) {
  cv::Mat image;
  picture.convertTo(image, CV_32FC3, 1.0 / 255.0);
  return image;
}
cv::Mat toBytes(const cv::Mat& image) {
  cv::Mat picture;
  image.convertTo(picture, CV_8UC3, 255.0);
  return picture;
}
cv::Mat zeroLabels(cv::Size size = kSize) { return cv::Mat::zeros(size, CV_32SC1); }

// Peak signal-to-noise ratio of the filled pixels against the true picture, in dB (100 for an
// exact fill).
double psnrOverHole(const cv::Mat& filled, const cv::Mat& truth, const cv::Mat& mask) {
  double squared = 0;
  int count = 0;
  for (int y = 0; y < mask.rows; ++y)
    for (int x = 0; x < mask.cols; ++x) {
      if (!mask.at<uchar>(y, x)) continue;
      for (int c = 0; c < 3; ++c) {
        const double d = filled.at<cv::Vec3b>(y, x)[c] - truth.at<cv::Vec3b>(y, x)[c];
        squared += d * d;
        ++count;
      }
    }
  if (squared == 0) return 100;
  return 10 * std::log10(255.0 * 255.0 / (squared / count));
}

struct QualityCase {
  const char* name;
  cv::Mat (*picture)();
  cv::Mat (*mask)();
};

class FillQuality : public ::testing::TestWithParam<QualityCase> {};

// The random sequences make the exact pixels implementation-defined: the test asks that the fill
// continues the structure clearly better than OpenCV's Telea inpainting does.
TEST_P(FillQuality, ContinuesTheStructureBetterThanTelea) {
  const cv::Mat truth = GetParam().picture(), mask = GetParam().mask();
  cv::Mat input = truth.clone();
  input.setTo(cv::Scalar(0, 0, 255), mask);  // the object to remove

  cv::Mat image = toFloat(input);
  ASSERT_TRUE(removeForeground(image, zeroLabels(), mask));
  const double ours = psnrOverHole(toBytes(image), truth, mask);
  cv::Mat telea;
  cv::inpaint(input, mask, telea, 3, cv::INPAINT_TELEA);
  const double theirs = psnrOverHole(telea, truth, mask);
  RecordProperty("psnr", std::to_string(ours));
  RecordProperty("telea_psnr", std::to_string(theirs));
  EXPECT_GT(ours, theirs + 3.0) << "ours " << ours << " dB, Telea " << theirs << " dB";
}

INSTANTIATE_TEST_SUITE_P(Pictures, FillQuality,
                         ::testing::Values(QualityCase{"StripesSquare", stripes, squareHole},
                                           QualityCase{"StripesIrregular", stripes, irregularHole},
                                           QualityCase{"CheckerSquare", checker, squareHole},
                                           QualityCase{"CheckerIrregular", checker, irregularHole},
                                           QualityCase{"SkySquare", skyGradient, squareHole},
                                           QualityCase{"SkyIrregular", skyGradient, irregularHole}),
                         [](const ::testing::TestParamInfo<QualityCase>& info) {
                           return std::string(info.param.name);
                         });

cv::Mat photograph() {
  const cv::Mat coffee = cv::imread(std::string(ORVANE_TEST_DATA_DIR) + "/photos/coffee.png", cv::IMREAD_COLOR);
  EXPECT_FALSE(coffee.empty());
  return coffee;
}

TEST(RemoveForeground, LeavesEverythingBeyondTenPixelsOfTheMaskAsItWas) {
  const cv::Mat picture = photograph();
  cv::Mat mask = cv::Mat::zeros(picture.size(), CV_8UC1);
  cv::ellipse(mask, {290, 170}, {110, 90}, 0, 0, 360, cv::Scalar(255), cv::FILLED);
  cv::Mat image = toFloat(picture);
  const cv::Mat before = image.clone();
  ASSERT_TRUE(removeForeground(image, zeroLabels(picture.size()), mask));

  cv::Mat grown;
  cv::dilate(mask, grown, cv::Mat(), cv::Point(-1, -1), 10);
  cv::Mat changed;
  cv::compare(image.reshape(1), before.reshape(1), changed, cv::CMP_NE);
  changed = changed.reshape(3);
  int outside = 0, inside = 0;
  for (int y = 0; y < picture.rows; ++y)
    for (int x = 0; x < picture.cols; ++x) {
      const bool any = changed.at<cv::Vec3b>(y, x) != cv::Vec3b(0, 0, 0);
      if (!grown.at<uchar>(y, x)) outside += any;
      if (mask.at<uchar>(y, x)) inside += any;
    }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(inside, cv::countNonZero(mask) * 9 / 10);
}

// A uniform wall (colour B), an object (red) and a ring around it of another colour (A) within
// the 10 pixels of growth: every fill copies B, so a ring pixel k rings in ends at
// k / 10 B + (1 - k / 10) A.
TEST(RemoveForeground, FeathersTheTenRingsOutsideTheObject) {
  const cv::Vec3f wall(0.2f, 0.5f, 0.7f), ring(0.9f, 0.1f, 0.3f);
  cv::Mat image(120, 160, CV_32FC3, cv::Scalar(wall[0], wall[1], wall[2]));
  cv::Mat mask = cv::Mat::zeros(image.size(), CV_8UC1);
  image(cv::Rect(60, 40, 40, 40)).setTo(cv::Scalar(ring[0], ring[1], ring[2]));
  image(cv::Rect(70, 50, 20, 20)).setTo(cv::Scalar(0, 0, 1));
  mask(cv::Rect(70, 50, 20, 20)).setTo(255);
  ASSERT_TRUE(removeForeground(image, zeroLabels(image.size()), mask));

  const auto expectBlend = [&](cv::Point p, float weight) {
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(image.at<cv::Vec3f>(p)[c], wall[c] * weight + ring[c] * (1 - weight), 1e-5) << p << " " << c;
  };
  EXPECT_EQ(image.at<cv::Vec3f>(50, 60), ring) << "ring 0 keeps its colour exactly";
  expectBlend({60, 50}, 0.0f);
  expectBlend({64, 60}, 0.4f);
  expectBlend({69, 60}, 0.9f);
  expectBlend({75, 60}, 1.0f);  // under the object: the filled colour
  EXPECT_EQ(image.at<cv::Vec3f>(60, 59), wall) << "beyond the growth";
}

TEST(RemoveForeground, HolePixelsOfALabelWithoutSourcesKeepTheirColours) {
  const cv::Mat picture = checker();
  cv::Mat mask = cv::Mat::zeros(kSize, CV_8UC1);
  mask(cv::Rect(60, 40, 60, 60)).setTo(255);
  cv::Mat labels = zeroLabels();
  labels(cv::Rect(80, 60, 20, 20)).setTo(3);  // only inside the hole
  cv::Mat image = toFloat(picture);
  image.setTo(cv::Scalar(0, 0, 1), mask);
  const cv::Mat before = image.clone();
  ASSERT_TRUE(removeForeground(image, labels, mask));
  EXPECT_EQ(cv::norm(image(cv::Rect(80, 60, 20, 20)), before(cv::Rect(80, 60, 20, 20)), cv::NORM_INF), 0.0);
  EXPECT_GT(cv::norm(image(cv::Rect(60, 40, 20, 20)), before(cv::Rect(60, 40, 20, 20)), cv::NORM_INF), 0.5)
      << "the rest of the hole is filled";
}

TEST(RemoveForeground, OddSizesAndAHoleInTheCorner) {
  for (const cv::Size size : {cv::Size(101, 75), cv::Size(77, 53)}) {
    SCOPED_TRACE(size);
    cv::Mat image = toFloat(photograph()(cv::Rect(cv::Point(150, 100), size)));
    const cv::Mat before = image.clone();
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    mask(cv::Rect(size.width - 15, size.height - 12, 15, 12)).setTo(255);
    ASSERT_TRUE(removeForeground(image, zeroLabels(size), mask));
    cv::Mat grown;
    cv::dilate(mask, grown, cv::Mat(), cv::Point(-1, -1), 10);
    cv::Mat outside = grown == 0;
    cv::Mat difference;
    cv::absdiff(image, before, difference);
    EXPECT_EQ(cv::norm(difference, cv::NORM_INF, outside), 0.0);
  }
}

struct PinnedFill {
  const char* name;
  std::function<void(cv::Mat& picture, cv::Mat& labels, cv::Mat& mask)> input;
  std::uint64_t fingerprint;
  friend void PrintTo(const PinnedFill& fill, std::ostream* out) { *out << fill.name; }
};

class PinnedFills : public ::testing::TestWithParam<PinnedFill> {};

// From the generators' start-up state a fill is the same bit for bit: its every pixel is pinned for
// three small inputs, so that a change to how the fill is computed cannot change its schedule (the
// levels' passes and their orders, the candidates, the random search, the colour models, the
// smoothing and the blend) unnoticed.
TEST_P(PinnedFills, RepeatBitForBit) {
  cv::Mat picture, labels, mask;
  GetParam().input(picture, labels, mask);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    FillRandom().restart();
    cv::Mat image = toFloat(picture);
    ASSERT_TRUE(removeForeground(image, labels, mask));
    Fingerprint f;
    f.add(image);
    EXPECT_EQ(f.value(), GetParam().fingerprint) << std::hex << f.value();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, PinnedFills,
    ::testing::Values(
        // An ellipse over the coffee photograph's saucer rim, one label.
        PinnedFill{"Photograph",
                   [](cv::Mat& picture, cv::Mat& labels, cv::Mat& mask) {
                     picture = photograph()(cv::Rect(230, 120, 120, 96)).clone();
                     labels = zeroLabels(picture.size());
                     mask = cv::Mat::zeros(picture.size(), CV_8UC1);
                     cv::ellipse(mask, {60, 48}, {18, 12}, 20, 0, 360, cv::Scalar(255), cv::FILLED);
                   },
                   0xb86a588141349415ull},
        // A smooth sky (label 0) over cluttered ground (label 1), the hole across both: the sky's
        // colour model pre-fills and smooths its part.
        PinnedFill{"SkyOverGround",
                   [](cv::Mat& picture, cv::Mat& labels, cv::Mat& mask) {
                     picture = cv::Mat(96, 120, CV_8UC3);
                     for (int y = 0; y < 96; ++y)
                       for (int x = 0; x < 120; ++x)
                         picture.at<cv::Vec3b>(y, x) =
                             cv::Vec3b(cv::saturate_cast<uchar>(128 + 90 * std::sin(y / 30.0)),
                                       cv::saturate_cast<uchar>(100 + 0.004 * y * y + x / 4),
                                       cv::saturate_cast<uchar>(90 + y / 3));
                     const cv::Rect ground(0, 60, 120, 36);
                     clutteredPhotograph({120, 96}, 3, 5)(ground).copyTo(picture(ground));
                     labels = zeroLabels(picture.size());
                     labels(ground).setTo(1);
                     mask = cv::Mat::zeros(picture.size(), CV_8UC1);
                     cv::ellipse(mask, {55, 55}, {16, 14}, 0, 0, 360, cv::Scalar(255), cv::FILLED);
                   },
                   0x79cf3618ec37bcedull},
        // A hole in the top right corner: the working rectangles are clamped there.
        PinnedFill{"HoleInTheCorner",
                   [](cv::Mat& picture, cv::Mat& labels, cv::Mat& mask) {
                     picture = clutteredPhotograph({90, 70}, 3, 11);
                     labels = zeroLabels(picture.size());
                     mask = cv::Mat::zeros(picture.size(), CV_8UC1);
                     mask(cv::Rect(70, 0, 20, 16)).setTo(255);
                   },
                   0x6a80b47f217e2eb3ull}),
    [](const ::testing::TestParamInfo<PinnedFill>& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  std::function<void(cv::Mat& image, cv::Mat& labels, cv::Mat& mask)> spoil;
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, LeavesThePictureUnchanged) {
  cv::Mat image = toFloat(checker()), labels = zeroLabels(), mask = squareHole();
  GetParam().spoil(image, labels, mask);
  const cv::Mat before = image.clone();
  EXPECT_FALSE(removeForeground(image, labels, mask));
  if (image.size() == before.size() && image.type() == before.type()) {
    EXPECT_EQ(cv::norm(image.reshape(1), before.reshape(1), cv::NORM_INF), 0.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    ::testing::Values(RefusalCase{"EmptyMask", [](cv::Mat&, cv::Mat&, cv::Mat& m) { m.setTo(0); }},
                      RefusalCase{"FaintMask", [](cv::Mat&, cv::Mat&, cv::Mat& m) { m.setTo(10); }},
                      RefusalCase{"MaskEverywhere", [](cv::Mat&, cv::Mat&, cv::Mat& m) { m.setTo(255); }},
                      RefusalCase{"NothingLeftBeyondTheGrowth",
                                  [](cv::Mat&, cv::Mat&, cv::Mat& m) { m(cv::Rect(5, 5, 190, 150)).setTo(255); }},
                      RefusalCase{"MaskOfAnotherSize",
                                  [](cv::Mat&, cv::Mat&, cv::Mat& m) { m = cv::Mat(80, 100, CV_8UC1, 255); }},
                      RefusalCase{"LabelOutOfRange", [](cv::Mat&, cv::Mat& l, cv::Mat&) { l.at<int>(3, 3) = 8; }},
                      RefusalCase{"NegativeLabel", [](cv::Mat&, cv::Mat& l, cv::Mat&) { l.at<int>(3, 3) = -1; }},
                      RefusalCase{"BytePicture", [](cv::Mat& i, cv::Mat&, cv::Mat&) { i = checker(); }},
                      RefusalCase{"EmptyPicture", [](cv::Mat& i, cv::Mat&, cv::Mat&) { i = cv::Mat(); }}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(RemoveForeground, ACancelledFillLeavesThePictureAsItWas) {
  cv::Mat image = toFloat(checker());
  const cv::Mat before = image.clone();
  EXPECT_FALSE(removeForeground(image, zeroLabels(), squareHole(), [] { return true; }));
  EXPECT_EQ(cv::norm(image.reshape(1), before.reshape(1), cv::NORM_INF), 0.0);
}

// The flag raised from another thread after longer and longer delays, so that some fill stops
// while it is writing the picture: every stopped fill leaves it unchanged.
TEST(RemoveForeground, AFillCancelledMidwayLeavesThePictureAsItWas) {
  const cv::Mat picture = toFloat(photograph());
  cv::Mat mask = cv::Mat::zeros(picture.size(), CV_8UC1);
  cv::ellipse(mask, {290, 170}, {110, 90}, 0, 0, 360, cv::Scalar(255), cv::FILLED);
  int stopped = 0;
  for (int delay = 5; delay <= 640; delay *= 2) {
    cv::Mat image = picture.clone();
    std::atomic<bool> cancel{false};
    std::thread raiser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      cancel = true;
    });
    const bool filled = removeForeground(image, zeroLabels(picture.size()), mask, [&cancel] { return cancel.load(); });
    raiser.join();
    if (filled) continue;
    ++stopped;
    EXPECT_EQ(cv::norm(image.reshape(1), picture.reshape(1), cv::NORM_INF), 0.0) << "stopped after " << delay << " ms";
  }
  EXPECT_GT(stopped, 0);
}

// A large fill: the coffee photograph mirror-tiled to 1600 x 1067 with an ellipse of half its width
// and height to remove (about two seconds of work on one core).
struct LargeFill {
  cv::Mat image;
  cv::Mat mask;
};

LargeFill largeFill() {
  LargeFill fill{toFloat(mirrorTiled(photograph(), {1600, 1067})), {}};
  fill.mask = cv::Mat::zeros(fill.image.size(), CV_8UC1);
  cv::ellipse(fill.mask, {800, 533}, {400, 266}, 0, 0, 360, cv::Scalar(255), cv::FILLED);
  return fill;
}

// Every stretch of the fill's work between two looks at the cancel query is short, so that a cancel
// is seen soon wherever it comes: while the levels are built, at a level's start (its starting
// fill, colour model and pass order) and inside its passes and sweep. Measured in the fill thread's
// CPU time with the library's loops on that thread, which load on the machine does not stretch.
TEST(RemoveForeground, LooksAtTheCancelQueryAtShortIntervalsOfWork) {
  const LibraryOnCallingThread oneThread;
  LargeFill fill = largeFill();
  std::vector<double> looks;
  looks.reserve(100000);
  looks.push_back(threadCpuMilliseconds());
  ASSERT_TRUE(removeForeground(fill.image, zeroLabels(fill.image.size()), fill.mask, [&looks] {
    looks.push_back(threadCpuMilliseconds());
    return false;
  }));
  looks.push_back(threadCpuMilliseconds());
  double longest = 0;
  for (size_t i = 1; i < looks.size(); ++i) longest = std::max(longest, looks[i] - looks[i - 1]);
  const double total = looks.back() - looks.front();
  EXPECT_GT(total, 500) << "the fill is long enough to show a stretch without a look";
  EXPECT_LT(longest, workBeforeACancelIsSeen(total)) << total << " ms of work, " << looks.size() - 2 << " looks";
}

// A cancel at half the fill's work ends it after little more, with the picture as it was.
TEST(RemoveForeground, ACancelHalfWayEndsTheFillSoon) {
  const LibraryOnCallingThread oneThread;
  LargeFill fill = largeFill();
  const cv::Mat before = fill.image.clone();
  const cv::Mat labels = zeroLabels(fill.image.size());
  double start = threadCpuMilliseconds();
  cv::Mat whole = fill.image.clone();
  ASSERT_TRUE(removeForeground(whole, labels, fill.mask));
  const double half = (threadCpuMilliseconds() - start) / 2;

  double cancelledAt = -1;
  start = threadCpuMilliseconds();
  EXPECT_FALSE(removeForeground(fill.image, labels, fill.mask, [&] {
    if (cancelledAt < 0 && threadCpuMilliseconds() - start >= half) cancelledAt = threadCpuMilliseconds();
    return cancelledAt >= 0;
  }));
  const double after = threadCpuMilliseconds() - cancelledAt;
  ASSERT_GE(cancelledAt, 0);
  EXPECT_LT(after, workBeforeACancelIsSeen(2 * half)) << "ms of work after the cancel, of " << 2 * half;
  EXPECT_EQ(cv::norm(fill.image.reshape(1), before.reshape(1), cv::NORM_INF), 0.0);
}

// Memory that runs out at any of the matrices a fill makes (the last ones come once the picture is
// partly filled) ends the fill with std::bad_alloc and the picture as it was.
TEST(RemoveForeground, MemoryRunningOutLeavesThePictureAsItWas) {
  const cv::Mat picture = toFloat(photograph());
  cv::Mat mask = cv::Mat::zeros(picture.size(), CV_8UC1);
  cv::ellipse(mask, {290, 170}, {110, 90}, 0, 0, 360, cv::Scalar(255), cv::FILLED);
  const cv::Mat labels = zeroLabels(picture.size());
  size_t made = 0;
  // Counted on the second fill: the first also makes what the process keeps for later ones.
  for (int run = 0; run < 2; ++run) {
    cv::Mat image = picture.clone();
    const CountingMatAllocator counting;
    ASSERT_TRUE(removeForeground(image, labels, mask));
    made = counting.count();
  }
  ASSERT_GT(made, 20u);
  for (size_t refused = 1; refused <= made; ++refused) {
    SCOPED_TRACE(testing::Message() << "memory runs out at matrix " << refused << " of " << made);
    cv::Mat image = picture.clone();
    {
      const CountingMatAllocator failing(refused);
      EXPECT_THROW(removeForeground(image, labels, mask), std::bad_alloc);
    }
    EXPECT_EQ(cv::norm(image.reshape(1), picture.reshape(1), cv::NORM_INF), 0.0);
  }
}

}  // namespace
