// Filling the background behind a removed object, beside OpenCV's inpainting on the same input.
//
// Inputs: the rocket photograph (tests/data/photos/rocket.jpg) cut to 640 x 400, and that cut
// mirror-tiled to 1280 x 800; an elliptic hole over the rocket of about 28,000 and 113,000 pixels.
//
// BM_FillBackground   the background-fill worker's whole job: the 8-bit picture to float, the
//                     Patch-Match completion, back to 8 bits
// BM_ShiftMap         cv::xphoto::inpaint with INPAINT_SHIFTMAP (with the BGR <-> Lab conversions it
//                     expects), a patch-based completion
// BM_Telea            cv::inpaint with INPAINT_TELEA, radius 3, a diffusion that smears structure
// Argument 1 is the 640 x 400 input, 2 the 1280 x 800 one.
#include "BackgroundFill.h"
#include "MirrorTiled.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <opencv2/xphoto.hpp>

#include <stdexcept>

namespace {

struct Input {
  cv::Mat picture;  // 8-bit BGR
  cv::Mat mask;     // 255 on the object
};

Input inputOfScale(int scale) {
  const cv::Mat rocket = cv::imread(ORVANE_TEST_DATA_DIR "/photos/rocket.jpg", cv::IMREAD_COLOR);
  if (rocket.empty()) throw std::runtime_error("rocket.jpg is missing");
  Input input;
  const cv::Mat cut = rocket(cv::Rect(0, 0, 640, 400));
  input.picture = mirrorTiled(cut, cut.size() * scale);
  input.mask = cv::Mat::zeros(input.picture.size(), CV_8UC1);
  // Over the rocket; at twice the size over the rocket and its mirror image below.
  const cv::Point centre = scale == 1 ? cv::Point(320, 200) : cv::Point(320, 400);
  cv::ellipse(input.mask, centre, cv::Size(80 * scale, 111 * scale), 0, 0, 360, cv::Scalar(255), cv::FILLED);
  return input;
}

const Input& input(int scale) {
  static const Input small = inputOfScale(1), large = inputOfScale(2);
  return scale == 1 ? small : large;
}

void describe(benchmark::State& state, const Input& in) {
  state.counters["hole_pixels"] = cv::countNonZero(in.mask);
  state.SetLabel(std::to_string(in.picture.cols) + "x" + std::to_string(in.picture.rows));
}

void BM_FillBackground(benchmark::State& state) {
  const Input& in = input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    cv::Mat filled;
    if (!ov::fillBackground(in.picture, in.mask, filled)) state.SkipWithError("nothing was filled");
    benchmark::DoNotOptimize(filled.data);
  }
  describe(state, in);
}

void BM_ShiftMap(benchmark::State& state) {
  const Input& in = input(static_cast<int>(state.range(0)));
  const cv::Mat known = in.mask == 0;
  for (auto _ : state) {
    cv::Mat lab, filled, result;
    cv::cvtColor(in.picture, lab, cv::COLOR_BGR2Lab);
    cv::xphoto::inpaint(lab, known, filled, cv::xphoto::INPAINT_SHIFTMAP);
    cv::cvtColor(filled, result, cv::COLOR_Lab2BGR);
    benchmark::DoNotOptimize(result.data);
  }
  describe(state, in);
}

void BM_Telea(benchmark::State& state) {
  const Input& in = input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    cv::Mat result;
    cv::inpaint(in.picture, in.mask, result, 3, cv::INPAINT_TELEA);
    benchmark::DoNotOptimize(result.data);
  }
  describe(state, in);
}

}  // namespace

BENCHMARK(BM_FillBackground)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ShiftMap)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)
    ->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Telea)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)
    ->ReportAggregatesOnly(true);
