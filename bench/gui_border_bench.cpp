// Border editing on a 12-megapixel photograph (aloeL.jpg mirror-tiled to 4000 x 3000):
//
// BM_CreateBorderTool     the border tool's construction: Canny at the snapping threshold, curve
//                         extraction and the nearest-curve map
// BM_EnterBorderEditing   the whole change into border editing that the user waits for: the sweep
//                         tool goes, the border tool comes, the edited image and its picture are made
// BM_CannyAndDistance     OpenCV's own part of the construction on the same picture (grey, blur,
//                         Canny, distance transform with labels), for comparison
// BM_SnappingPenMove      one move of the snapping pen: the nearest-curve lookup, the copy of the
//                         curve and the composition of the displayed picture; the target is well
//                         under a 60 Hz frame (16 ms)
// BM_PenSegmentMove       one move of the pen's open segment (the image of the last click back, the
//                         segment drawn, its region composed)
// BM_ComposeWholeBorderPicture  composeBorderPicture of the whole picture, as an edit composed it before
//                         it composed only what it changed
#include "BorderTool.h"
#include "GuiBenchmarkMain.h"
#include "MirrorTiled.h"
#include "QGLWindow.h"
#include "orvane.h"

#include <QMouseEvent>
#include <QTemporaryDir>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

const cv::Size kPictureSize(4000, 3000);

// A canvas whose core holds the 12-megapixel photograph, made at the first use and kept for the
// repetitions; destroyed before the application.
std::unique_ptr<QGLWindow> canvas;

QGLWindow* photographCanvas() {
  if (canvas) return canvas.get();
  const cv::Mat photograph = cv::imread(ORVANE_TEST_DATA_DIR "/photos/aloeL.jpg", cv::IMREAD_COLOR);
  if (photograph.empty()) return nullptr;
  QTemporaryDir directory;
  const std::string path = directory.filePath("aloe_12mp.png").toStdString();
  if (!cv::imwrite(path, mirrorTiled(photograph, kPictureSize))) return nullptr;
  canvas = std::make_unique<QGLWindow>();
  if (!canvas->core->loadImage(path, false)) canvas.reset();
  return canvas.get();
}

// The photograph's canvas for a benchmark, or null with the benchmark skipped.
QGLWindow* canvasFor(benchmark::State& state) {
  QGLWindow* view = photographCanvas();
  if (!view) state.SkipWithError("the photograph could not be prepared");
  return view;
}

// The canvas freshly in border editing.
QGLWindow* borderEditingCanvas(benchmark::State& state) {
  QGLWindow* view = canvasFor(state);
  if (!view) return nullptr;
  view->setToolMode(ToolModeling);
  view->setToolMode(ToolBorderEditing);
  return view;
}

// The widget position (y down) of picture pixel (x, y), y counted from the bottom row.
QPointF widgetPosition(const QGLWindow* view, int x, int y) {
  const int W = view->widgetWidth, H = view->widgetHeight;
  return QPointF(x + (W - kPictureSize.width) / 2, H - 1 - (y + (H - kPictureSize.height) / 2));
}

void BM_CreateBorderTool(benchmark::State& state) {
  QGLWindow* view = canvasFor(state);
  if (!view) return;
  size_t curves = 0;
  for (auto _ : state) {
    BorderTool tool(view);
    curves = tool.snapPolylines.size();
    benchmark::DoNotOptimize(curves);
  }
  state.counters["curves"] = static_cast<double>(curves);
}
BENCHMARK(BM_CreateBorderTool)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_EnterBorderEditing(benchmark::State& state) {
  QGLWindow* view = canvasFor(state);
  if (!view) return;
  view->settings.autoConfirmBorder = false;
  for (auto _ : state) {
    state.PauseTiming();
    view->setToolMode(ToolModeling);
    state.ResumeTiming();
    view->setToolMode(ToolBorderEditing);
  }
}
BENCHMARK(BM_EnterBorderEditing)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_CannyAndDistance(benchmark::State& state) {
  QGLWindow* view = canvasFor(state);
  if (!view) return;
  const cv::Mat picture = view->core->getPicture();
  for (auto _ : state) {
    cv::Mat grey, edges, distances, labels;
    cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    cv::blur(grey, edges, cv::Size(3, 3));
    cv::Canny(edges, edges, 20, 60, 3, false);
    cv::distanceTransform(edges == 0, distances, labels, cv::DIST_L2, cv::DIST_MASK_PRECISE, cv::DIST_LABEL_PIXEL);
    benchmark::DoNotOptimize(labels.data);
  }
}
BENCHMARK(BM_CannyAndDistance)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

// The pointer visits picture pixels spread over the picture, so that every move copies a curve; the
// pixels_added counter tells how many edge pixels the moves added.
void BM_SnappingPenMove(benchmark::State& state) {
  QGLWindow* view = borderEditingCanvas(state);
  if (!view) return;
  auto* tool = dynamic_cast<BorderTool*>(view->currentTool);
  if (!tool || tool->snapPolylines.empty()) {
    state.SkipWithError("the border tool found no curves");
    return;
  }
  std::vector<QPointF> positions;
  for (int y = 150; y < kPictureSize.height; y += 300)
    for (int x = 200; x < kPictureSize.width; x += 400) positions.push_back(widgetPosition(view, x, y));
  // From an empty edited image, so that the moves add the curves they copy.
  view->borderEditImage.setTo(0);
  view->composeBorderPicture();
  QMouseEvent press(QEvent::MouseButtonPress, positions[0], Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(view, &press);
  size_t k = 0;
  for (auto _ : state) {
    QMouseEvent move(QEvent::MouseMove, positions[k++ % positions.size()], Qt::NoButton, Qt::RightButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view, &move);
  }
  QMouseEvent release(QEvent::MouseButtonRelease, positions[0], Qt::RightButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(view, &release);
  if (tool->penState != BorderTool::PenIdle) state.SkipWithError("the snapping pen did not run");
  state.counters["pixels_added"] = cv::countNonZero(view->borderEditImage);
}
BENCHMARK(BM_SnappingPenMove)->Unit(benchmark::kMillisecond)->Iterations(100)->Repetitions(5)->ReportAggregatesOnly(true);

// One move of the pen's open segment, about 1500 pixels long: the image as it was at the last click
// comes back, the segment to the pointer is drawn and its region composed.
void BM_PenSegmentMove(benchmark::State& state) {
  QGLWindow* view = borderEditingCanvas(state);
  if (!view) return;
  const QPointF anchor = widgetPosition(view, 1000, 1000);
  QMouseEvent press(QEvent::MouseButtonPress, anchor, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &press);
  int k = 0;
  for (auto _ : state) {
    const QPointF to = widgetPosition(view, 2500, 1200 + (k++ % 2) * 40);
    QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
  }
  QMouseEvent end(QEvent::MouseButtonPress, anchor, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(view, &end);
}
BENCHMARK(BM_PenSegmentMove)->Unit(benchmark::kMillisecond)->Iterations(100)->Repetitions(5)->ReportAggregatesOnly(true);

// The composition of the whole border picture, which an edit no longer needs: for comparison.
void BM_ComposeWholeBorderPicture(benchmark::State& state) {
  QGLWindow* view = borderEditingCanvas(state);
  if (!view) return;
  for (auto _ : state) view->composeBorderPicture();
}
BENCHMARK(BM_ComposeWholeBorderPicture)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) { return runGuiBenchmarks(argc, argv, [] { canvas.reset(); }); }
