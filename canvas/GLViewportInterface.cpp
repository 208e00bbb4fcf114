/*
 * Implements the core's viewport interface by forwarding to the canvas's GL helpers and the GL
 * function table, so every projection and depth read uses whatever state the current context
 * holds.
 */
#include "GLViewportInterface.h"

#include "GLHelpers.h"
#include "QGLWindow.h"

#include <QOpenGLFunctions_2_0>

GLViewportInterface::GLViewportInterface(QGLWindow* owner) : owner(owner) {}

OpenMesh::Vec3d GLViewportInterface::project(const OpenMesh::Vec3d& world) { return projectPoint(world); }

// The displayed picture is centred in the widget, so half the size difference is subtracted. For
// example, with a widget 800 wide and a picture of 600 columns, the offset is 100, and window x
// 350 becomes picture x 250.
cv::Point GLViewportInterface::projectToImage(const OpenMesh::Vec3d& world, double* depth) {
  const OpenMesh::Vec3d window = project(world);
  const int offsetX = (owner->widgetWidth - owner->displayedPicture.cols) / 2;
  const int offsetY = (owner->widgetHeight - owner->displayedPicture.rows) / 2;
  if (depth) *depth = window[2];
  return {static_cast<int>(window[0]) - offsetX, static_cast<int>(window[1]) - offsetY};
}

OpenMesh::Vec3d GLViewportInterface::unproject(const OpenMesh::Vec3d& window) { return unprojectPoint(window); }

double GLViewportInterface::readDepth(const cv::Point& pixel) {
  float depth = 1.0f;
  glFunctions->glReadPixels(pixel.x, pixel.y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  return depth;
}

int GLViewportInterface::createTexture(const cv::Mat& picture) { return createPictureTexture(picture); }

// The int handed out by createTexture is cast back to the GL texture name it came from.
void GLViewportInterface::deleteTexture(int name) {
  const GLuint texture = static_cast<GLuint>(name);
  glFunctions->glDeleteTextures(1, &texture);
}
