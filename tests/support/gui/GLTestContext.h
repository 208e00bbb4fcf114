#pragma once

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <opencv2/core.hpp>

#include <array>
#include <memory>
#include <vector>

class QOpenGLFramebufferObject;
class QOpenGLFunctions_2_0;

// Runs glutInit once per process, as the program's start-up does: the canvas's labels are drawn
// with GLUT's bitmap font, and glutBitmapCharacter without glutInit ends the process. Needs an X
// display.
void initGlutOnce();

// Every level of the texture bound to GL_TEXTURE_2D in the current context of f, read back as 8-bit
// BGR rows in the order they were uploaded.
std::vector<cv::Mat> boundTextureLevels(QOpenGLFunctions_2_0* f);

// An off-screen OpenGL 2.0 compatibility context for tests of GL drawing (needs an X display,
// such as Xvfb, and a QApplication). Construction makes the context current, binds a
// framebuffer object of the given size with a depth attachment, sets the viewport to all of it,
// points glFunctions at the context's function table and runs glutInit once per process.
// Pixels are read back in window coordinates: x to the right, y up from the bottom row.
class GLTestContext {
public:
  GLTestContext(int width, int height);
  ~GLTestContext();
  GLTestContext(const GLTestContext&) = delete;
  GLTestContext& operator=(const GLTestContext&) = delete;

  // Whether the context and the framebuffer object were made; the other members need both.
  bool valid() const;
  QOpenGLFunctions_2_0* functions() const { return gl; }
  QOpenGLContext* openGLContext() { return &context; }

  // Black colour, far depth.
  void clear();
  // The canvas's default camera: eye (0, 0, 5) looking at the origin with y up, perspective of
  // the vertical field of view (degrees) with near max(d - h, 0.5) and far d + h, where d is the
  // eye distance and h the visible height at the centre.
  void loadDefaultCamera(double fovY = 25);

  // The framebuffer as 8-bit BGR, row 0 the bottom row.
  cv::Mat readBack() const;
  // Red, green and blue of window pixel (x, y).
  std::array<int, 3> rgb(int x, int y) const;

  const int width;
  const int height;

private:
  QOffscreenSurface surface;
  QOpenGLContext context;
  std::unique_ptr<QOpenGLFramebufferObject> fbo;
  QOpenGLFunctions_2_0* gl = nullptr;
};
