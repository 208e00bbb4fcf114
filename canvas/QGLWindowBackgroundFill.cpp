// The canvas's wait for the background fill: the core's worker fills the background while the GUI
// thread stays in its event loop behind the modal waiting window.
#include "QGLWindow.h"

#include "WaitingWidget.h"
#include "orvane.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include <exception>

namespace {

// How often the event loop looks at the worker's flag; the thread sleeps in between.
constexpr int kPollMilliseconds = 20;

}  // namespace

bool QGLWindow::runBackgroundFill(const std::vector<OVMesh*>& meshes) {
  waitingWindow->showRunning();

  bool started = true;
  try {
    // The masks are projected through the canvas's context.
    makeCurrent();
    core->startBackgroundFill(meshes);
  } catch (const std::exception&) {
    started = false;
  }

  bool ended = false;
  if (started) {
    const auto ready = [this] { return core->backgroundReady.load(std::memory_order_acquire); };
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kPollMilliseconds);
    connect(&poll, &QTimer::timeout, &loop, [&] {
      if (ready()) loop.quit();
    });
    poll.start();
    // The loop also ends when the application quits; the fill then still runs.
    if (!ready()) loop.exec();
    ended = ready();
  }

  waitingWindow->hideRunning();
  if (!started)
    QMessageBox::critical(this, tr("Remove foreground"), tr("The background could not be filled."));
  return ended;
}
