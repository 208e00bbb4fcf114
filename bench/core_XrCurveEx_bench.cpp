// Curve extraction on the Canny edges of a picture load (grey, 3 x 3 blur, thresholds 10 and 30)
// of the photograph, aloeL.jpg mirror-tiled to the size; edge_density is the per cent of its
// pixels on an edge.
//
// BM_extractCurves       the curves with their points, as the border tool takes them
// BM_extractCurveLabels  the labels alone, as the modeling core takes them for its label map
#include "BenchPhotographs.h"
#include "XrCurveEx.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <vector>

namespace {

// The photograph's load edges; empty when it could not be made.
cv::Mat photographEdges(benchmark::State& state) {
  const std::string& path = benchphoto::files().path(static_cast<int>(state.range(0)));
  const cv::Mat picture = path.empty() ? cv::Mat() : cv::imread(path, cv::IMREAD_COLOR);
  if (picture.empty()) {
    state.SkipWithError("the photograph could not be prepared");
    return {};
  }
  return benchphoto::loadEdges(picture);
}

void reportEdges(benchmark::State& state, const cv::Mat& edgeMap) {
  state.counters["megapixels"] = static_cast<double>(state.range(0));
  state.counters["edge_density"] = 100.0 * cv::countNonZero(edgeMap) / static_cast<double>(edgeMap.total());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(edgeMap.total()));
}

void BM_extractCurves(benchmark::State& state) {
  const cv::Mat edgeMap = photographEdges(state);
  if (edgeMap.empty()) return;
  cv::Mat labels;
  std::vector<CurveEdge> edges;
  for (auto _ : state) {
    extractCurves(edgeMap, labels, edges);
    benchmark::DoNotOptimize(labels.data);
  }
  state.counters["curves"] = static_cast<double>(edges.size());
  reportEdges(state, edgeMap);
}

void BM_extractCurveLabels(benchmark::State& state) {
  const cv::Mat edgeMap = photographEdges(state);
  if (edgeMap.empty()) return;
  cv::Mat labels;
  for (auto _ : state) {
    extractCurveLabels(edgeMap, labels);
    benchmark::DoNotOptimize(labels.data);
  }
  reportEdges(state, edgeMap);
}

BENCHMARK(BM_extractCurves)->Arg(1)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_extractCurveLabels)->Arg(1)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace
