// The edge window's upload of a 12-megapixel JPEG file (read, zlib stream, encrypted head, payload)
// before the request is sent, beside its two shares.
//
// BM_BuildCobPayload   CannyParamWidget::buildCobPayload of the file the core holds
// BM_ReadFileOnly      reading the same file whole, the part no upload code controls
// BM_ZlibStreamOnly    zlibStreamOf the file's bytes, the compression alone
#include "CannyParamWidget.h"
#include "CobProtocol.h"
#include "GuiBenchmarkMain.h"
#include "QGLWindow.h"
#include "orvane.h"

#include <QFile>
#include <QTemporaryDir>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>

namespace {

struct Fixture {
  QTemporaryDir directory;
  std::string path;
  std::unique_ptr<QGLWindow> canvas;
};
std::unique_ptr<Fixture> fixture;

// aloeL.jpg mirror-tiled three by three (3846 x 3330, 12.8 megapixels) and written as a JPEG of
// quality 95, as a camera writes it; the canvas's core holds it.
Fixture* twelveMegapixelFile() {
  if (fixture) return fixture.get();
  fixture = std::make_unique<Fixture>();
  const cv::Mat photo = cv::imread(ORVANE_TEST_DATA_DIR "/photos/aloeL.jpg", cv::IMREAD_COLOR);
  if (photo.empty()) return nullptr;
  cv::Mat mirrored, flipped, row, rowFlipped, tiled;
  cv::flip(photo, mirrored, 1);
  cv::hconcat(std::vector<cv::Mat>{photo, mirrored, photo}, row);
  cv::flip(row, rowFlipped, 0);
  cv::vconcat(std::vector<cv::Mat>{row, rowFlipped, row}, tiled);
  fixture->path = fixture->directory.filePath("aloe_12mp.jpg").toStdString();
  if (!cv::imwrite(fixture->path, tiled, {cv::IMWRITE_JPEG_QUALITY, 95})) return nullptr;
  fixture->canvas = std::make_unique<QGLWindow>();
  fixture->canvas->settings.cobKey = "00112233445566778899aabbccddeeff";
  fixture->canvas->settings.cobIv = "0f1e2d3c4b5a6978";
  if (!fixture->canvas->core->loadImage(fixture->path, false)) return nullptr;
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

}  // namespace

int main(int argc, char** argv) {
  return runGuiBenchmarks(argc, argv, [] { fixture.reset(); });
}
