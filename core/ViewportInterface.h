#pragma once

#include <OpenMesh/Core/Geometry/VectorT.hh>
#include <opencv2/core.hpp>

namespace ov {

// The modeling core's view of the screen. Every operation works on the OpenGL context,
// matrices and viewport current at the moment of the call.
// Window coordinates: pixels, origin at the lower-left corner of the canvas, y up, depth 0..1.
// Picture pixels: (column, row) with rows counted from the bottom of the displayed picture.
class ViewportInterface {
public:
  // World point to window (x, y, depth).
  virtual OpenMesh::Vec3d project(const OpenMesh::Vec3d& world) = 0;
  // World point to the picture pixel under it, not clipped to the picture; the window depth
  // is stored through depth when it is not null.
  virtual cv::Point projectToImage(const OpenMesh::Vec3d& world, double* depth) = 0;
  // Window (x, y, depth) to world.
  virtual OpenMesh::Vec3d unproject(const OpenMesh::Vec3d& window) = 0;
  // Depth-buffer value at a window pixel.
  virtual double readDepth(const cv::Point& pixel) = 0;
  // A new texture of an 8-bit BGR picture; returns its name.
  virtual int createTexture(const cv::Mat& picture) = 0;
  virtual void deleteTexture(int name) = 0;
  virtual ~ViewportInterface() = default;
};

}  // namespace ov
