#include "QGLWindow.h"

#include "FailingMatAllocator.h"
#include "GLTestContext.h"
#include "MaskChanges.h"
#include "ToolTestCanvas.h"
#include "WaitingWidget.h"
#include "orvane.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QOpenGLFunctions_2_0>
#include <QPushButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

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

  // How often a timer of no interval, which fires at every turn of the event loop, fired while the
  // waiting window stood during the command: twice or more only when the loop went on serving
  // events behind it.
  int ticksWhileWaitingDuring(const std::function<void()>& command) {
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ticks += waiting()->isVisible() ? 1 : 0; });
    ticker.start();
    command();
    ticker.stop();
    return ticks;
  }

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

void pressAbort(WaitingWidget* waiting) { waiting->ui.buttonBox->button(QDialogButtonBox::Abort)->click(); }

// The frame the canvas presented last, as its framebuffer holds it (nothing is painted again):
// 8-bit BGR, top row first.
cv::Mat presentedFrame(QGLWindow* canvas) {
  canvas->makeCurrent();
  cv::Mat frame(canvas->widgetHeight, canvas->widgetWidth, CV_8UC3);
  canvas->gl->glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  canvas->gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
  canvas->gl->glReadPixels(0, 0, frame.cols, frame.rows, GL_BGR, GL_UNSIGNED_BYTE, frame.data);
  canvas->gl->glPopClientAttrib();
  cv::flip(frame, frame, 0);
  return frame;
}

// Once a mesh has its texture, the canvas presents a frame of its own accord (none is asked for
// here) that shows it, while the fill still runs: drawn over the edge picture in edge mode, the
// mesh shows the photograph's colours where it covers the cup.
TEST_F(CanvasBackgroundFill, DuringTheFillTheCanvasShowsTheTexturedMesh) {
  canvas()->displayState(mesh).selected = true;
  canvas()->viewModelEdge(true);
  canvas()->viewPicEdge(true);
  view.paint();
  view.answerer.setAnswer(ModalAnswerer::clicking(QMessageBox::Yes));
  cv::Mat shown;
  QObject::connect(canvas(), &QOpenGLWidget::frameSwapped, [&] {
    if (waiting()->isVisible() && mesh->textureId != -1 && !canvas()->core->backgroundFillEnded())
      shown = presentedFrame(canvas());
  });
  canvas()->addTexture();

  ASSERT_FALSE(shown.empty()) << "no frame was presented with the texture during the fill";
  // The cup's body between picture rows 130 and 250, columns 220 and 360; the picture's top-left
  // corner is widget pixel (100, 100).
  double difference = 0;
  int compared = 0;
  for (int y = 130; y <= 250; y += 4)
    for (int x = 220; x <= 360; x += 4, ++compared) {
      const cv::Vec3b pixel = shown.at<cv::Vec3b>(100 + y, 100 + x);
      const cv::Vec3b photographed = picture.at<cv::Vec3b>(y, x);
      difference += (std::abs(pixel[0] - photographed[0]) + std::abs(pixel[1] - photographed[1]) +
                     std::abs(pixel[2] - photographed[2])) / 3.0;
    }
  EXPECT_LT(difference / compared, 20.0);
}

// Abort during the fill gives it up: the background keeps every byte, no box is shown and no
// textureAssigned comes (so the main window switches no view); the mesh keeps its new texture.
TEST_F(CanvasBackgroundFill, AbortDuringTheFillLeavesTheBackgroundAsItWas) {
  canvas()->displayState(mesh).selected = true;
  view.answerer.setAnswer(ModalAnswerer::clicking(QMessageBox::Yes));
  QSignalSpy assigned(canvas(), &QGLWindow::textureAssigned);
  bool pressed = false;
  QTimer probe;
  probe.setInterval(5);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (pressed || !waiting()->isVisible() || mesh->textureId == -1 || canvas()->core->backgroundFillEnded()) return;
    pressAbort(waiting());
    pressed = true;
  });
  probe.start();
  view.answerer.seen.clear();
  canvas()->addTexture();
  probe.stop();

  ASSERT_TRUE(pressed);
  EXPECT_FALSE(waiting()->isVisible());
  EXPECT_EQ(assigned.count(), 0);
  EXPECT_EQ(view.answerer.seen, QStringList{"Remove foreground|Do you want to use Patch-Match algorithm to remove "
                                            "the foreground? This may take a while."});
  EXPECT_NE(mesh->textureId, -1);
  // Long after the worker would have ended, nothing has been written.
  QTest::qWait(1500);
  EXPECT_EQ(cv::norm(canvas()->core->getBackground(), picture, cv::NORM_INF), 0.0);
}

