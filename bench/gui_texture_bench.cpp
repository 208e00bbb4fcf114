// Texturing and export under Mesa's software renderer.
//
// BM_AssignTextureOneCylinder/1   Assign texture (answered No: no fill) on one cylinder swept over
//                                 the cup of the coffee photograph mirror-tiled to 1200 x 800
//                                 (0.96 megapixels) in a 1300 x 900 canvas: the depth pass, the
//                                 matted texture picture and its upload, the texture coordinates
// BM_AssignTextureOneCylinder/12  the same on a cylinder of 400 x 550 pixels over the 12 MP
//                                 photograph (BenchPhotographs.h) in a 1300 x 900 canvas
// BM_AssignTextureWithFill/12     the same answered Yes: texturing, then the background filled
//                                 behind the cylinder, to the moment the command returns
//   longest_stall_ms: the longest gap between the ticks of a 10 ms timer while the command ran,
//   that is the longest stretch in which the GUI thread served no event
// BM_CopyPasteTexturedMesh/12     Edit > Copy, then Edit > Paste, of that cylinder, textured, to
//                                 the frame that shows the pasted copy: the copy's texture picture
//                                 and its GL texture, the paste and the paint with the new texture;
//                                 longest_stall_ms over the whole of it
// BM_FiveTexturedMeshesMemory/12  a fresh program opens the 12 MP photograph, sweeps five
//                                 cylinders and textures them; peak_MB is its peak resident memory
//                                 then, kept_MB its resident memory afterwards, and
//                                 peak_with_fill_MB the peak of a second fresh program that also
//                                 fills the background behind the five
// BM_ExportFiftyTexturedMeshes    writing the OBJ, the MTL and 50 JPEG texture pictures of 50
//                                 textured cylinders (what the export does once the file is chosen)
#include "BenchPhotographs.h"
#include "ChildProcess.h"
#include "EventLoopStalls.h"
#include "GuiBenchmarkMain.h"
#include "MeshExport.h"
#include "MirrorTiled.h"
#include "QGLWindow.h"
#include "ShownMainWindow.h"
#include "ToolTestCanvas.h"
#include "orvane.h"

#include <QAbstractButton>
#include <QAction>
#include <QMessageBox>
#include <QOpenGLFunctions_2_0>
#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace {

const QSize kCanvasSize(1300, 900);

// Made at the first run of their benchmark and kept for its repetitions; destroyed before the
// application.
std::unique_ptr<ToolTestCanvas> coffeeCanvas;
std::map<int, std::unique_ptr<ShownWindow>> textureWindows;
std::unique_ptr<ToolTestCanvas> exportCanvas;

// Each of these windows has an answerer, and every answerer answers whatever modal window is up,
// whichever window it belongs to: they are all given the same answer.
void answerEverywhere(int button) {
  const ModalAnswerer::Answer answer = ModalAnswerer::clicking(button);
  if (coffeeCanvas) coffeeCanvas->answerer.setAnswer(answer);
  for (auto& window : textureWindows)
    if (window.second) window.second->answerer.setAnswer(answer);
  if (exportCanvas) exportCanvas->answerer.setAnswer(answer);
}

// The coffee photograph mirror-tiled to twice its width and height, so that edges keep their
// density.
std::string tiledCoffee(const ToolTestCanvas& view) {
  const cv::Mat photo = cv::imread(ORVANE_TEST_DATA_DIR "/photos/coffee.png", cv::IMREAD_COLOR);
  const std::string path = view.directory.filePath("coffee_tiled.png").toStdString();
  if (photo.empty() || !cv::imwrite(path, mirrorTiled(photo, photo.size() * 2))) return {};
  return path;
}

// A canvas showing the tiled coffee photograph with one cylinder, selected, over the cup; null
// when it could not be prepared.
std::unique_ptr<ToolTestCanvas> coffeeCanvasWithCylinder() {
  auto view = std::make_unique<ToolTestCanvas>(kCanvasSize);
  const std::string path = tiledCoffee(*view);
  if (path.empty() || !view->showPicture(path)) return nullptr;
  // The cup's body, from its foot (picture row 270) up to its rim (row 100); the picture's
  // top-left corner is widget pixel (50, 50).
  OVMesh* mesh = view->addCylinder(340, 320, 100, 170);
  if (!mesh) return nullptr;
  view->canvas->displayState(mesh).selected = true;
  return view;
}

