// Assign texture's long work beside the event loop: the texture pictures are made on worker
// threads and uploaded on the upload thread (or, without one, a band at a time), the background
// is filled by the core's worker, and the GUI thread serves its events meanwhile, behind the modal
// waiting window, whose Abort gives the work up.
#include "QGLWindow.h"

#include "PictureTextureUpload.h"
#include "TextureUploadThread.h"
#include "WaitingWidget.h"
#include "orvane.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QOpenGLFunctions_2_0>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>

namespace {

// How often the event loop looks whether a worker has ended; the thread sleeps in between.
constexpr int kPollMilliseconds = 20;

// A texture picture and the levels of its GL texture, made on a worker thread.
struct PreparedTexture {
  cv::Mat picture;
  std::vector<cv::Mat> levels;
  bool failed = false;
};

// Reads only what it is given, so that a texture given up may still be made after its command.
PreparedTexture prepareTexture(const ov::Orvane::TextureSource& source, int maxSide) {
  PreparedTexture prepared;
  try {
    prepared.picture = ov::Orvane::texturePicture(source);
    prepared.levels = pictureTextureLevels(prepared.picture, maxSide);
  } catch (...) {
    // Out of memory in the matting or the scaling: reported by the command.
    prepared = PreparedTexture();
    prepared.failed = true;
  }
  return prepared;
}

}  // namespace

QGLWindow::WorkInProgress::WorkInProgress(QGLWindow& canvas) : canvas_(canvas) {
  if (canvas_.workDepth_++ > 0) return;
  canvas_.workAborted_ = false;
  canvas_.workFailure_ = {};
  canvas_.waitingWindow->showRunning();
}

QGLWindow::WorkInProgress::~WorkInProgress() {
  if (--canvas_.workDepth_ > 0) return;
  canvas_.waitingWindow->hideRunning();
  // The faces shown during the work give way to the view's own drawing mode.
  canvas_.update();
  const std::pair<QString, QString> failure = canvas_.workFailure_;
  canvas_.workFailure_ = {};
  if (!failure.first.isEmpty()) QMessageBox::critical(&canvas_, failure.first, failure.second);
}

void QGLWindow::failWork(const QString& title, const QString& text) {
  if (workFailure_.first.isEmpty()) workFailure_ = {title, text};
  workAborted_ = true;
}

bool QGLWindow::waitFor(const std::function<bool()>& done) {
  if (!done() && !workAborted_) {
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kPollMilliseconds);
    connect(&poll, &QTimer::timeout, &loop, [&] {
      if (done() || workAborted_) loop.quit();
    });
    connect(waitingWindow, &WaitingWidget::abortRequested, &loop, &QEventLoop::quit);
    poll.start();
    // The loop also ends when the application quits: the work is then given up.
    loop.exec();
  }
  return done() && !workAborted_;
}

bool QGLWindow::textureMeshes(const std::vector<OVMesh*>& meshes, bool announceEach) {
  WorkInProgress work(*this);
  for (OVMesh* mesh : meshes) {
    if (workAborted_) return false;
    // Without a picture there is nothing to project (meshes may outlive a failed picture load).
    if (core->picture.empty()) continue;
    QFuture<PreparedTexture> prepared;
    try {
      // The mask is projected, and later the coordinates, through the view the next paint draws.
      makeCurrent();
      setupProjection();
      GLint maxSide = 0;
      gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
      prepared = QtConcurrent::run(prepareTexture, core->textureSource(mesh), static_cast<int>(maxSide));
    } catch (const std::exception&) {
      failWork(tr("Assign Texture"), tr("The texture could not be made."));
      return false;
    }
    // Given up, the worker's picture is dropped when it comes.
    if (!waitFor([&] { return prepared.isFinished(); })) return false;
    PreparedTexture texture = prepared.result();
    if (texture.failed || !uploadAndApplyTexture(mesh, texture.picture, std::move(texture.levels))) {
      if (!workAborted_) failWork(tr("Assign Texture"), tr("The texture could not be made."));
      return false;
    }
    if (announceEach) emit textureAssigned();
  }
  return !workAborted_;
}

bool QGLWindow::uploadAndApplyTexture(OVMesh* mesh, const cv::Mat& picture, std::vector<cv::Mat> levels) {
  try {
    const int name = makePictureTexture(std::move(levels));
    if (name <= 0) return false;
    makeCurrent();
    // The events served may have painted over the depth of the scene: it is drawn again.
    setupProjection();
    renderDepthPass(windowBounds(mesh));
    core->applyTexture(mesh, picture, name);
    releaseDepthPass();
    update();
    return true;
  } catch (const std::exception&) {
    releaseDepthPass();
    return false;
  }
}

TextureUploadThread* QGLWindow::textureUploadThread() {
  if (textureUploads_ && textureUploads_->sharesWith(context())) return textureUploads_.get();
  // None yet, or the canvas's context was made anew (its textures went with the old one).
  textureUploads_.reset();
  if (!sharedTextureUploads_ || !context()) return nullptr;
  textureUploads_ = std::make_unique<TextureUploadThread>(context());
  if (textureUploads_->available()) return textureUploads_.get();
  textureUploads_.reset();
  sharedTextureUploads_ = false;
  return nullptr;
}

int QGLWindow::makePictureTexture(std::vector<cv::Mat> levels) {
  if (TextureUploadThread* thread = textureUploadThread()) {
    const std::shared_ptr<TextureUpload> upload = thread->upload(std::move(levels));
    if (!waitFor([&upload] { return upload->finished(); })) {
      thread->abandon(upload);
      return -1;
    }
    if (upload->state() == TextureUpload::State::Made) {
      makeCurrent();
      usePictureTexture(gl, upload->take());
      return upload->take();
    }
    if (upload->state() != TextureUpload::State::Unavailable) return -1;
    // The thread could not use its context: this texture and the next are made here.
    levels = std::move(upload->levels());
    textureUploads_.reset();
    sharedTextureUploads_ = false;
  }
  makeCurrent();
  PictureTextureUpload upload(gl, std::move(levels));
  while (upload.uploadBand()) {
    QCoreApplication::processEvents();
    if (workAborted_) return -1;
    makeCurrent();
  }
  const int name = upload.release();
  if (name > 0) usePictureTexture(gl, name);
  return name;
}

bool QGLWindow::runBackgroundFill(const std::vector<OVMesh*>& meshes) {
  WorkInProgress work(*this);
  try {
    // The masks are projected through the canvas's context.
    makeCurrent();
    setupProjection();
    core->startBackgroundFill(meshes);
  } catch (const std::exception&) {
    failWork(tr("Remove foreground"), tr("The background could not be filled."));
    return false;
  }
  if (!waitFor([this] { return core->backgroundFillEnded(); })) {
    core->cancelBackgroundFill();
    return false;
  }
  if (core->collectBackgroundFill() == ov::BackgroundFillOutcome::Filled) return true;
  failWork(tr("Remove foreground"), tr("The background could not be filled."));
  return false;
}
