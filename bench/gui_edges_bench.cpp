// The edge window on a 12-megapixel photograph: the upload of its JPEG file (read, zlib stream,
// encrypted head, payload) before the request is sent, beside its two shares; and the automatic
// GrabCut.
//
// BM_BuildCobPayload      CannyParamWidget::buildCobPayload of the file the core holds
// BM_ReadFileOnly         reading the same file whole, the part no upload code controls
// BM_ZlibStreamOnly       zlibStreamOf the file's bytes, the compression alone
// BM_GrabCutAutomaticRun  Configure with the session's window closed as soon as it shows, as a user
//                         closing it: the session's window, the automatic GrabCut, the labelling of
//                         its outline and the preview, from the click until the window takes input
//                         again (about a minute: one run); "longest_stall_ms" is the longest stretch
//                         meanwhile in which the GUI thread handled no event, "stall_end_ms" when it
//                         ended after the click
#include "BenchPhotographs.h"
#include "CannyParamWidget.h"
#include "CobProtocol.h"
#include "GuiBenchmarkMain.h"
#include "LongestStall.h"
#include "ModalAnswerer.h"
#include "QGLWindow.h"
#include "gcapp.h"
#include "orvane.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

struct Fixture {
  std::string path;
  std::unique_ptr<QGLWindow> canvas;
};
std::unique_ptr<Fixture> fixture;

// The 12-megapixel photograph of the other benchmarks, a JPEG of quality 95 as a camera writes it;
// the canvas's core holds it. Null, and tried again next time, when it could not be prepared.
Fixture* twelveMegapixelFile() {
  if (fixture) return fixture.get();
  auto prepared = std::make_unique<Fixture>();
  prepared->path = benchphoto::files().path(12);
  if (prepared->path.empty()) return nullptr;
  prepared->canvas = std::make_unique<QGLWindow>();
  prepared->canvas->settings.cobKey = "00112233445566778899aabbccddeeff";
  prepared->canvas->settings.cobIv = "0f1e2d3c4b5a6978";
  if (!prepared->canvas->core->loadImage(prepared->path, false)) return nullptr;
  fixture = std::move(prepared);
  return fixture.get();
}

void BM_BuildCobPayload(benchmark::State& state) {
  Fixture* f = twelveMegapixelFile();
  if (!f) return state.SkipWithError("the photograph could not be prepared");
  QByteArray payload;
  for (auto _ : state) {
    payload = f->canvas->edgeWindow->buildCobPayload();
    benchmark::DoNotOptimize(payload.data());
  }
  state.counters["file_MB"] = QFile(QString::fromStdString(f->path)).size() / 1e6;
  state.counters["payload_MB"] = payload.size() / 1e6;
}
BENCHMARK(BM_BuildCobPayload)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ReadFileOnly(benchmark::State& state) {
  Fixture* f = twelveMegapixelFile();
  if (!f) return state.SkipWithError("the photograph could not be prepared");
  for (auto _ : state) {
    QFile file(QString::fromStdString(f->path));
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_ReadFileOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ZlibStreamOnly(benchmark::State& state) {
  Fixture* f = twelveMegapixelFile();
  if (!f) return state.SkipWithError("the photograph could not be prepared");
  QFile file(QString::fromStdString(f->path));
  file.open(QIODevice::ReadOnly);
  const std::string bytes = file.readAll().toStdString();
  for (auto _ : state) {
    const std::string stream = zlibStreamOf(bytes);
    benchmark::DoNotOptimize(stream.data());
  }
}
BENCHMARK(BM_ZlibStreamOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_GrabCutAutomaticRun(benchmark::State& state) {
  Fixture* f = twelveMegapixelFile();
  if (!f) return state.SkipWithError("the photograph could not be prepared");
  CannyParamWidget* window = f->canvas->edgeWindow;
  window->resetForShow();
  window->show();
  if (!QTest::qWaitForWindowExposed(window)) return state.SkipWithError("the edge window did not show");
  bool boxShown = false;
  ModalAnswerer answerer([&](QWidget* modal) {
    if (modal->windowTitle() == grabCutWindowName) {
      modal->close();
      return;
    }
    boxShown = boxShown || qobject_cast<QMessageBox*>(modal);
    ModalAnswerer::answerDefault(modal);
  });
  double longest = 0, end = 0;
  for (auto _ : state) {
    LongestStall stall;
    window->ui.grabcutReconfButton->click();
    longest = stall.milliseconds();
    end = stall.endedAfterMilliseconds();
  }
  window->hide();
  if (boxShown || window->edgeMethod != EdgeGrabCut) return state.SkipWithError("GrabCut gave no edges");
  state.counters["longest_stall_ms"] = longest;
  state.counters["stall_end_ms"] = end;
}
BENCHMARK(BM_GrabCutAutomaticRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(1);

}  // namespace

int main(int argc, char** argv) {
  return runGuiBenchmarks(argc, argv, [] { fixture.reset(); });
}
