// The Optimize press: ten cylinders swept over a real photograph (coffee.png, 600 x 400, edges from
// its loading) in the default view, related by 15 constraints of every type.
//
// BM_OptimisationAlone     the augmented-Lagrangian run that finds the new axes (setup and the
//                          outer iterations with their BFGS minimisations), nothing written back
// BM_OptimizeConstraints   the whole call: the run, then every constrained mesh re-placed from its
//                          new axis, its rings re-snapped to the photograph's edges and re-swept;
//                          the scene is swept anew (untimed) before every iteration
// Targets: the optimisation alone under 20 ms, the whole call under 100 ms; read the medians. The
// counters tell how many outer iterations the run took (of at most 50), how many inner
// minimisations found no minimum, and whether every relation held at the end.
#include "ConstraintBenchScene.h"
#include "ConstraintProblem.h"
#include "FakeViewport.h"
#include "orvane.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kRepetitions = 15;

class CupScene {
public:
  CupScene() : view(new FakeViewport()), core(view) {
    view->setPictureSize(600, 400);
    loaded = core.loadImage(ORVANE_TEST_DATA_DIR "/photos/coffee.png", false);
  }

  // Deletes the meshes (and their records), then sweeps the ten cylinders and relates them.
  bool sweep() {
    for (OVMesh* mesh : core.getMeshes()) core.deleteMesh(mesh);
    const std::vector<OVMesh*> cylinders = sweepTenCylinders(core);
    if (cylinders.empty()) return false;
    relateTenCylinders(core, cylinders);
    return true;
  }

  FakeViewport* view;
  ov::Orvane core;
  bool loaded = false;
};

void BM_OptimisationAlone(benchmark::State& state) {
  QuietStdout quiet;
  CupScene scene;
  if (!scene.loaded || !scene.sweep()) return state.SkipWithError("the scene could not be built");
  size_t variables = 0;
  ConstraintOutcome outcome;
  for (auto _ : state) {
    std::map<OVMesh*, OVMesh*> partner;
    std::vector<double> x = scene.core.setupConstraintVariables(partner);
    ov::ConstraintProblem problem(&scene.core, &x);
    outcome = scene.core.solveConstraints(problem);
    variables = x.size();
    benchmark::DoNotOptimize(x.data());
  }
  state.counters["variables"] = static_cast<double>(variables);
  state.counters["outer_iterations"] = outcome.outerIterations;
  state.counters["failed_minimisations"] = outcome.failedMinimisations;
  state.counters["relations_met"] = outcome.relationsMet;
  state.counters["records"] = static_cast<double>(scene.core.constraints.size());
}

void BM_OptimizeConstraints(benchmark::State& state) {
  QuietStdout quiet;
  CupScene scene;
  if (!scene.loaded) return state.SkipWithError("the photograph could not be loaded");
  ConstraintOutcome outcome;
  for (auto _ : state) {
    state.PauseTiming();
    const bool swept = scene.sweep();
    state.ResumeTiming();
    if (!swept) return state.SkipWithError("a cylinder had no placement");
    outcome = scene.core.optimizeConstraints();
    benchmark::DoNotOptimize(scene.core.meshes.data());
  }
  state.counters["outer_iterations"] = outcome.outerIterations;
}

BENCHMARK(BM_OptimisationAlone)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_OptimizeConstraints)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

}  // namespace
