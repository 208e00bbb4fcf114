#pragma once

#include "BenchPhotographs.h"
#include "CannyParamWidget.h"
#include "MainWindow.h"
#include "ModalAnswerer.h"
#include "QGLWindow.h"
#include "SweepTool.h"
#include "orvane.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <opencv2/core.hpp>

#include <string>

// The main window as the GUI benchmarks drive it: shown, a photograph opened through it, and
// cylinders swept over the shared photograph's pot with the mouse.

// Waits for the canvas's next presented frame and notes when it came: the modal windows answered
// while the wait's loop runs can take their time after it.
class FrameWaiter {
public:
  explicit FrameWaiter(QGLWindow* canvas) {
    clock_.start();
    QObject::connect(canvas, &QOpenGLWidget::frameSwapped, &loop_, [this] {
      if (presentedAfter_ < 0) presentedAfter_ = clock_.nsecsElapsed();
      loop_.quit();
    });
  }

  // False when no frame came within the time.
  bool wait(int milliseconds = 20000) {
    if (presentedAfter_ < 0) {
      QTimer::singleShot(milliseconds, &loop_, &QEventLoop::quit);
      loop_.exec();
    }
    return presentedAfter_ >= 0;
  }

  // Seconds from the waiter's making to the frame.
  double secondsToFrame() const { return presentedAfter_ / 1e9; }

private:
  QEventLoop loop_;
  QElapsedTimer clock_;
  qint64 presentedAfter_ = -1;
};

// A shown main window whose first frame is on screen, with its modal windows answered (the
// software renderer is reported in a box).
struct ShownWindow {
  ModalAnswerer answerer;
  MainWindow window;
  int moves = 0;  // mouse moves made by the sweep benchmark

  bool show() {
    FrameWaiter firstFrame(window.canvas);
    window.show();
    return QTest::qWaitForWindowExposed(&window) && firstFrame.wait();
  }

  // Seconds from the chosen path to the first frame showing the picture, and to the Border
  // Detection window's Ok having taken its edges; negative when it did not load or no frame came.
  struct OpenTimes {
    double toFrame = -1, throughOk = -1;
  };
  OpenTimes open(const std::string& path, int expectedColumns) {
    FrameWaiter frame(window.canvas);
    QElapsedTimer clock;
    clock.start();
    window.openImageFile(QString::fromStdString(path));
    if (!frame.wait() || window.canvas->core->picture.cols != expectedColumns) return {};
    if (!waitUntilHidden(window.canvas->edgeWindow)) return {};
    return {frame.secondsToFrame(), clock.nsecsElapsed() / 1e9};
  }
};

// A picture pixel (y down) as a position in the main window's own coordinates.
inline QPoint windowPosition(const MainWindow& window, cv::Point pixel) {
  const QGLWindow* canvas = window.canvas;
  const cv::Mat& picture = canvas->core->picture;
  const int left = (canvas->widgetWidth - picture.cols) / 2;
  const int top = canvas->widgetHeight - (canvas->widgetHeight - picture.rows) / 2 - picture.rows;
  return canvas->mapTo(&window, QPoint(pixel.x + left, pixel.y + top));
}

// Lays a cylinder over the photograph's pot with the mouse, up to the third stroke, its profile
// shifted by offset picture pixels; the window shows the photograph already.
inline bool sweepPotToThirdStroke(MainWindow& window, cv::Point offset = {}) {
  // The pot in view, as its user would scroll to it.
  const cv::Point middle = (benchphoto::kPotBottomLeft + benchphoto::kPotRimMiddle) / 2 + offset;
  window.ui.canvasScrollArea->ensureVisible(middle.x, middle.y, 300, 300);
  QApplication::processEvents();

  QWindow* handle = window.windowHandle();
  const auto at = [&window, offset](cv::Point pixel) { return windowPosition(window, pixel + offset); };
  const cv::Point left = benchphoto::kPotBottomLeft, right = benchphoto::kPotBottomRight;
  const cv::Point second((left.x + right.x) / 2, left.y + benchphoto::kPotBottomDepth);
  QTest::mouseMove(handle, at(left));
  QTest::mousePress(handle, Qt::LeftButton, {}, at(left));
  QTest::mouseMove(handle, at((left + right) / 2));
  QTest::mouseMove(handle, at(right));
  QTest::mouseRelease(handle, Qt::LeftButton, {}, at(right));
  QTest::mouseMove(handle, at(second));
  QTest::mouseClick(handle, Qt::LeftButton, {}, at(second));
  QTest::mouseMove(handle, at((second + benchphoto::kPotRimMiddle) / 2));
  QTest::mouseMove(handle, at(benchphoto::kPotRimMiddle));
  auto* tool = dynamic_cast<SweepTool*>(window.canvas->currentTool);
  return tool && tool->stage == SweepTool::ThirdStroke && window.canvas->core->activeMesh->visible;
}

// Opens the photograph of that many megapixels in the shown window and lays a cylinder over its
// pot, up to the third stroke.
inline bool sweepToThirdStroke(ShownWindow& shown, int megapixels) {
  if (!shown.show() ||
      shown.open(benchphoto::files().path(megapixels), benchphoto::megapixelSize(megapixels).width).toFrame < 0)
    return false;
  return sweepPotToThirdStroke(shown.window);
}
