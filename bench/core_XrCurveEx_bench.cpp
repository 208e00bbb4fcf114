#include "XrCurveEx.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// A photograph-like grey picture: a lit background with sensor noise and a clutter of filled,
// outlined and crossing shapes, blurred a little as a lens would, so that Canny finds long
// curves, junctions and short texture fragments as on a real picture.
cv::Mat syntheticPhoto(cv::Size size) {
  cv::Mat ramp(size, CV_32FC1);
  for (int y = 0; y < size.height; ++y) {
    float* row = ramp.ptr<float>(y);
    for (int x = 0; x < size.width; ++x) row[x] = 60.f + 80.f * x / size.width + 40.f * y / size.height;
  }
  cv::Mat picture;
  ramp.convertTo(picture, CV_8UC1);

  cv::RNG rng(12345);
  const double scale = std::sqrt(static_cast<double>(size.area()) / 1e6);
  const int shapes = static_cast<int>(120 * scale * scale);
  for (int i = 0; i < shapes; ++i) {
    const cv::Point centre(rng.uniform(0, size.width), rng.uniform(0, size.height));
    const cv::Scalar tone(rng.uniform(0, 256));
    const int extent = static_cast<int>(rng.uniform(10.0, 120.0) * scale);
    const int thickness = rng.uniform(0, 3) == 0 ? rng.uniform(1, 6) : cv::FILLED;
    switch (rng.uniform(0, 4)) {
      case 0:
        cv::circle(picture, centre, extent, tone, thickness, cv::LINE_AA);
        break;
      case 1:
        cv::ellipse(picture, centre, {extent, extent / 2 + 1}, rng.uniform(0, 180), 0, 360, tone, thickness,
                    cv::LINE_AA);
        break;
      case 2:
        cv::rectangle(picture, centre, centre + cv::Point(extent, extent * 2 / 3), tone, thickness, cv::LINE_AA);
        break;
      default:
        cv::line(picture, centre, centre + cv::Point(rng.uniform(-3, 4) * extent, rng.uniform(-3, 4) * extent), tone,
                 rng.uniform(1, 6), cv::LINE_AA);
    }
  }
  cv::Mat noise(size, CV_8UC1);
  rng.fill(noise, cv::RNG::NORMAL, 0, 6);
  cv::add(picture, noise, picture, cv::noArray(), CV_8UC1);
  cv::GaussianBlur(picture, picture, {5, 5}, 1.0);
  return picture;
}

// Canny with the thresholds a picture load uses.
cv::Mat cannyMap(cv::Size size) {
  cv::Mat edges;
  cv::Canny(syntheticPhoto(size), edges, 10.0, 30.0, 3, false);
  return edges;
}

void extractCurvesOn(benchmark::State& state, cv::Size size) {
  const cv::Mat edgeMap = cannyMap(size);
  cv::Mat labels;
  std::vector<CurveEdge> edges;
  for (auto _ : state) {
    extractCurves(edgeMap, labels, edges);
    benchmark::DoNotOptimize(labels.data);
  }
  state.counters["edge_pixels"] = cv::countNonZero(edgeMap);
  state.counters["curves"] = static_cast<double>(edges.size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(size.area()));
}

// The labels alone, as the modeling core takes them for its edge label map.
void extractCurveLabelsOn(benchmark::State& state, cv::Size size) {
  const cv::Mat edgeMap = cannyMap(size);
  cv::Mat labels;
  for (auto _ : state) {
    extractCurveLabels(edgeMap, labels);
    benchmark::DoNotOptimize(labels.data);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(size.area()));
}

void BM_extractCurves_1MP(benchmark::State& state) { extractCurvesOn(state, {1280, 800}); }
void BM_extractCurves_12MP(benchmark::State& state) { extractCurvesOn(state, {4000, 3000}); }
void BM_extractCurveLabels_1MP(benchmark::State& state) { extractCurveLabelsOn(state, {1280, 800}); }
void BM_extractCurveLabels_12MP(benchmark::State& state) { extractCurveLabelsOn(state, {4000, 3000}); }

BENCHMARK(BM_extractCurves_1MP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_extractCurves_12MP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_extractCurveLabels_1MP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_extractCurveLabels_12MP)->Unit(benchmark::kMillisecond);

}  // namespace
