#pragma once

#include "AnchorPoints.h"
#include "ConstraintRecord.h"
#include "Matrix33.h"
#include "OVMesh.h"
#include "ViewportInterface.h"

#include <opencv2/core.hpp>

#include <map>
#include <string>
#include <vector>

// Where the current edge map came from.
enum BorderSource : int {
  BorderCannyLabelled = 0,
  BorderCannyPreview = 1,
  BorderFromFile = 2,
  BorderFromEdgeImage = 3
};

namespace ov {

// The modeling core: the photograph with its edge maps, the scene's meshes, the mesh being
// swept, the constraints and the modeling settings. One per canvas.
//
// Conventions: window points handed in are pixels with y counted from the bottom of the
// canvas; labelMap, distanceMap and nearestLabelMap are stored bottom row first, while
// picture and backgroundPicture are top row first as read from their files.
class Orvane {
public:
  // Per-side state of the edge snapping, kept for one snapping pass.
  struct SnapSide {
    int trackedLabel = -10;    // the edge curve the side follows; -10 for none
    int candidateLabel = -10;  // the last nearest curve that was not the tracked one
    cv::Point lastHit;         // the last accepted edge pixel
  };

  // Takes ownership of the viewport.
  explicit Orvane(ViewportInterface* viewport);
  ~Orvane();
  Orvane(const Orvane&) = delete;
  Orvane& operator=(const Orvane&) = delete;

  // Scene operations.
  void resetScene(bool keepMeshes);
  bool loadImage(const std::string& path, bool keepMeshes);
  bool setBackgroundFromFile(const std::string& path);
  OVMesh* setPrimitiveType(int type);
  OVMesh* commitActiveMesh();
  void deleteMesh(OVMesh* mesh);
  OVMesh* copyMesh(OVMesh* mesh);
  void transformMesh(OVMesh* mesh, const OpenMesh::Vec3d& translationIncrement, const OpenMesh::Vec3d& scaleFactors,
                     const Matrix33& rotationIncrement);

  // Getters return copies; a copied cv::Mat shares its pixels with the core's.
  cv::Mat getPicture() const { return picture; }
  cv::Mat getLabelMap() const { return labelMap; }
  cv::Mat getBackground() const { return backgroundPicture; }
  std::string getPicturePath() const { return picturePath; }
  std::vector<OVMesh*> getMeshes() const { return meshes; }
  std::map<int, cv::Mat> getTextures() const { return meshTextures; }

  // Sweep solving.
  OpenMesh::Vec2d secondStrokePoint(int x, int y) const;
  void confirmAnchor(bool commit);
  void solveSphere(OVMesh* mesh);
  bool solveProfile(OVMesh* mesh, bool rootChoice);
  void placeFromOptimum(OVMesh* mesh, std::vector<OpenMesh::Vec3d> ends);
  void extendBendPath(int x, int y, bool finish);

  // Edge snapping and re-sweep.
  void findEdgeAlongNormal(OVMesh* mesh, int ring, int side, cv::Point centre, const cv::Mat& frame,
                           double radiusEstimate, SnapSide& state, double& ratio, double& projRadius,
                           OpenMesh::Vec2d& vertexProj);
  void resnapRadii(OVMesh* mesh);
  double depthOnPlane(const OpenMesh::Vec3d& planePoint, const OpenMesh::Vec3d& planeNormal, double x, double y);
  void resweepAxis(OVMesh* mesh, bool interpolateDepth);
  void resnap(OVMesh* mesh, bool skipTexture);

  // Edge label map and border files.
  void fillNearestLabels(bool doLabel);
  bool computeBorder(int type, const double* threshold);
  std::string borderPath() const;
  void setBorderLabels(const cv::Mat& edges);
  bool saveBorder();

  cv::Mat picture;
  cv::Mat labelMap;
  cv::Mat backgroundPicture;
  bool labelsValid = false;
  cv::Mat distanceMap;
  cv::Mat nearestLabelMap;
  std::map<int, cv::Mat> meshTextures;
  ViewportInterface* viewport;
  bool rootChoice = false;
  OVMesh* activeMesh;
  AnchorPoints anchors{};
  std::vector<OVMesh*> meshes;
  std::vector<ConstraintRecord> constraints;
  std::string picturePath;
  double innerRange = 0.1;
  double outerRangeBase = 1.2;
  double outerRangeOther = 1.7;
  double sampleFrequency = 5.0;
  double bendSampleFrequency = 10.0;
  double maxBendAngle = 30.0;
  int borderSource = BorderCannyLabelled;

private:
  // loadImage's steps (reset, read, edges, background), with the buffers of the maps reused.
  bool readPictureAndEdges(const std::string& path, bool keepMeshes);
};

}  // namespace ov
