// Texturing and export under Mesa's software renderer, on the coffee photograph mirror-tiled to
// 1200 x 800 (0.96 megapixels) in a 1300 x 900 canvas.
//
// BM_AssignTextureOneCylinder   Assign texture on one cylinder swept over the cup: the depth pass,
//                               the matted texture picture and its upload, the texture coordinates
// BM_ExportFiftyTexturedMeshes  writing the OBJ, the MTL and 50 JPEG texture pictures of 50 textured
//                               cylinders (what the export does once the file is chosen)
#include "GuiBenchmarkMain.h"
#include "MeshExport.h"
#include "MirrorTiled.h"
#include "QGLWindow.h"
#include "ToolTestCanvas.h"
#include "orvane.h"

#include <QOpenGLFunctions_2_0>
#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>

#include <memory>

namespace {

const QSize kCanvasSize(1300, 900);

// Made at the first run of their benchmark and kept for its repetitions; destroyed before the
// application.
std::unique_ptr<ToolTestCanvas> textureCanvas;
std::unique_ptr<ToolTestCanvas> exportCanvas;

// The photograph mirror-tiled to twice its width and height, so that edges keep their density.
cv::Mat tiledCoffee() {
  const cv::Mat photo = cv::imread(ORVANE_TEST_DATA_DIR "/photos/coffee.png", cv::IMREAD_COLOR);
  if (photo.empty()) return photo;
  return mirrorTiled(photo, photo.size() * 2);
}

// A canvas showing the tiled photograph; null when it could not be prepared.
std::unique_ptr<ToolTestCanvas> coffeeCanvas() {
  auto view = std::make_unique<ToolTestCanvas>(kCanvasSize);
  const cv::Mat picture = tiledCoffee();
  const std::string path = view->directory.filePath("coffee_tiled.png").toStdString();
  if (picture.empty() || !cv::imwrite(path, picture)) return nullptr;
  if (!view->showPicture(path)) return nullptr;
  return view;
}

void BM_AssignTextureOneCylinder(benchmark::State& state) {
  std::unique_ptr<ToolTestCanvas>& view = textureCanvas;
  if (!view) {
    view = coffeeCanvas();
    if (!view) return state.SkipWithError("the photograph could not be shown");
    // The cup's body, from its foot (picture row 270) up to its rim (row 100); the picture's
    // top-left corner is widget pixel (50, 50).
    OVMesh* cup = view->addCylinder(340, 320, 100, 170);
    if (!cup) return state.SkipWithError("the cylinder found no placement");
    view->canvas->displayState(cup).selected = true;
  }
  for (auto _ : state) {
    view->canvas->addTexture();
    view->canvas->gl->glFinish();
  }
}
BENCHMARK(BM_AssignTextureOneCylinder)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_ExportFiftyTexturedMeshes(benchmark::State& state) {
  std::unique_ptr<ToolTestCanvas>& view = exportCanvas;
  if (!view) {
    view = coffeeCanvas();
    if (!view) return state.SkipWithError("the photograph could not be shown");
    if (view->addCylinderRows(50) != 50) return state.SkipWithError("not every cylinder found a placement");
    // Plain copies of the photograph: the export writes any texture picture alike, and matting
    // fifty of them would only lengthen the set-up.
    view->canvas->core->textureExtrapolation = false;
    view->canvas->selectAll();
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
  return runGuiBenchmarks(argc, argv, [] {
    textureCanvas.reset();
    exportCanvas.reset();
  });
}