// The main window showing the shared photograph of that many megapixels, as its user has it,
// with count cylinders swept with the mouse over its pot and, shifted by 330 pixels each time,
// to the right of it, and selected; null when it could not be prepared.
std::unique_ptr<ShownWindow> windowWithCylinders(int megapixels, int count) {
  auto shown = std::make_unique<ShownWindow>();
  if (!shown->show() ||
      shown->open(benchphoto::files().path(megapixels), benchphoto::megapixelSize(megapixels).width).toFrame < 0)
    return nullptr;
  MainWindow& window = shown->window;
  for (int k = 0; k < count; ++k) {
    const cv::Point offset(330 * k, 0);
    if (!sweepPotToThirdStroke(window, offset)) return nullptr;
    const QPoint rim = windowPosition(window, benchphoto::kPotRimMiddle + offset);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, rim);
    if (window.canvas->core->meshes.size() != static_cast<size_t>(k + 1)) return nullptr;
  }
  window.canvas->selectAll();
  return shown;
}

// Runs Assign texture once, as its user waits for it; the longest stall in milliseconds.
double assignTexture(QGLWindow* canvas) {
  EventLoopStalls stalls;
  stalls.start();
  canvas->addTexture();
  canvas->makeCurrent();
  canvas->gl->glFinish();
  return stalls.stop();
}

void BM_AssignTextureOneCylinder(benchmark::State& state) {
  const int megapixels = static_cast<int>(state.range(0));
  QGLWindow* canvas = nullptr;
  if (megapixels == 1) {
    if (!coffeeCanvas) coffeeCanvas = coffeeCanvasWithCylinder();
    if (!coffeeCanvas) return state.SkipWithError("the photograph could not be shown with a cylinder on it");
    canvas = coffeeCanvas->canvas.get();
  } else {
    std::unique_ptr<ShownWindow>& shown = textureWindows[megapixels];
    if (!shown) shown = windowWithCylinders(megapixels, 1);
    if (!shown) return state.SkipWithError("the photograph could not be shown with a cylinder on it");
    canvas = shown->window.canvas;
  }
  answerEverywhere(QMessageBox::No);
  double longest = 0;
  for (auto _ : state) longest = std::max(longest, assignTexture(canvas));
  state.counters["longest_stall_ms"] = longest;
}
BENCHMARK(BM_AssignTextureOneCylinder)->Arg(1)->Arg(12)->Unit(benchmark::kMillisecond)->Iterations(2)
    ->Repetitions(5)->ReportAggregatesOnly(true);

void BM_AssignTextureWithFill(benchmark::State& state) {
  const int megapixels = static_cast<int>(state.range(0));
  std::unique_ptr<ShownWindow>& shown = textureWindows[megapixels];
  if (!shown) shown = windowWithCylinders(megapixels, 1);
  if (!shown) return state.SkipWithError("the photograph could not be shown with a cylinder on it");
  answerEverywhere(QMessageBox::Yes);
  ov::Orvane* core = shown->window.canvas->core;
  double longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Every run fills the photograph's own background, not the last run's result.
    core->picture.copyTo(core->backgroundPicture);
    state.ResumeTiming();
    longest = std::max(longest, assignTexture(shown->window.canvas));
  }
  if (cv::norm(core->backgroundPicture, core->picture, cv::NORM_INF) == 0)
    return state.SkipWithError("the background was not filled");
  state.counters["longest_stall_ms"] = longest;
}
BENCHMARK(BM_AssignTextureWithFill)->Arg(12)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Copy and Paste through the main window's actions, as their user waits for them: up to the frame
// that shows the pasted copy. The longest stall in milliseconds.
double copyAndPaste(MainWindow& window) {
  EventLoopStalls stalls;
  stalls.start();
  window.ui.actionCopy->trigger();
  window.ui.actionPaste->trigger();
  // Made after the paste: frames painted while the copy is made do not count.
  FrameWaiter pasted(window.canvas);
  if (!pasted.wait()) return -1;
  window.canvas->makeCurrent();
  window.canvas->gl->glFinish();
  return stalls.stop();
}

