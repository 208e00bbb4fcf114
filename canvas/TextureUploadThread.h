#pragma once

#include <QOffscreenSurface>
#include <QPointer>
#include <QThread>
#include <opencv2/core.hpp>

#include <atomic>
#include <memory>
#include <vector>

class QOpenGLContext;
class QOpenGLFunctions_2_0;

// A picture texture that the upload thread makes. Its maker polls finished() and then takes the
// texture, or gives it up.
class TextureUpload {
public:
  enum class State {
    Running,      // being made
    Made,         // made: take() gives its name
    Failed,       // the texture could not be made (out of memory, an error of the GL)
    Unavailable,  // the thread has no usable context: levels() are still there to upload elsewhere
    Abandoned     // given up by its maker: the thread deletes the texture
  };

  explicit TextureUpload(std::vector<cv::Mat> levels) : levels_(std::move(levels)) {}
  State state() const { return state_.load(std::memory_order_acquire); }
  bool finished() const { return state() != State::Running; }
  // Once Made: the texture's name, owned by the caller from then on (its context shares it).
  int take() const { return static_cast<int>(name_); }
  // Once Unavailable: the levels that were to be uploaded.
  std::vector<cv::Mat>& levels() { return levels_; }

private:
  friend class TextureUploadThread;
  std::atomic<State> state_{State::Running};
  std::vector<cv::Mat> levels_;  // the thread's until the upload is finished
  unsigned int name_ = 0;        // written before the state becomes Made
};

// Makes the mipmapped picture textures of pictureTextureLevels on a thread of its own, in an
// OpenGL context that shares its objects with a context of the GUI thread, so that reserving and
// filling a texture of many megabytes never holds the GUI thread: the software renderer takes a
// few hundred milliseconds to reserve the first level of a 12-megapixel picture's texture. A
// texture is complete (the thread waits for the renderer) before its upload reads as Made.
// Made and destroyed on the GUI thread, which also owns the offscreen surface.
class TextureUploadThread {
public:
  // A context sharing with share (which lives on the GUI thread); available() is false when none
  // could be made.
  explicit TextureUploadThread(QOpenGLContext* share);
  // Waits for the texture being made, if any, and deletes the thread's context.
  ~TextureUploadThread();
  TextureUploadThread(const TextureUploadThread&) = delete;
  TextureUploadThread& operator=(const TextureUploadThread&) = delete;

  bool available() const { return context_ != nullptr; }
  // Whether the thread's context shares with this one (false once share has been destroyed).
  bool sharesWith(const QOpenGLContext* context) const;
  // Starts making the texture of the levels; it ends Unavailable at once when the thread is not.
  std::shared_ptr<TextureUpload> upload(std::vector<cv::Mat> levels);
  // Gives the upload up: its texture, once made, is deleted in the thread's context.
  void abandon(const std::shared_ptr<TextureUpload>& upload);

private:
  void make(const std::shared_ptr<TextureUpload>& upload);
  void deleteTexture(unsigned int name);

  QPointer<QOpenGLContext> share_;
  QOffscreenSurface surface_;
  QOpenGLContext* context_ = nullptr;  // lives on thread_, deleted there when it ends
  QOpenGLFunctions_2_0* functions_ = nullptr;  // the context's, used on thread_ once it is current there
  QThread thread_;
};
