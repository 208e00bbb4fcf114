/*
 * Builds a second OpenGL context that shares objects with a GUI context, moves it to its own
 * QThread where it stays current, and queues texture builds and deletions to that thread by
 * invoking lambdas on the context object. upload hands back a TextureUpload whose atomic state
 * make moves out of Running exactly once. abandon races make through compare-exchange on that
 * state, and whichever side loses deletes the texture: make does it when abandon came first, and
 * abandon queues the deletion when the texture was already Made.
 */
#include "TextureUploadThread.h"

#include "PictureTextureUpload.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_2_0>

#include <algorithm>
#include <memory>

TextureUploadThread::TextureUploadThread(QOpenGLContext* share) : share_(share) {
  if (!share || !QOpenGLContext::supportsThreadedOpenGL()) return;
  auto context = std::make_unique<QOpenGLContext>();
  context->setFormat(share->format());
  context->setShareContext(share);
  surface_.setFormat(share->format());
  surface_.create();
  // On any failure here the unique_ptr deletes the context and context_ stays null, so available()
  // is false.
  if (!surface_.isValid() || !context->create() || !QOpenGLContext::areSharing(context.get(), share)) return;
  context_ = context.release();
  // Queued invocations on context_ run on the thread that owns it, so every make and deleteTexture
  // runs on thread_.
  context_->moveToThread(&thread_);

  // The context is current on the thread for the thread's whole life, and deleted on it.
  QOpenGLContext* threadContext = context_;
  QOffscreenSurface* surface = &surface_;
  // A functor connected with no context object runs where the signal is emitted, and started is
  // emitted from the new thread, so the context becomes current there.
  QObject::connect(&thread_, &QThread::started, [this, threadContext, surface] {
    if (!threadContext->makeCurrent(surface)) return;
    QOpenGLFunctions_2_0* functions = threadContext->versionFunctions<QOpenGLFunctions_2_0>();
    if (functions && functions->initializeOpenGLFunctions()) functions_ = functions;
  });
  // finished is also emitted on thread_, so the context is released and deleted on its own thread.
  QObject::connect(&thread_, &QThread::finished, [threadContext] {
    threadContext->doneCurrent();
    delete threadContext;
  });
  thread_.start();
  if (thread_.isRunning()) return;
  // No thread could be started: the context it was given never became current anywhere.
  delete context_;
  context_ = nullptr;
}

TextureUploadThread::~TextureUploadThread() {
  if (!available()) return;
  thread_.quit();
  thread_.wait();
}

bool TextureUploadThread::sharesWith(const QOpenGLContext* context) const {
  return available() && share_ && share_.data() == context;
}

std::shared_ptr<TextureUpload> TextureUploadThread::upload(std::vector<cv::Mat> levels) {
  auto upload = std::make_shared<TextureUpload>(std::move(levels));
  if (!available())
    upload->state_.store(TextureUpload::State::Unavailable, std::memory_order_release);
  else
    QMetaObject::invokeMethod(context_, [this, upload] { make(upload); }, Qt::QueuedConnection);
  return upload;
}

void TextureUploadThread::abandon(const std::shared_ptr<TextureUpload>& upload) {
  TextureUpload::State state = TextureUpload::State::Running;
  // While the upload is still Running this wins, and make's final exchange then fails, so make
  // deletes the texture itself.
  if (upload->state_.compare_exchange_strong(state, TextureUpload::State::Abandoned)) return;
  // Failed, Unavailable or already Abandoned uploads hold no texture.
  if (state != TextureUpload::State::Made) return;
  upload->state_.store(TextureUpload::State::Abandoned, std::memory_order_release);
  const unsigned int name = upload->name_;
  QMetaObject::invokeMethod(context_, [this, name] { deleteTexture(name); }, Qt::QueuedConnection);
}

// On the thread.
void TextureUploadThread::make(const std::shared_ptr<TextureUpload>& upload) {
  using State = TextureUpload::State;
  // end only leaves Running, so an abandon that came first keeps its state.
  const auto end = [&upload](State state) {
    State running = State::Running;
    return upload->state_.compare_exchange_strong(running, state, std::memory_order_acq_rel);
  };
  if (upload->state() != State::Running) return;
  if (!functions_) {
    end(State::Unavailable);
    return;
  }
  unsigned int name = 0;
  try {
    // Clearing earlier errors lets the check after glFinish blame only this upload.
    while (functions_->glGetError() != GL_NO_ERROR) {
    }
    PictureTextureUpload texture(functions_, upload->levels_);
    while (texture.uploadBand()) {
    }
    // Complete before another context draws with it.
    functions_->glFinish();
    // A negative name is clamped to 0, which counts as a failure.
    if (functions_->glGetError() == GL_NO_ERROR) name = static_cast<unsigned int>(std::max(texture.release(), 0));
  } catch (...) {
    // Out of memory copying the levels: the texture is not made.
    name = 0;
  }
  // Levels are dropped on every path from here; only Unavailable keeps them.
  upload->levels_.clear();
  if (name == 0) {
    end(State::Failed);
    return;
  }
  upload->name_ = name;
  // Abandoned meanwhile: nobody will take the texture.
  if (!end(State::Made)) deleteTexture(name);
}

// On the thread.
void TextureUploadThread::deleteTexture(unsigned int name) {
  if (!functions_) return;
  const GLuint texture = name;
  functions_->glDeleteTextures(1, &texture);
  functions_->glFlush();
}
