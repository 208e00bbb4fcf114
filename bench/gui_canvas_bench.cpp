// The canvas under Mesa's software renderer: painting a modelled scene, and one mouse move of the
// sweep's third stroke (profile solve, edge snapping and the paint it asks for). The canvas alone,
// over the test canvas's drawn picture of light bands (edge_density: its per cent of edge pixels);
// bench/gui_app_bench.cpp times the same move in the main window over a photograph.
#include "BenchPhotographs.h"
#include "GuiBenchmarkMain.h"
#include "QGLWindow.h"
#include "SweepTool.h"
#include "ToolTestCanvas.h"
#include "orvane.h"

#include <QApplication>
#include <QMouseEvent>
#include <QOpenGLFunctions_2_0>
#include <QTest>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

const QSize kCanvasSize(1000, 700);
const QSize kPictureSize(1000, 700);

// Made at the first run of their benchmark and kept for its repetitions; destroyed before the
// application.
std::unique_ptr<ToolTestCanvas> sceneCanvas;
std::unique_ptr<ToolTestCanvas> sweepCanvas;

std::unique_ptr<ToolTestCanvas> makeCanvas() {
  return std::make_unique<ToolTestCanvas>(kCanvasSize, false, kPictureSize);
}

void paintAndFinish(ToolTestCanvas& view) {
  view.paint();
  view.canvas->gl->glFinish();
}

void BM_PaintFiftyCylinders(benchmark::State& state) {
  std::unique_ptr<ToolTestCanvas>& view = sceneCanvas;
  if (!view) {
    view = makeCanvas();
    if (view->addCylinderRows(50) != 50) {
      state.SkipWithError("not every cylinder found a placement");
      return;
    }
  }
  for (auto _ : state) paintAndFinish(*view);
}
BENCHMARK(BM_PaintFiftyCylinders)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_SweepMoveInTheThirdStroke(benchmark::State& state) {
  std::unique_ptr<ToolTestCanvas>& view = sweepCanvas;
  if (!view) {
    view = makeCanvas();
    // A cylinder across the light band between columns 460 and 520, its axis going up.
    QWindow* window = view->window();
    QTest::mouseMove(window, {460, 500});
    QTest::mousePress(window, Qt::LeftButton, {}, {460, 500});
    QTest::mouseMove(window, {490, 500});
    QTest::mouseMove(window, {520, 500});
    QTest::mouseRelease(window, Qt::LeftButton, {}, {520, 500});
    QTest::mouseMove(window, {490, 509});
    QTest::mouseClick(window, Qt::LeftButton, {}, {490, 509});
    QTest::mouseMove(window, {490, 300});
  }
  if (view->sweepTool()->stage != SweepTool::ThirdStroke || !view->canvas->core->activeMesh->visible) {
    state.SkipWithError("the sweep did not reach a placed third stroke");
    return;
  }
  int k = 0;
  for (auto _ : state) {
    const QPointF at(490 + (k % 2) * 3, 300 - (k % 2) * 8);
    ++k;
    QMouseEvent event(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->canvas.get(), &event);
    paintAndFinish(*view);
  }
  state.counters["edge_density"] = benchphoto::edgeDensityPercent(view->canvas->core->picture);
}
BENCHMARK(BM_SweepMoveInTheThirdStroke)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  return runGuiBenchmarks(argc, argv, [] {
    sceneCanvas.reset();
    sweepCanvas.reset();
  });
}
