#include "QGLWindow.h"

#include "MaskChanges.h"
#include "ToolTestCanvas.h"
#include "WaitingWidget.h"
#include "orvane.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <string>

namespace {

// The real canvas showing a photograph of a coffee cup (600 x 400) centred in 800 x 600, with a
// cylinder swept over the cup.
class CanvasBackgroundFill : public ::testing::Test {
protected:
  void SetUp() override {
    QGLWindow* canvas = view.canvas.get();
    const std::string path = std::string(ORVANE_TEST_DATA_DIR) + "/photos/coffee.png";
    picture = cv::imread(path, cv::IMREAD_COLOR);
    ASSERT_FALSE(picture.empty());
    canvas->loadImage(path);
    canvas->viewPicNormal(true);
    canvas->resize(800, 600);
    for (int i = 0; i < 300 && (canvas->widgetWidth != 800 || canvas->widgetHeight != 600); ++i) QTest::qWait(10);
    ASSERT_EQ(canvas->core->picture.size(), picture.size());
    // The cup's foot is near picture row 270, its rim near row 100, between columns 175 and 410.
    mesh = view.addCylinder(390, 365, 110, 200);
    ASSERT_NE(mesh, nullptr);
    view.paint();
    mask = mesh->renderMask(picture.cols, picture.rows, canvas->core->viewport);
    ASSERT_GT(cv::countNonZero(mask), 5000);
  }

  QGLWindow* canvas() { return view.canvas.get(); }
  WaitingWidget* waiting() { return canvas()->waitingWindow; }

  ToolTestCanvas view{QSize(800, 600)};
  cv::Mat picture;
  OVMesh* mesh = nullptr;
  cv::Mat mask;
};

TEST_F(CanvasBackgroundFill, TheWaitingWindowIsUpWhileTheCanvasKeepsPainting) {
  QSignalSpy frames(canvas(), &QOpenGLWidget::frameSwapped);
  bool shown = false, modal = false;
  QString elapsed;
  int framesWhileShown = 0;
  QTimer probe;
  probe.setInterval(40);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (!waiting()->isVisible()) return;
    if (!shown) elapsed = waiting()->ui.timeLabel->text();
    shown = true;
    modal = QApplication::activeModalWidget() == waiting();
    framesWhileShown = frames.count();
    canvas()->update();
  });
  probe.start();
  waiting()->ui.timeLabel->setText("Elapsed: 01:02:03");  // as a previous run might have left it
  EXPECT_TRUE(canvas()->runBackgroundFill({mesh}));
  probe.stop();

  EXPECT_TRUE(shown);
  EXPECT_TRUE(modal);
  EXPECT_EQ(elapsed, "Elapsed: 00:00:00");
  EXPECT_GE(framesWhileShown, 2) << "paint events are served during the fill";
  EXPECT_TRUE(canvas()->core->backgroundFillEnded());
  EXPECT_FALSE(waiting()->isVisible());
  EXPECT_FALSE(waiting()->tickTimer.isActive());
}

TEST_F(CanvasBackgroundFill, TheBackgroundViewShowsTheObjectsAreaFilled) {
  ASSERT_TRUE(canvas()->runBackgroundFill({mesh}));
  canvas()->viewPicBackground(true);
  cv::Mat shown;
  cv::flip(canvas()->displayedPicture, shown, 0);
  ASSERT_EQ(shown.size(), picture.size());
  const MaskChanges changes = changesAroundMask(shown, picture, mask);
  EXPECT_GT(changes.inside, cv::countNonZero(mask) * 9 / 10);
  EXPECT_EQ(changes.beyond, 0);
}

// Assign texture answered Yes: the mesh is textured, the waiting window is up during the fill, and
// textureAssigned comes once, after the fill, with the background filled behind the mesh.
TEST_F(CanvasBackgroundFill, AssignTextureAnsweredYesTexturesThenFillsBehindTheMesh) {
  canvas()->displayState(mesh).selected = true;
  QSignalSpy assigned(canvas(), &QGLWindow::textureAssigned);
  bool waitingShown = false;
  int assignedWhileWaiting = 0;
  QTimer probe;
  probe.setInterval(20);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (!waiting()->isVisible()) return;
    waitingShown = true;
    assignedWhileWaiting = assigned.count();
  });
  probe.start();
  view.answerer.seen.clear();
  canvas()->addTexture();
  probe.stop();

  EXPECT_TRUE(view.answerer.seen.contains(
      "Remove foreground|Do you want to use Patch-Match algorithm to remove the foreground? This may take a while."));
  EXPECT_NE(mesh->textureId, -1);
  EXPECT_TRUE(waitingShown);
  EXPECT_EQ(assignedWhileWaiting, 0);
  EXPECT_EQ(assigned.count(), 1);
  EXPECT_FALSE(waiting()->isVisible());
  const MaskChanges changes = changesAroundMask(canvas()->core->getBackground(), picture, mask);
  EXPECT_GT(changes.inside, cv::countNonZero(mask) * 9 / 10);
  EXPECT_EQ(changes.beyond, 0);
}

// A busy loop of processEvents never lets the thread block; a wait in the event loop blocks
// between events and wakes only for them.
TEST_F(CanvasBackgroundFill, TheWaitSleepsInTheEventLoop) {
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  int blocked = 0, woken = 0;
  const auto onBlock = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] { ++blocked; });
  const auto onWake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { ++woken; });
  QElapsedTimer clock;
  clock.start();
  EXPECT_TRUE(canvas()->runBackgroundFill({mesh}));
  const double seconds = std::max(clock.elapsed(), qint64(1)) / 1000.0;
  QObject::disconnect(onBlock);
  QObject::disconnect(onWake);
  EXPECT_GT(blocked, 0);
  EXPECT_LT(woken / seconds, 2000) << woken << " wake-ups in " << seconds << " s";
}

}  // namespace
