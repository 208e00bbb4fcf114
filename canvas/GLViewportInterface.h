#pragma once

#include "ViewportInterface.h"

class QGLWindow;

// The core's view of the canvas: projections through the matrices and viewport loaded in the
// canvas's GL context at the moment of the call, its depth buffer and its textures.
// Window points are pixels, y up; picture pixels count rows from the bottom of the displayed
// picture, which the canvas draws centred.
class GLViewportInterface : public ov::ViewportInterface {
public:
  explicit GLViewportInterface(QGLWindow* owner);

  OpenMesh::Vec3d project(const OpenMesh::Vec3d& world) override;
  // Goes through project, so a replacement of project changes this too. Not clipped.
  cv::Point projectToImage(const OpenMesh::Vec3d& world, double* depth) override;
  OpenMesh::Vec3d unproject(const OpenMesh::Vec3d& window) override;
  double readDepth(const cv::Point& pixel) override;
  int createTexture(const cv::Mat& picture) override;
  void deleteTexture(int name) override;

  QGLWindow* owner;  // not owned
};
