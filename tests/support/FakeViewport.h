#pragma once

#include "ViewportInterface.h"

#include <map>
#include <vector>

// A viewport with a known pinhole camera, for testing the core without an OpenGL context.
// It follows the canvas's GL conventions: gluPerspective(fovY, W / H, near, far) with
// near = max(d - h, 0.5), far = d + h, h = 2 d tan(fovY / 2), d = |eye - centre|;
// gluLookAt(eye, centre, up); viewport (0, 0, W - 1, H); window y up, depth 0..1.
// The matrices are rounded to single precision as the GL implementation stores them, and
// projection and unprojection follow GLU's order of operations, so results agree with the
// real adapter to well below a pixel.
class FakeViewport : public ov::ViewportInterface {
public:
  struct Camera {
    int width = 1000;   // widget width W
    int height = 800;   // widget height H
    double fovY = 25.0; // degrees
    OpenMesh::Vec3d eye{0, 0, 5};
    OpenMesh::Vec3d centre{0, 0, 0};
    OpenMesh::Vec3d up{0, 1, 0};
  };

  FakeViewport();
  explicit FakeViewport(const Camera& camera);

  // Changes the camera; the matrices are rebuilt.
  void setCamera(const Camera& camera);
  const Camera& camera() const { return camera_; }

  // Size of the picture the canvas shows, centred in the widget (for projectToImage).
  void setPictureSize(int cols, int rows) {
    pictureCols = cols;
    pictureRows = rows;
  }

  OpenMesh::Vec3d project(const OpenMesh::Vec3d& world) override;
  cv::Point projectToImage(const OpenMesh::Vec3d& world, double* depth) override;
  OpenMesh::Vec3d unproject(const OpenMesh::Vec3d& window) override;
  double readDepth(const cv::Point& pixel) override;
  int createTexture(const cv::Mat& picture) override;
  void deleteTexture(int name) override;

  // Depth-buffer contents for readDepth, bottom row first, 32-bit float; 1.0 where unset.
  cv::Mat depthBuffer;
  // Textures created and not deleted, by name, and every name deleted, in order.
  std::map<int, cv::Mat> textures;
  std::vector<int> deletedTextures;
  int pictureCols = 0;
  int pictureRows = 0;
  int projectCalls = 0;
  int unprojectCalls = 0;

  // Column-major 4x4 matrices, as glGetDoublev returns them.
  double modelview[16];
  double projection[16];
  int viewport[4];

private:
  Camera camera_;
  int nextTexture_ = 1;
};