void BM_CopyPasteTexturedMesh(benchmark::State& state) {
  const int megapixels = static_cast<int>(state.range(0));
  std::unique_ptr<ShownWindow>& shown = textureWindows[megapixels];
  if (!shown) shown = windowWithCylinders(megapixels, 1);
  if (!shown) return state.SkipWithError("the photograph could not be shown with a cylinder on it");
  QGLWindow* canvas = shown->window.canvas;
  OVMesh* source = canvas->core->meshes.front();
  answerEverywhere(QMessageBox::No);
  if (source->textureId == -1) assignTexture(canvas);
  if (source->textureId == -1) return state.SkipWithError("the cylinder could not be textured");
  double longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    canvas->rebuildDisplayStates();
    for (auto& entry : canvas->displayStates) entry.second.selected = entry.first == source;
    state.ResumeTiming();
    const double stall = copyAndPaste(shown->window);
    state.PauseTiming();
    if (stall < 0 || canvas->core->meshes.size() != 2 || canvas->core->meshes.back()->textureId == -1)
      return state.SkipWithError("no textured copy was pasted");
    longest = std::max(longest, stall);
    // The pasted copy, selected, goes: every run copies into the same scene.
    canvas->deleteSelected();
    state.ResumeTiming();
  }
  state.counters["longest_stall_ms"] = longest;
}
BENCHMARK(BM_CopyPasteTexturedMesh)->Arg(12)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Resident memory of this process, now (VmRSS) or at its peak (VmHWM), in megabytes.
double residentMegabytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  return -1;
}

// Child job "five <megapixels> <fill>": a fresh program textures five cylinders over the
// photograph, filling the background behind them when fill is 1; writes its peak and its current
// resident megabytes.
int texturesInFreshProgram(const std::vector<std::string>& job) {
  if (job.size() != 3 || job[0] != "five") return 2;
  const std::unique_ptr<ShownWindow> shown = windowWithCylinders(std::stoi(job[1]), 5);
  if (!shown) return 1;
  shown->answerer.setAnswer(ModalAnswerer::clicking(job[2] == "1" ? QMessageBox::Yes : QMessageBox::No));
  shown->window.canvas->addTexture();
  if (shown->window.canvas->core->meshTextures.size() != 5) return 1;
  std::printf("%.1f %.1f\n", residentMegabytes("VmHWM"), residentMegabytes("VmRSS"));
  return 0;
}

void BM_FiveTexturedMeshesMemory(benchmark::State& state) {
  const int megapixels = static_cast<int>(state.range(0));
  // Made before the children, which read it.
  if (benchphoto::files().path(megapixels).empty()) return state.SkipWithError("the photograph could not be made");
  double peak = -1, kept = -1, peakWithFill = -1, unused = -1;
  for (auto _ : state) {
    const std::string size = std::to_string(megapixels);
    std::istringstream(benchchild::lastLine(benchchild::runSelf({"five", size, "0"}))) >> peak >> kept;
    std::istringstream(benchchild::lastLine(benchchild::runSelf({"five", size, "1"}))) >> peakWithFill >> unused;
  }
  if (peak < 0 || peakWithFill < 0) return state.SkipWithError("a fresh program did not texture the five meshes");
  state.counters["peak_MB"] = peak;
  state.counters["kept_MB"] = kept;
  state.counters["peak_with_fill_MB"] = peakWithFill;
}
BENCHMARK(BM_FiveTexturedMeshesMemory)->Arg(12)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);

void BM_ExportFiftyTexturedMeshes(benchmark::State& state) {
  std::unique_ptr<ToolTestCanvas>& view = exportCanvas;
  if (!view) {
    view = std::make_unique<ToolTestCanvas>(kCanvasSize);
    const std::string path = tiledCoffee(*view);
    if (path.empty() || !view->showPicture(path)) return state.SkipWithError("the photograph could not be shown");
    if (view->addCylinderRows(50) != 50) return state.SkipWithError("not every cylinder found a placement");
    // Plain copies of the photograph: the export writes any texture picture alike, and matting
    // fifty of them would only lengthen the set-up.
    view->canvas->core->textureExtrapolation = false;
    view->canvas->selectAll();
    answerEverywhere(QMessageBox::No);
    view->canvas->addTexture();
  }
  const std::vector<OVMesh*> selected = view->canvas->selectedMeshes();
  const ExportPaths paths = exportPaths(view->directory.filePath("scene.obj").toStdString());
  for (auto _ : state) {
    if (exportMeshes(selected, view->canvas->core->getTextures(), paths).result != ExportResult::Exported)
      return state.SkipWithError("the export failed");
  }
  state.counters["meshes"] = static_cast<double>(selected.size());
}
BENCHMARK(BM_ExportFiftyTexturedMeshes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  return runGuiBenchmarks(
      argc, argv,
      [] {
        coffeeCanvas.reset();
        textureWindows.clear();
        exportCanvas.reset();
      },
      texturesInFreshProgram);
}
