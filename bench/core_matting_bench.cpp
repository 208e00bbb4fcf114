// Closed-form matting of a texture region beside OpenCV's own matting on the same input: a
// 400 x 400 region of the coffee photograph (columns 78 to 477) with a trimap whose unknown band
// runs 5 pixels to each side of the cup and saucer's outline, as the texture code builds it
// around a mesh's outline.
//
// BM_ClosedFormMatting  solveAlpha then solveForegroundBackground, what texturing a mesh runs
// BM_OpenCVInfoFlow     cv::alphamat::infoFlow (information-flow matting) on the same region and trimap
// BM_KnownAlphaMatting  solveAlpha on a 400 x 400 composite of two photographs (the fruit over the
//                       baboon, defocused) under a known alpha: a disc with a soft rim and thin
//                       strands; its counter alpha_mae is the mean absolute alpha error over the
//                       unknown band
#include "ClosedFormMatting.h"

#include <benchmark/benchmark.h>
// OpenCV's matting header needs the core types declared first.
#include <opencv2/core.hpp>
#include <opencv2/alphamat.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

struct MattingInput {
  cv::Mat region;
  cv::Mat trimap;
};

// The outline: the saucer's rim and the cup rising over it, each close to an ellipse.
MattingInput coffeeRegion() {
  const cv::Mat photo = cv::imread(ORVANE_TEST_DATA_DIR "/photos/coffee.png", cv::IMREAD_COLOR);
  if (photo.empty()) return {};
  const cv::Rect area(78, 0, 400, 400);
  cv::Mat object = cv::Mat::zeros(photo.size(), CV_8UC1);
  cv::ellipse(object, cv::Point(278, 229), cv::Size(200, 157), -4, 0, 360, 255, cv::FILLED);
  cv::ellipse(object, cv::Point(290, 113), cv::Size(118, 96), 0, 0, 360, 255, cv::FILLED);
  cv::Mat inside, reach;
  cv::erode(object, inside, cv::Mat(), cv::Point(-1, -1), 5);
  cv::dilate(object, reach, cv::Mat(), cv::Point(-1, -1), 5);
  cv::Mat trimap = reach.clone();
  trimap.setTo(128, reach & ~inside);
  return {photo(area).clone(), trimap(area).clone()};
}

const MattingInput& input() {
  static const MattingInput prepared = coffeeRegion();
  return prepared;
}

void reportBand(benchmark::State& state) {
  state.counters["unknown_pixels"] = cv::countNonZero(input().trimap == 128);
}

void BM_ClosedFormMatting(benchmark::State& state) {
  if (input().region.empty()) return state.SkipWithError("coffee.png could not be read");
  for (auto _ : state) {
    const AlphaMatte matte = solveAlpha(input().region, input().trimap);
    ForegroundBackground colours = solveForegroundBackground(input().region, matte.alpha);
    benchmark::DoNotOptimize(colours.foreground.data);
  }
  reportBand(state);
}
BENCHMARK(BM_ClosedFormMatting)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_OpenCVInfoFlow(benchmark::State& state) {
  if (input().region.empty()) return state.SkipWithError("coffee.png could not be read");
  for (auto _ : state) {
    cv::Mat alpha;
    cv::alphamat::infoFlow(input().region, input().trimap, alpha);
    benchmark::DoNotOptimize(alpha.data);
  }
  reportBand(state);
}
BENCHMARK(BM_OpenCVInfoFlow)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

// The fruit photograph over the baboon, defocused as a background behind an object is, under an
// alpha of a disc whose rim fades over 6 pixels, with anti-aliased strands of 1 to 3 pixels
// reaching out of it; the trimap's unknown band covers the fractional alpha and 5 pixels around
// it, as the texture code builds it.
struct KnownAlphaInput {
  cv::Mat picture;
  cv::Mat trimap;
  cv::Mat alpha;  // 64-bit float
};

KnownAlphaInput knownAlphaComposite() {
  const cv::Mat fruit = cv::imread(ORVANE_TEST_DATA_DIR "/photos/fruits.jpg", cv::IMREAD_COLOR);
  cv::Mat baboon = cv::imread(ORVANE_TEST_DATA_DIR "/photos/baboon.jpg", cv::IMREAD_COLOR);
  if (fruit.empty() || baboon.empty()) return {};
  cv::GaussianBlur(baboon, baboon, {0, 0}, 4.0);
  const cv::Rect area(0, 0, 400, 400);
  cv::Mat coverage(area.size(), CV_8UC1, cv::Scalar(0));
  cv::circle(coverage, {200, 200}, 120, cv::Scalar(255), cv::FILLED);
  cv::GaussianBlur(coverage, coverage, {13, 13}, 3.0);
  for (int k = 0; k < 12; ++k) {
    const double angle = k * CV_PI / 6 + 0.2;
    const cv::Point from(200 + static_cast<int>(110 * std::cos(angle)), 200 + static_cast<int>(110 * std::sin(angle)));
    const cv::Point to(200 + static_cast<int>(175 * std::cos(angle + 0.15)),
                       200 + static_cast<int>(175 * std::sin(angle + 0.15)));
    cv::line(coverage, from, to, cv::Scalar(255), 1 + k % 3, cv::LINE_AA);
  }
  KnownAlphaInput input;
  coverage.convertTo(input.alpha, CV_64FC1, 1.0 / 255.0);
  input.picture = cv::Mat(area.size(), CV_8UC3);
  for (int y = 0; y < area.height; ++y)
    for (int x = 0; x < area.width; ++x) {
      const double a = input.alpha.at<double>(y, x);
      const cv::Vec3b f = fruit.at<cv::Vec3b>(y, x), b = baboon.at<cv::Vec3b>(y, x);
      for (int c = 0; c < 3; ++c)
        input.picture.at<cv::Vec3b>(y, x)[c] = cv::saturate_cast<uchar>(a * f[c] + (1 - a) * b[c]);
    }
  cv::Mat fractional = (coverage > 0) & (coverage < 255), band;
  cv::dilate(fractional, band, cv::Mat(), cv::Point(-1, -1), 5);
  input.trimap = cv::Mat(area.size(), CV_8UC1, cv::Scalar(0));
  input.trimap.setTo(255, coverage == 255);
  input.trimap.setTo(128, band);
  return input;
}

void BM_KnownAlphaMatting(benchmark::State& state) {
  static const KnownAlphaInput known = knownAlphaComposite();
  if (known.picture.empty()) return state.SkipWithError("fruits.jpg or baboon.jpg could not be read");
  AlphaMatte matte;
  for (auto _ : state) {
    matte = solveAlpha(known.picture, known.trimap);
    benchmark::DoNotOptimize(matte.alpha.data);
  }
  const cv::Mat unknown = known.trimap == 128;
  cv::Mat error;
  cv::absdiff(matte.alpha, known.alpha, error);
  state.counters["alpha_mae"] = cv::mean(error, unknown)[0];
  state.counters["unknown_pixels"] = cv::countNonZero(unknown);
}
BENCHMARK(BM_KnownAlphaMatting)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
