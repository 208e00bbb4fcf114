// Closed-form matting of a texture region beside OpenCV's own matting on the same input: a
// 400 x 400 region of the coffee photograph (columns 78 to 477) with a trimap whose unknown band
// runs 5 pixels to each side of the cup and saucer's outline, as the texture code builds it
// around a mesh's outline.
//
// BM_ClosedFormMatting  solveAlpha then solveForegroundBackground, what texturing a mesh runs
// BM_OpenCVInfoFlow     cv::alphamat::infoFlow (information-flow matting) on the same region and trimap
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

}  // namespace
