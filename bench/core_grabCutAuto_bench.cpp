// The automatic GrabCut that runs when the user cancels the interactive session, on a real
// photograph of about one megapixel, beside the one cv::grabCut iteration it is built on.
//
// Each run takes seconds: one iteration a repetition.
// BM_GrabCutAuto       grabCutAuto of the 1000 x 1000 middle of aloeL.jpg (rectangle, one
//                      iteration, the foreground outline)
// BM_OpenCVGrabCutOnce cv::grabCut alone, one iteration from the same rectangle
#include "gcapp.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// A crop, not an enlargement: the photograph keeps its own edges.
cv::Mat megapixelPhotograph() {
  static const cv::Mat picture = [] {
    const cv::Mat photo = cv::imread(ORVANE_TEST_DATA_DIR "/photos/aloeL.jpg", cv::IMREAD_COLOR);
    if (photo.cols < 1000 || photo.rows < 1000) return cv::Mat();
    return photo(cv::Rect((photo.cols - 1000) / 2, (photo.rows - 1000) / 2, 1000, 1000)).clone();
  }();
  return picture;
}

void BM_GrabCutAuto(benchmark::State& state) {
  const cv::Mat picture = megapixelPhotograph();
  if (picture.empty()) return state.SkipWithError("the photograph could not be read");
  cv::Mat edges;
  for (auto _ : state) {
    grabCutAuto(picture, edges);
    benchmark::DoNotOptimize(edges.data);
  }
  if (edges.empty()) state.SkipWithError("no edges");
  state.counters["edge_pixels"] = cv::countNonZero(edges);
}
BENCHMARK(BM_GrabCutAuto)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_OpenCVGrabCutOnce(benchmark::State& state) {
  const cv::Mat picture = megapixelPhotograph();
  if (picture.empty()) return state.SkipWithError("the photograph could not be read");
  const cv::Rect rectangle = grabCutAutoRectangle(picture.cols, picture.rows);
  for (auto _ : state) {
    cv::Mat mask, background, foreground;
    cv::grabCut(picture, mask, rectangle, background, foreground, 1, cv::GC_INIT_WITH_RECT);
    benchmark::DoNotOptimize(mask.data);
  }
}
BENCHMARK(BM_OpenCVGrabCutOnce)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
