// The Optimize press: ten cylinders swept over a real photograph (coffee.png, 600 x 400, edges from
// its loading) in the default view, related by 15 constraints of every type.
//
// BM_OptimisationAlone     the augmented-Lagrangian run that finds the new axes (setup and the
//                          outer iterations with their BFGS minimisations), nothing written back
// BM_OptimizeConstraints   the whole call: the run, then every constrained mesh re-placed from its
//                          new axis, its rings re-snapped to the photograph's edges and re-swept;
//                          the scene is swept anew (untimed) before every iteration
// BM_OptimizeConstraintsContradictory
//                          the whole call on the first scene with one record more, which contradicts
//                          one of the fifteen (1 parallel to 2, which are orthogonal): the outer
//                          iterations run to their limit, and every mesh is put back as it was
// BM_OptimisationAloneNearlyHeld
//                          the run alone on ten cylinders related as they look related: five
//                          standing on one table, three stacked on the first three, two lying across
//                          the tops of the last two, each placed by hand a few pixels off
// Many of the first scene's relations are far from holding on the screen (neighbours that look
// parallel made orthogonal, ends 50 pixels apart made to meet): it asks for turns in depth and
// slides along the viewing rays that a picture rarely asks for. Targets: the optimisation alone
// under 20 ms, the whole call under 100 ms; read the medians. The counters tell how many outer
// iterations the run took (of at most 50), how many inner minimisations found no minimum, and
// whether every relation held at the end. The contradictory call is a press too: under 100 ms.
#include "ConstraintBenchScene.h"
#include "ConstraintProblem.h"
#include "FakeViewport.h"
#include "orvane.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

  // sweep, and one record that cannot hold with the others.
  bool sweepContradictory() {
    if (!sweep()) return false;
    core.addConstraint(Parallelism, {core.meshes[1], core.meshes[2]});
    return true;
  }

  // Deletes the meshes, then sweeps and relates the ten cylinders of the table (fifteen records of
  // every type, each nearly holding on the screen).
  bool sweepTable() {
    for (OVMesh* mesh : core.getMeshes()) core.deleteMesh(mesh);
    const auto top = [this](const OVMesh* mesh) {
      const OpenMesh::Vec3d w = view->project(mesh->ringCentres[mesh->straightRings - 1]);
      return OpenMesh::Vec2d(w[0], w[1]);
    };
    std::vector<OVMesh*> c;
    for (int i = 0; i < 5; ++i) c.push_back(sweepCylinder(core, {260.0 + 120 * i, 230}, 90, 25, 140));
    for (int i = 0; i < 3 && c[i]; ++i) c.push_back(sweepCylinder(core, top(c[i]) + OpenMesh::Vec2d(2, 3), 89, 22, 110));
    if (c.size() == 8 && c[3] && c[4]) {
      c.push_back(sweepCylinder(core, top(c[3]) + OpenMesh::Vec2d(-2, 2), 2, 15, 70));
      c.push_back(sweepCylinder(core, top(c[4]) + OpenMesh::Vec2d(1, 3), 1, 15, 70));
    }
    if (c.size() != 10 || std::find(c.begin(), c.end(), nullptr) != c.end()) return false;
    relateCylinders(core, c,
                    {{Parallelism, 0, 1},           {Parallelism, 1, 2},           {Parallelism, 3, 4},
                     {CoplanarAxisEndpoints, 0, 1}, {CoplanarAxisEndpoints, 2, 3}, {CoplanarAxes, 3, 4},
                     {ColinearAxisEndpoints, 0, 5}, {ColinearAxisEndpoints, 1, 6}, {ColinearAxisEndpoints, 2, 7},
                     {Parallelism, 5, 6},           {OverlappingAxisEndpoints, 3, 8}, {OverlappingAxisEndpoints, 4, 9},
                     {Orthogonality, 3, 8},         {Orthogonality, 4, 9},         {Parallelism, 8, 9}});
    return true;
  }

  FakeViewport* view;
  ov::Orvane core;
  bool loaded = false;
};

// The optimisation alone on the scene the sweep builds.
void optimisationAlone(benchmark::State& state, bool (CupScene::*sweep)()) {
  QuietStdout quiet;
  CupScene scene;
  if (!scene.loaded || !(scene.*sweep)()) return state.SkipWithError("the scene could not be built");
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

void BM_OptimisationAlone(benchmark::State& state) { optimisationAlone(state, &CupScene::sweep); }
void BM_OptimisationAloneNearlyHeld(benchmark::State& state) { optimisationAlone(state, &CupScene::sweepTable); }

// The whole call on the scene the sweep builds, swept anew before every iteration.
void optimizeConstraints(benchmark::State& state, bool (CupScene::*sweep)()) {
  QuietStdout quiet;
  CupScene scene;
  if (!scene.loaded) return state.SkipWithError("the photograph could not be loaded");
  ConstraintOutcome outcome;
  for (auto _ : state) {
    state.PauseTiming();
    const bool swept = (scene.*sweep)();
    state.ResumeTiming();
    if (!swept) return state.SkipWithError("a cylinder had no placement");
    outcome = scene.core.optimizeConstraints();
    benchmark::DoNotOptimize(scene.core.meshes.data());
  }
  state.counters["outer_iterations"] = outcome.outerIterations;
  state.counters["relations_met"] = outcome.relationsMet;
}

void BM_OptimizeConstraints(benchmark::State& state) { optimizeConstraints(state, &CupScene::sweep); }
void BM_OptimizeConstraintsContradictory(benchmark::State& state) {
  optimizeConstraints(state, &CupScene::sweepContradictory);
}

BENCHMARK(BM_OptimisationAlone)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_OptimizeConstraints)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_OptimizeConstraintsContradictory)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_OptimisationAloneNearlyHeld)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

}  // namespace