// Abort while the meshes are textured stops before the next mesh, with no box; the mesh done keeps
// its texture and was announced.
TEST_F(CanvasBackgroundFill, AbortDuringTexturingStopsBeforeTheNextMesh) {
  OVMesh* second = view.addCylinder(560, 365, 60, 150);
  ASSERT_NE(second, nullptr);
  canvas()->displayState(mesh).selected = canvas()->displayState(second).selected = true;
  view.answerer.setAnswer(ModalAnswerer::clicking(QMessageBox::No));
  QSignalSpy assigned(canvas(), &QGLWindow::textureAssigned);
  QObject::connect(canvas(), &QGLWindow::textureAssigned, [this] { pressAbort(waiting()); });
  view.answerer.seen.clear();
  canvas()->addTexture();

  EXPECT_EQ(assigned.count(), 1);
  EXPECT_NE(mesh->textureId, -1);
  EXPECT_EQ(second->textureId, -1);
  EXPECT_EQ(canvas()->core->meshTextures.count(second->id), 0u);
  EXPECT_EQ(view.answerer.seen.size(), 1);
  EXPECT_FALSE(waiting()->isVisible());
}

// A fill that is refused (here the mesh's mask is empty: it is out of view) is reported, and no
// textureAssigned comes, so no view is switched; the background keeps every byte.
TEST_F(CanvasBackgroundFill, ARefusedFillSaysSoAndSwitchesNoView) {
  for (const OVMesh::VertexHandle vertex : mesh->vertices())
    mesh->set_point(vertex, mesh->point(vertex) + OVMesh::Point(50, 0, 0));
  view.paint();
  ASSERT_EQ(cv::countNonZero(mesh->renderMask(picture.cols, picture.rows, canvas()->core->viewport)), 0);
  canvas()->displayState(mesh).selected = true;
  view.answerer.setAnswer(ModalAnswerer::clicking(QMessageBox::Yes));
  QSignalSpy assigned(canvas(), &QGLWindow::textureAssigned);
  view.answerer.seen.clear();
  canvas()->addTexture();

  EXPECT_TRUE(view.answerer.seen.contains("Remove foreground|The background could not be filled."));
  EXPECT_EQ(assigned.count(), 0);
  EXPECT_FALSE(waiting()->isVisible());
  EXPECT_EQ(cv::norm(canvas()->core->getBackground(), picture, cv::NORM_INF), 0.0);
}

// A fill that runs out of memory on the worker still ends: the waiting window closes, the failure
// is reported once it is gone, and the background keeps every byte.
TEST_F(CanvasBackgroundFill, AFillThatRunsOutOfMemoryEndsAndSaysSo) {
  bool waitingAtTheBox = true;
  view.answerer.setAnswer([&](QWidget* modal) {
    waitingAtTheBox = waiting()->isVisible();
    ModalAnswerer::answerDefault(modal);
  });
  view.answerer.seen.clear();
  // A fill whose end never comes is given up, so that the test fails instead of waiting for ever.
  bool givenUp = false;
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    givenUp = waiting()->isVisible();
    if (givenUp) pressAbort(waiting());
  });
  watchdog.start(20000);
  bool filled = true;
  {
    // The picture in floats (12 bytes a pixel) that the fill works on cannot be made.
    const FailingMatAllocator failing(picture.total() * 12);
    filled = canvas()->runBackgroundFill({mesh});
  }
  EXPECT_FALSE(givenUp) << "the fill did not end";
  EXPECT_FALSE(filled);
  EXPECT_EQ(view.answerer.seen, QStringList{"Remove foreground|The background could not be filled."});
  EXPECT_FALSE(waitingAtTheBox);
  EXPECT_FALSE(waiting()->isVisible());
  EXPECT_TRUE(canvas()->core->backgroundFillEnded());
  EXPECT_EQ(cv::norm(canvas()->core->getBackground(), picture, cv::NORM_INF), 0.0);
}

// Texturing alone (answered No) runs beside the event loop too: timers fire while the waiting
// window stands over the work.
TEST_F(CanvasBackgroundFill, TexturingServesTheEventsBehindTheWaitingWindow) {
  canvas()->displayState(mesh).selected = true;
  view.answerer.setAnswer(ModalAnswerer::clicking(QMessageBox::No));
  const int ticksWhileWaiting = ticksWhileWaitingDuring([this] { canvas()->addTexture(); });
  EXPECT_NE(mesh->textureId, -1);
  EXPECT_GE(ticksWhileWaiting, 2);
}

