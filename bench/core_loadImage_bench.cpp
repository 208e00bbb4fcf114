// Opening a photograph without a border file (decode, Canny, curve labels, distance and
// nearest-label maps, background copy) beside OpenCV's own edge and distance work on the same
// picture: cvtColor + blur + Canny + distanceTransform with labels, on the decoded picture.
// The photograph is aloeL.jpg mirror-tiled to 1, 4, 12 and 24 megapixels; "edge_density" is the
// per cent of its pixels that Canny marks at the load's threshold. The baseline runs with the
// program's matrix allocator, as it does beside a warm load, which makes it faster as well.
//
// BM_LoadImageBesideOpenCV  a warm program: loads repeated in one process, each followed by the
//                           baseline; loadImage_ms, opencv_ms and their ms_per_MP
// BM_LoadImageCold          the first load of a fresh process beside the first baseline of another
//                           fresh process
// BM_DecodeOnly             cv::imread of the file, the part of a load no edge code controls
#include "BenchPhotographs.h"
#include "ChildProcess.h"
#include "FakeViewport.h"
#include "LargeMatrixAllocator.h"
#include "orvane.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void openCVEdgesAndDistances(const cv::Mat& picture, cv::Mat& distances, cv::Mat& labels) {
  const cv::Mat edges = benchphoto::loadEdges(picture);
  cv::distanceTransform(edges == 0, distances, labels, cv::DIST_L2, cv::DIST_MASK_PRECISE, cv::DIST_LABEL_PIXEL);
}

// Child jobs: "load <file>" and "opencv <file>" write the seconds of their one run.
int runChildJob(const std::vector<std::string>& job) {
  if (job.size() != 2) return 2;
  double seconds = 0;
  if (job[0] == "load") {
    ov::Orvane core(new FakeViewport());
    const auto start = Clock::now();
    if (!core.loadImage(job[1], false)) return 1;
    seconds = secondsSince(start);
  } else if (job[0] == "opencv") {
    // With the program's matrix allocator, as beside a warm load, which makes OpenCV faster too.
    ov::useLargeMatrixAllocator();
    const cv::Mat picture = cv::imread(job[1], cv::IMREAD_COLOR);
    if (picture.empty()) return 1;
    cv::Mat distances, labels;
    const auto start = Clock::now();
    openCVEdgesAndDistances(picture, distances, labels);
    seconds = secondsSince(start);
  } else {
    return 2;
  }
  std::printf("%.9f\n", seconds);
  return 0;
}

// Seconds of one child run, or a negative value when the child failed.
double childSeconds(const std::string& job, const std::string& path) {
  const std::string output = benchchild::lastLine(benchchild::runSelf({job, path}));
  return output.empty() ? -1 : std::stod(output);
}

bool preparePhotograph(benchmark::State& state, std::string& path) {
  path = benchphoto::files().path(static_cast<int>(state.range(0)));
  if (path.empty()) state.SkipWithError("the photograph could not be prepared");
  return !path.empty();
}

void reportPhotograph(benchmark::State& state) {
  state.counters["megapixels"] = static_cast<double>(state.range(0));
  state.counters["edge_density"] = benchphoto::files().edgeDensity(static_cast<int>(state.range(0)));
}

// The mean of each side over the iterations, whole and per megapixel.
void reportLoads(benchmark::State& state, double loadSeconds, double openCVSeconds) {
  const double n = static_cast<double>(state.iterations());
  const double megapixels = benchphoto::megapixelSize(static_cast<int>(state.range(0))).area() / 1e6;
  state.counters["loadImage_ms"] = 1e3 * loadSeconds / n;
  state.counters["opencv_ms"] = 1e3 * openCVSeconds / n;
  state.counters["loadImage_ms_per_MP"] = 1e3 * loadSeconds / n / megapixels;
  state.counters["opencv_ms_per_MP"] = 1e3 * openCVSeconds / n / megapixels;
  reportPhotograph(state);
}

void BM_LoadImageBesideOpenCV(benchmark::State& state) {
  std::string path;
  if (!preparePhotograph(state, path)) return;
  const cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);
  ov::Orvane core(new FakeViewport());
  cv::Mat distances, labels;
  double loadSeconds = 0, openCVSeconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!core.loadImage(path, false)) {
      state.SkipWithError("the photograph did not load");
      return;
    }
    const auto loaded = Clock::now();
    openCVEdgesAndDistances(picture, distances, labels);
    loadSeconds += std::chrono::duration<double>(loaded - start).count();
    openCVSeconds += secondsSince(loaded);
  }
  reportLoads(state, loadSeconds, openCVSeconds);
}

void BM_LoadImageCold(benchmark::State& state) {
  std::string path;
  if (!preparePhotograph(state, path)) return;
  double loadSeconds = 0, openCVSeconds = 0;
  for (auto _ : state) {
    const double load = childSeconds("load", path);
    const double openCV = childSeconds("opencv", path);
    if (load < 0 || openCV < 0) {
      state.SkipWithError("a child process failed");
      return;
    }
    loadSeconds += load;
    openCVSeconds += openCV;
    state.SetIterationTime(load);
  }
  reportLoads(state, loadSeconds, openCVSeconds);
}

void BM_DecodeOnly(benchmark::State& state) {
  std::string path;
  if (!preparePhotograph(state, path)) return;
  for (auto _ : state) {
    cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);
    benchmark::DoNotOptimize(picture.data);
  }
  reportPhotograph(state);
}

BENCHMARK(BM_LoadImageBesideOpenCV)
    ->Arg(1)->Arg(4)->Arg(12)->Arg(24)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LoadImageCold)
    ->Arg(1)->Arg(4)->Arg(12)->Arg(24)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_DecodeOnly)->Arg(1)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> job = benchchild::childArguments(argc, argv);
  if (!job.empty()) return runChildJob(job);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
