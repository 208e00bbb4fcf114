// The third stroke of a sweep: every mouse move re-solves the profile, places the template and
// snaps the rings. Each iteration is one simulated move (the axis end moves by a pixel and back, or
// by 12 pixels where the ring count is to change).
// Targets: under 0.2 ms a move without an edge map, under 1 ms with snapping over a 1000 x 1000
// picture and over the photograph at 12 megapixels; the median of the repetitions is the figure to
// read.

#include "BenchPhotographs.h"
#include "FakeViewport.h"
#include "orvane.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

using Vec2d = OpenMesh::Vec2d;

constexpr int kRepetitions = 15;

// Lays a profile over a vertical tube whose sides are the window columns left and right, its
// first stroke at height y, its second stroke depth pixels below the first and its axis rising by
// height.
void layProfile(ov::Orvane& core, double left, double right, double y, double height, int depth = 10) {
  core.anchors[1] = Vec2d(left, y);
  core.anchors[3] = Vec2d(right, y);
  const double middle = (left + right) / 2;
  core.anchors[0] = core.secondStrokePoint(static_cast<int>(middle), static_cast<int>(y) - depth);
  core.anchors[2] = core.anchors[0] + Vec2d(0, height);
}

void moveAndSolve(benchmark::State& state, ov::Orvane& core, double step = 1) {
  const Vec2d axisEnd = core.anchors[2];
  core.confirmAnchor(false);
  if (!core.activeMesh->visible) return state.SkipWithError("the profile has no solution");
  int move = 0;
  for (auto _ : state) {
    core.anchors[2] = axisEnd + Vec2d(0, (move++ & 1) ? step : 0);
    core.confirmAnchor(false);
    benchmark::DoNotOptimize(core.activeMesh->ringRadii.data());
  }
  state.counters["rings"] = static_cast<double>(core.activeMesh->ringParams.size());
}

void BM_confirmAnchor_cylinder_noEdgeMap(benchmark::State& state) {
  ov::Orvane core(new FakeViewport());
  core.setPrimitiveType(PrimitiveCylinder);
  layProfile(core, 440, 560, 200, 400);
  moveAndSolve(state, core);
}

// Moves of 12 pixels, which change the number of rings every time, as a quick drag does: the rings
// above those that both counts share are built anew.
void BM_confirmAnchor_cylinder_ringCountChanges(benchmark::State& state) {
  ov::Orvane core(new FakeViewport());
  core.setPrimitiveType(PrimitiveCylinder);
  layProfile(core, 440, 560, 200, 400);
  moveAndSolve(state, core, 12);
}

void BM_confirmAnchor_box_noEdgeMap(benchmark::State& state) {
  ov::Orvane core(new FakeViewport());
  core.setPrimitiveType(PrimitiveBox);
  core.anchors = {Vec2d(470, 210), Vec2d(560, 230), Vec2d(470, 600), Vec2d(420, 250)};
  moveAndSolve(state, core);
}

// A 1000 x 1000 photograph-like picture with a grey tube 160 pixels wide, loaded through the core
// so that the edge maps are those of a picture load.
std::string tubePicture() {
  cv::Mat picture(1000, 1000, CV_8UC3, cv::Scalar(70, 80, 90));
  cv::RNG rng(7);
  for (int i = 0; i < 60; ++i)
    cv::circle(picture, {rng.uniform(0, 1000), rng.uniform(0, 1000)}, rng.uniform(5, 60),
               cv::Scalar(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255)), cv::FILLED, cv::LINE_AA);
  cv::rectangle(picture, cv::Rect(420, 100, 160, 800), cv::Scalar(190, 190, 190), cv::FILLED);
  cv::Mat noise(picture.size(), CV_8UC3);
  rng.fill(noise, cv::RNG::NORMAL, 0, 4);
  cv::add(picture, noise, picture, cv::noArray(), CV_8UC3);
  const std::string path = "/tmp/orvane_sweep_bench_tube_" + std::to_string(getpid()) + ".png";
  cv::imwrite(path, picture);
  return path;
}

void BM_confirmAnchor_cylinder_snapping1000(benchmark::State& state) {
  FakeViewport::Camera camera;
  camera.width = 1200;
  camera.height = 1100;
  auto* view = new FakeViewport(camera);
  view->setPictureSize(1000, 1000);
  ov::Orvane core(view);
  const std::string path = tubePicture();
  const bool loaded = core.loadImage(path, false);
  std::remove(path.c_str());
  if (!loaded) return state.SkipWithError("the picture could not be loaded");
  core.setPrimitiveType(PrimitiveCylinder);
  // The tube covers window columns [520, 680); the profile starts a few pixels inside its sides.
  layProfile(core, 526, 674, 220, 650);
  moveAndSolve(state, core);
  state.counters["edge_density"] = benchphoto::edgeDensityPercent(core.picture);
}

// The clay pot of the photograph (aloeL.jpg mirror-tiled to the size), swept as in the canvas:
// the view is the picture's size with the field of view the canvas fits to it, the profile lies
// across the pot's bottom and the axis rises to its rim.
void BM_confirmAnchor_cylinder_snappingPhotograph(benchmark::State& state) {
  const int megapixels = static_cast<int>(state.range(0));
  const std::string& path = benchphoto::files().path(megapixels);
  const cv::Size size = benchphoto::megapixelSize(megapixels);
  FakeViewport::Camera camera;
  camera.width = size.width;
  camera.height = size.height;
  camera.fovY = 2 * std::atan(std::tan(12.5 * CV_PI / 180) * size.height / 800) * 180 / CV_PI;
  auto* view = new FakeViewport(camera);
  view->setPictureSize(size.width, size.height);
  ov::Orvane core(view);
  if (path.empty() || !core.loadImage(path, false)) {
    state.SkipWithError("the photograph could not be loaded");
    return;
  }
  core.setPrimitiveType(PrimitiveCylinder);
  const double bottom = size.height - benchphoto::kPotBottomLeft.y;
  layProfile(core, benchphoto::kPotBottomLeft.x, benchphoto::kPotBottomRight.x, bottom,
             benchphoto::kPotBottomLeft.y - benchphoto::kPotRimMiddle.y, benchphoto::kPotBottomDepth);
  moveAndSolve(state, core);
  state.counters["megapixels"] = megapixels;
  state.counters["edge_density"] = benchphoto::files().edgeDensity(megapixels);
}

BENCHMARK(BM_confirmAnchor_cylinder_noEdgeMap)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_confirmAnchor_cylinder_ringCountChanges)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_confirmAnchor_box_noEdgeMap)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_confirmAnchor_cylinder_snapping1000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_confirmAnchor_cylinder_snappingPhotograph)
    ->Arg(1)
    ->Arg(12)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

}  // namespace