// The meshes textured by Assign texture, answered No (no fill).
void textureMeshes(ToolTestCanvas& view, const std::vector<OVMesh*>& meshes) {
  QGLWindow* canvas = view.canvas.get();
  for (OVMesh* mesh : meshes) canvas->displayState(mesh).selected = true;
  view.answerer.setAnswer(ModalAnswerer::clicking(QMessageBox::No));
  canvas->addTexture();
  for (OVMesh* mesh : meshes) canvas->displayState(mesh).selected = false;
  view.answerer.seen.clear();
}

// Every level of the texture, read back in the canvas's context.
std::vector<cv::Mat> textureLevels(QGLWindow* canvas, int name) {
  canvas->makeCurrent();
  canvas->gl->glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(name));
  return boundTextureLevels(canvas->gl);
}

// The texture names of the canvas's context (and those sharing it) among the first few hundred.
std::set<int> liveTextures(QGLWindow* canvas) {
  canvas->makeCurrent();
  std::set<int> names;
  for (int name = 1; name < 512; ++name)
    if (canvas->gl->glIsTexture(static_cast<GLuint>(name))) names.insert(name);
  return names;
}

// The copy of a textured mesh, pasted, has what copying made before it went beside the event
// loop: its own clone of the texture picture, the source's texture coordinates, and a GL texture
// of its own holding every level that the viewport's createTexture makes of that picture.
TEST_F(CanvasBackgroundFill, APastedCopyOfATexturedMeshHasItsPictureCoordinatesAndTextureLevels) {
  textureMeshes(view, {mesh});
  ASSERT_NE(mesh->textureId, -1);
  ov::Orvane* core = canvas()->core;
  canvas()->displayState(mesh).selected = true;
  canvas()->copyModel();
  ASSERT_EQ(canvas()->clipboard.size(), 1u);
  OVMesh* copy = canvas()->clipboard[0];
  EXPECT_FALSE(copy->visible);
  canvas()->pasteModel();
  EXPECT_TRUE(copy->visible);
  EXPECT_EQ(canvas()->selectedMeshes(), std::vector<OVMesh*>{copy});
  EXPECT_TRUE(view.answerer.seen.isEmpty());

  ASSERT_EQ(core->meshTextures.count(copy->id), 1u);
  const cv::Mat& own = core->meshTextures[copy->id];
  const cv::Mat& source = core->meshTextures[mesh->id];
  ASSERT_EQ(own.size(), source.size());
  EXPECT_NE(own.data, source.data) << "the copy's picture is a clone";
  EXPECT_EQ(cv::norm(own, source, cv::NORM_INF), 0.0);

  ASSERT_TRUE(copy->has_halfedge_texcoords2D());
  ASSERT_EQ(copy->n_halfedges(), mesh->n_halfedges());
  int differing = 0, inside = 0;
  for (const OVMesh::HalfedgeHandle halfedge : mesh->halfedges()) {
    const OVMesh::TexCoord2D expected = mesh->texcoord2D(halfedge);
    differing += copy->texcoord2D(halfedge) != expected ? 1 : 0;
    inside += expected[0] > 0 && expected[0] < 1 && expected[1] > 0 && expected[1] < 1 ? 1 : 0;
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(inside, 100) << "the coordinates compared point into the picture";

  ASSERT_GT(copy->textureId, 0);
  EXPECT_NE(copy->textureId, mesh->textureId);
  const std::vector<cv::Mat> copied = textureLevels(canvas(), copy->textureId);
  const int reference = core->viewport->createTexture(own);
  const std::vector<cv::Mat> expected = textureLevels(canvas(), reference);
  core->viewport->deleteTexture(reference);
  // 600 x 400 is held as 512 x 512 and halved down to 1 x 1.
  ASSERT_EQ(expected.size(), 10u);
  ASSERT_EQ(copied.size(), expected.size());
  for (size_t level = 0; level < expected.size(); ++level) {
    ASSERT_EQ(copied[level].size(), expected[level].size()) << "level " << level;
    EXPECT_EQ(cv::norm(copied[level], expected[level], cv::NORM_INF), 0.0) << "level " << level;
  }
}

// A copy of a textured mesh runs beside the event loop: a timer fires while the waiting window
// stands over it.
TEST_F(CanvasBackgroundFill, CopyingATexturedMeshServesTheEvents) {
  textureMeshes(view, {mesh});
  canvas()->displayState(mesh).selected = true;
  const int ticksWhileWaiting = ticksWhileWaitingDuring([this] { canvas()->copyModel(); });
  ASSERT_EQ(canvas()->clipboard.size(), 1u);
  EXPECT_NE(canvas()->clipboard[0]->textureId, -1);
  EXPECT_GE(ticksWhileWaiting, 2);
  EXPECT_FALSE(waiting()->isVisible());
}

// Abort while textured meshes are copied, before the first copy's texture is made or after it,
// gives Copy up: the scene, the texture pictures, the GL textures, the selection and the clipboard
// (holding an earlier copy) are as they were, and no box is shown.
TEST_F(CanvasBackgroundFill, AbortWhileCopyingLeavesTheSceneAndTheClipboardAsTheyWere) {
  OVMesh* second = view.addCylinder(560, 365, 60, 150);
  ASSERT_NE(second, nullptr);
  textureMeshes(view, {mesh, second});
  ASSERT_NE(second->textureId, -1);
  canvas()->displayState(second).selected = true;
  canvas()->copyModel();
  ASSERT_EQ(canvas()->clipboard.size(), 1u);
  const std::vector<OVMesh*> clipboard = canvas()->clipboard;
  ov::Orvane* core = canvas()->core;

  enum class Moment { WaitingShown, FirstTextureMade };
  for (const Moment moment : {Moment::WaitingShown, Moment::FirstTextureMade}) {
    SCOPED_TRACE(moment == Moment::WaitingShown ? "abort as the waiting window shows"
                                                : "abort once the first copy's texture is made");
    const std::vector<OVMesh*> scene = core->getMeshes();
    const size_t pictures = core->meshTextures.size();
    const std::set<int> textures = liveTextures(canvas());
    canvas()->displayState(mesh).selected = canvas()->displayState(second).selected = true;
    bool pressed = false;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      if (pressed || !waiting()->isVisible()) return;
      if (moment == Moment::FirstTextureMade) {
        // The canvas binds each texture made for a copy as it takes it from the upload thread.
        canvas()->makeCurrent();
        GLint bound = 0;
        canvas()->gl->glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        if (bound == 0 || textures.count(bound)) return;
      }
      pressAbort(waiting());
      pressed = true;
    });
    probe.start();
    canvas()->copyModel();
    probe.stop();

    ASSERT_TRUE(pressed);
    EXPECT_FALSE(waiting()->isVisible());
    EXPECT_TRUE(view.answerer.seen.isEmpty());
    EXPECT_EQ(core->getMeshes(), scene);
    EXPECT_EQ(core->meshTextures.size(), pictures);
    EXPECT_EQ(canvas()->clipboard, clipboard);
    EXPECT_EQ(canvas()->selectedMeshes(), (std::vector<OVMesh*>{mesh, second}));
    // A texture given up on the upload thread is deleted there once made.
    for (int i = 0; i < 200 && liveTextures(canvas()) != textures; ++i) QTest::qWait(10);
    EXPECT_EQ(liveTextures(canvas()), textures);
  }
  canvas()->pasteModel();
  EXPECT_TRUE(clipboard[0]->visible);
}

