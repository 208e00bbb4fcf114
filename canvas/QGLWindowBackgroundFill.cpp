// The long work of Assign texture and Copy beside the event loop: the texture pictures are made on
// worker threads and uploaded on the upload thread (or, without one, a band at a time), the
// background is filled by the core's worker, and the GUI thread serves its events meanwhile,
// behind the modal waiting window, whose Abort gives the work up.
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

#include <algorithm>
#include <exception>
#include <functional>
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

// Reads only what makePicture captured, so that a texture given up may still be made after its
// command.
PreparedTexture prepareTexture(const std::function<cv::Mat()>& makePicture, int maxSide) {
  PreparedTexture prepared;
  try {
    prepared.picture = makePicture();
    prepared.levels = pictureTextureLevels(prepared.picture, maxSide);
  } catch (...) {
    // Out of memory in the matting, the cloning or the scaling: reported by the command.
    prepared = PreparedTexture();
    prepared.failed = true;
  }
  return prepared;
}

}  // namespace

QGLWindow::WorkInProgress::WorkInProgress(QGLWindow& canvas, bool showFaces) : canvas_(canvas) {
  if (canvas_.workDepth_++ > 0) return;
  canvas_.workShowsFaces_ = showFaces;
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
    bool textured = false;
    try {
      // The mask is projected, and later the coordinates, through the view the next paint draws.
      makeCurrent();
      setupProjection();
      MadeTexture texture;
      textured = makeTexture([source = core->textureSource(mesh)] { return ov::Orvane::texturePicture(source); },
                             texture) &&
                 applyMadeTexture(mesh, texture);
    } catch (const std::exception&) {
      textured = false;
    }
    if (!textured) {
      if (!workAborted_) failWork(tr("Assign Texture"), tr("The texture could not be made."));
      return false;
    }
    if (announceEach) emit textureAssigned();
  }
  return !workAborted_;
}

bool QGLWindow::makeTexture(const std::function<cv::Mat()>& makePicture, MadeTexture& made) {
  makeCurrent();
  GLint maxSide = 0;
  gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
  const QFuture<PreparedTexture> prepared = QtConcurrent::run(prepareTexture, makePicture, static_cast<int>(maxSide));
  // Given up, the worker's picture is dropped when it comes.
  if (!waitFor([&] { return prepared.isFinished(); })) return false;
  PreparedTexture texture = prepared.result();
  if (texture.failed) return false;
  const int name = makePictureTexture(std::move(texture.levels));
  if (name <= 0) return false;
  made = {texture.picture, name};
  return true;
}

bool QGLWindow::applyMadeTexture(OVMesh* mesh, const MadeTexture& texture) {
  try {
    makeCurrent();
    // The events served may have painted over the depth of the scene: it is drawn again.
    setupProjection();
    renderDepthPass(windowBounds(mesh));
    core->applyTexture(mesh, texture.picture, texture.name);
    releaseDepthPass();
    update();
    return true;
  } catch (const std::exception&) {
    releaseDepthPass();
    if (mesh->textureId != texture.name) deleteMadeTexture(texture);
    return false;
  }
}

void QGLWindow::deleteMadeTexture(const MadeTexture& texture) {
  if (texture.name <= 0) return;
  makeCurrent();
  core->viewport->deleteTexture(texture.name);
}

struct QGLWindow::PendingCopy {
  OVMesh* source = nullptr;
  ov::Orvane::MeshCopy copy;
  MadeTexture texture;
};

bool QGLWindow::addHiddenCopies(const std::vector<OVMesh*>& meshes,
                                std::vector<std::pair<OVMesh*, OVMesh*>>& copies) {
  std::vector<PendingCopy> pending;
  if (makeCopies(meshes, pending) && addPendingCopies(pending, copies)) return true;
  // Only the copies' own textures are left to go: the scene never held a copy.
  for (const PendingCopy& made : pending) deleteMadeTexture(made.texture);
  return false;
}

bool QGLWindow::makeCopies(const std::vector<OVMesh*>& meshes, std::vector<PendingCopy>& pending) {
  try {
    pending.reserve(meshes.size());
    for (OVMesh* mesh : meshes) {
      PendingCopy made{mesh, core->prepareCopy(mesh), {}};
      if (!made.copy.mesh) continue;
      made.copy.mesh->visible = false;
      pending.push_back(std::move(made));
    }
  } catch (const std::exception&) {
    QMessageBox::critical(this, tr("Copy"), tr("The meshes could not be copied."));
    return false;
  }
  const bool textured =
      std::any_of(pending.begin(), pending.end(), [](const PendingCopy& made) { return made.copy.texture.has_value(); });
  if (!textured) return true;
  // The copies are hidden: the view keeps its drawing mode.
  WorkInProgress work(*this, false);
  for (PendingCopy& made : pending) {
    if (!made.copy.texture) continue;
    bool madeTexture = false;
    try {
      madeTexture = makeTexture([source = *made.copy.texture] { return ov::Orvane::texturePicture(source); },
                                made.texture);
    } catch (const std::exception&) {
      madeTexture = false;
    }
    if (!madeTexture) {
      if (!workAborted_) failWork(tr("Copy"), tr("The copy's texture could not be made."));
      return false;
    }
  }
  return true;
}

bool QGLWindow::addPendingCopies(std::vector<PendingCopy>& pending,
                                 std::vector<std::pair<OVMesh*, OVMesh*>>& copies) {
  try {
    copies.reserve(pending.size());
    for (PendingCopy& made : pending) {
      OVMesh* copy = core->addCopy(std::move(made.copy), made.texture.picture, made.texture.name);
      made.texture.name = -1;  // the copy's from now on
      copies.emplace_back(made.source, copy);
    }
    return true;
  } catch (const std::exception&) {
    // The copies' textures go with them.
    makeCurrent();
    for (const auto& added : copies) core->deleteMesh(added.second);
    copies.clear();
    QMessageBox::critical(this, tr("Copy"), tr("The meshes could not be copied."));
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
