// The application under Mesa's software renderer: start-up to the main window's first painted
// frame, without and with a settings file, and opening a 12-megapixel photograph through the
// canvas up to the edge window's Ok.
#include "CannyParamWidget.h"
#include "FakeViewport.h"
#include "GuiBenchmarkMain.h"
#include "MainWindow.h"
#include "ModalAnswerer.h"
#include "QGLWindow.h"
#include "SettingsFile.h"
#include "TemporaryWorkingDirectory.h"
#include "orvane.h"

#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>

namespace {

// Waits up to two seconds for the canvas's first frame.
bool waitForFirstFrame(const bool& painted) {
  for (int i = 0; i < 2000 && !painted; ++i) QTest::qWait(1);
  return painted;
}

// Argument 0: no settings file in the working directory; 1: the file the program writes.
void BM_StartUpToFirstFrame(benchmark::State& state) {
  // Answers the box that reports the software renderer after each first paint.
  ModalAnswerer answerer;
  TemporaryWorkingDirectory workingDirectory;
  if (state.range(0) == 1) {
    const ov::Orvane core(new FakeViewport());
    if (!writeSettings(core, AppSettings(), false)) {
      state.SkipWithError("the settings file could not be written");
      return;
    }
  }
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    auto window = std::make_unique<MainWindow>();
    bool painted = false;
    QObject::connect(window->canvas, &QOpenGLWidget::frameSwapped, [&painted] { painted = true; });
    window->show();
    if (!waitForFirstFrame(painted)) {
      state.SkipWithError("the main window never painted");
      return;
    }
    state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    state.PauseTiming();
    window.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartUpToFirstFrame)
    ->ArgName("settingsFile")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_LoadTwelveMegapixelPhotograph(benchmark::State& state) {
  ModalAnswerer answerer;
  QTemporaryDir directory;
  // The test suite's photograph of a can, enlarged to 4000 x 3000.
  const cv::Mat photograph = cv::imread(ORVANE_TEST_DATA_DIR "/can_photo.png", cv::IMREAD_COLOR);
  cv::Mat large;
  cv::resize(photograph, large, cv::Size(4000, 3000), 0, 0, cv::INTER_CUBIC);
  const std::string path = directory.filePath("can_12mp.jpg").toStdString();
  if (photograph.empty() || !cv::imwrite(path, large)) {
    state.SkipWithError("the photograph could not be prepared");
    return;
  }
  MainWindow window;
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) {
    state.SkipWithError("the main window was never shown");
    return;
  }
  CannyParamWidget* edges = window.canvas->edgeWindow;
  for (auto _ : state) {
    window.canvas->loadImage(path);
    // The picture has no border file: the edge window shows its preview and the user confirms it.
    if (edges->isVisible()) edges->ui.buttonBox->button(QDialogButtonBox::Ok)->click();
    if (window.canvas->core->picture.cols != 4000 || !window.canvas->core->labelsValid) {
      state.SkipWithError("the photograph did not load");
      return;
    }
  }
}
BENCHMARK(BM_LoadTwelveMegapixelPhotograph)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) { return runGuiBenchmarks(argc, argv); }
