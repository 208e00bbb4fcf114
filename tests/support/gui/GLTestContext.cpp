/*
 * Gives tests an off-screen OpenGL 2.0 context, plus helpers for GLUT start-up and texture
 * read-back. The constructor makes the context, surface, framebuffer object and function table in
 * turn and stops at the first failure with gl still null, which valid() reports. clear,
 * loadDefaultCamera, readBack and rgb dereference gl without checking. While the object lives, the
 * shared glFunctions pointer is its table.
 */
#include "GLTestContext.h"

#include "GLHelpers.h"

#include <GL/freeglut.h>
#include <GL/glu.h>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_2_0>
#include <QSurfaceFormat>

#include <algorithm>
#include <cmath>

// A second glutInit ends the process too; the benchmarks' entry may have run one already.
void initGlutOnce() {
  // GLUT_INIT_STATE is non-zero once glutInit has run, so a second call is skipped.
  if (glutGet(GLUT_INIT_STATE))
    return;
  int argc = 1;
  char name[] = "orvane-test";
  char* argv[] = {name, nullptr};
  glutInit(&argc, argv);
}

std::vector<cv::Mat> boundTextureLevels(QOpenGLFunctions_2_0* f) {
  std::vector<cv::Mat> levels;
  // Levels are read until one reports zero width or height, the first level the texture does not
  // define.
  for (GLint level = 0;; ++level) {
    GLint width = 0, height = 0;
    f->glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
    f->glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
    if (width == 0 || height == 0) return levels;
    cv::Mat image(height, width, CV_8UC3);
    f->glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // Packing at 1 matches cv::Mat's unpadded rows: a 5-pixel BGR row is 15 bytes, which the
    // default alignment of 4 would pad to 16.
    f->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    f->glGetTexImage(GL_TEXTURE_2D, level, GL_BGR, GL_UNSIGNED_BYTE, image.data);
    f->glPopClientAttrib();
    levels.push_back(image);
  }
}

GLTestContext::GLTestContext(int width, int height) : width(width), height(height) {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setVersion(2, 0);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setDepthBufferSize(24);
  context.setFormat(format);
  if (!context.create())
    return;
  surface.setFormat(context.format());
  surface.create();
  if (!context.makeCurrent(&surface))
    return;
  fbo = std::make_unique<QOpenGLFramebufferObject>(width, height, QOpenGLFramebufferObject::Depth);
  if (!fbo->isValid() || !fbo->bind())
    return;
  gl = context.versionFunctions<QOpenGLFunctions_2_0>();
  if (!gl || !gl->initializeOpenGLFunctions()) {
    gl = nullptr;
    return;
  }
  glFunctions = gl;
  gl->glViewport(0, 0, width, height);
  initGlutOnce();
}

GLTestContext::~GLTestContext() {
  // Cleared only when nothing has repointed it to another context's table.
  if (glFunctions == gl)
    glFunctions = nullptr;
  if (fbo) {
    fbo->release();
    fbo.reset();
  }
  context.doneCurrent();
}

bool GLTestContext::valid() const { return gl != nullptr; }

void GLTestContext::clear() {
  gl->glClearColor(0, 0, 0, 1);
  gl->glClearDepth(1);
  gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void GLTestContext::loadDefaultCamera(double fovY) {
  const double distance = 5;
  // For the default 25 degrees, h = 10 tan(12.5°) ≈ 2.22, so near ≈ 2.78 and far ≈ 7.22.
  const double visibleHeight = 2 * distance * std::tan(fovY / 2 * M_PI / 180);
  gl->glMatrixMode(GL_PROJECTION);
  gl->glLoadIdentity();
  gluPerspective(fovY, static_cast<double>(width) / height, std::max(distance - visibleHeight, 0.5),
                 distance + visibleHeight);
  gl->glMatrixMode(GL_MODELVIEW);
  gl->glLoadIdentity();
  gluLookAt(0, 0, distance, 0, 0, 0, 0, 1, 0);
}

cv::Mat GLTestContext::readBack() const {
  cv::Mat pixels(height, width, CV_8UC3);
  // Drawing is finished before the read.
  gl->glFinish();
  gl->glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
  gl->glReadPixels(0, 0, width, height, GL_BGR, GL_UNSIGNED_BYTE, pixels.data);
  gl->glPopClientAttrib();
  return pixels;
}

std::array<int, 3> GLTestContext::rgb(int x, int y) const {
  unsigned char pixel[3] = {0, 0, 0};
  gl->glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
  gl->glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel);
  gl->glPopClientAttrib();
  return {pixel[0], pixel[1], pixel[2]};
}
