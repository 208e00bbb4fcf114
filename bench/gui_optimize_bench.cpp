// The Optimize press through the real canvas under Mesa's software renderer: ten cylinders swept
// over a real photograph (coffee.png), related by 15 constraints of every type, then doOptimize
// (default camera, the optimisation through the canvas's GL projections, the meshes re-placed,
// re-snapped and re-swept) and the paint that shows the result. The scene is swept anew, untimed,
// before every press. Target: under 100 ms, also for BM_OptimizePressContradictory, whose scene has
// one record more that contradicts one of the fifteen (1 parallel to 2, which are orthogonal), so
// that every mesh is put back as it was.
#include "ConstraintBenchScene.h"
#include "GuiBenchmarkMain.h"
#include "QGLWindow.h"
#include "ToolTestCanvas.h"
#include "orvane.h"

#include <QOpenGLFunctions_2_0>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Made at the first run and kept for the repetitions; destroyed before the application.
std::unique_ptr<ToolTestCanvas> view;

// Two rows of five cylinders over the photograph (widget pixels, y down), related; with contradictory,
// one record more that cannot hold with the others.
bool sweepScene(ToolTestCanvas& canvas, bool contradictory) {
  ov::Orvane* core = canvas.canvas->core;
  for (OVMesh* mesh : core->getMeshes()) core->deleteMesh(mesh);
  canvas.canvas->rebuildDisplayStates();
  std::vector<OVMesh*> cylinders;
  for (int i = 0; i < 10; ++i) {
    OVMesh* mesh = canvas.addCylinder(260 + 120 * (i % 5), i < 5 ? 480 : 300, 25, 140);
    if (!mesh) return false;
    cylinders.push_back(mesh);
  }
  relateTenCylinders(*core, cylinders);
  if (contradictory) core->addConstraint(Parallelism, {cylinders[1], cylinders[2]});
  return true;
}

void optimizePress(benchmark::State& state, bool contradictory) {
  QuietStdout quiet;
  if (!view) {
    view = std::make_unique<ToolTestCanvas>(QSize(1000, 700));
    if (!view->canvas->loadImage(ORVANE_TEST_DATA_DIR "/photos/coffee.png")) {
      view.reset();
      return state.SkipWithError("coffee.png could not be loaded");
    }
    view->canvas->viewPicNormal(true);
  }
  for (auto _ : state) {
    state.PauseTiming();
    const bool swept = sweepScene(*view, contradictory);
    state.ResumeTiming();
    if (!swept) {
      state.SkipWithError("a cylinder had no placement");
      break;
    }
    view->canvas->doOptimize();
    view->paint();
    view->canvas->gl->glFinish();
  }
}
void BM_OptimizePress(benchmark::State& state) { optimizePress(state, false); }
void BM_OptimizePressContradictory(benchmark::State& state) { optimizePress(state, true); }

BENCHMARK(BM_OptimizePress)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_OptimizePressContradictory)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  return runGuiBenchmarks(argc, argv, [] { view.reset(); });
}