// A copy's texture picture that cannot be made (memory runs out while it is cloned) is reported
// once the waiting window is gone, and Copy changes nothing.
TEST_F(CanvasBackgroundFill, ACopysTextureThatCannotBeMadeIsReportedAndCopyChangesNothing) {
  textureMeshes(view, {mesh});
  ov::Orvane* core = canvas()->core;
  const std::vector<OVMesh*> scene = core->getMeshes();
  canvas()->displayState(mesh).selected = true;
  bool waitingAtTheBox = true;
  view.answerer.setAnswer([&](QWidget* modal) {
    waitingAtTheBox = waiting()->isVisible();
    ModalAnswerer::answerDefault(modal);
  });
  {
    const FailingMatAllocator failing(picture.total() * picture.elemSize());
    canvas()->copyModel();
  }
  EXPECT_EQ(view.answerer.seen, QStringList{"Copy|The copy's texture could not be made."});
  EXPECT_FALSE(waitingAtTheBox);
  EXPECT_EQ(core->getMeshes(), scene);
  EXPECT_EQ(core->meshTextures.size(), 1u);
  EXPECT_TRUE(canvas()->clipboard.empty());
  EXPECT_EQ(canvas()->selectedMeshes(), std::vector<OVMesh*>{mesh});
}

}  // namespace
