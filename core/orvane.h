#pragma once

#include "AnchorPoints.h"
#include "ConstraintRecord.h"
#include "Matrix33.h"
#include "OVMesh.h"
#include "SettingRanges.h"
#include "ViewportInterface.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <map>
#include <string>
#include <thread>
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
  // As loadImage with the picture already read from path (empty when it could not be read).
  bool loadImage(const std::string& path, const cv::Mat& decoded, bool keepMeshes);
  // The picture file as 8-bit BGR, top row first; empty when it cannot be read.
  static cv::Mat readPicture(const std::string& path);
  bool setBackgroundFromFile(const std::string& path);
  // Replaces the active mesh by a fresh mesh of the type (a PrimitiveType) and returns it; a number
  // outside the four types is refused: null, and the active mesh stays.
  OVMesh* setPrimitiveType(int type);
  OVMesh* commitActiveMesh();
  void deleteMesh(OVMesh* mesh);
  OVMesh* copyMesh(OVMesh* mesh);
  void transformMesh(OVMesh* mesh, const OpenMesh::Vec3d& translationIncrement, const OpenMesh::Vec3d& scaleFactors,
                     const Matrix33& rotationIncrement);
  // Renders the union of the meshes' masks through the viewport (on the calling thread, with the
  // GL state the viewport needs) and starts the worker thread that fills the background behind
  // them; backgroundReady is false until the worker has written the background. Until then the
  // background picture belongs to the worker: read it only once backgroundReady is true. A fill
  // still running is waited for first. Resetting the scene, replacing the background or
  // destroying the core cancels a running fill and waits for the worker to end.
  void startBackgroundFill(std::vector<OVMesh*> meshes);

  // Getters return copies; a copied cv::Mat shares its pixels with the core's.
  cv::Mat getPicture() const { return picture; }
  cv::Mat getLabelMap() const { return labelMap; }
  cv::Mat getBackground() const { return backgroundPicture; }
  std::string getPicturePath() const { return picturePath; }
  std::vector<OVMesh*> getMeshes() const { return meshes; }
  std::map<int, cv::Mat> getTextures() const { return meshTextures; }

  // Sweep solving.
  OpenMesh::Vec2d secondStrokePoint(int x, int y) const;
  // Places the active mesh from the anchors and, with commit, moves it into the scene. A box or
  // cylinder placement whose profile points the view cannot show (behind the eye, or outside the
  // clipping range) counts as no solution. Returns whether this call placed the mesh; a mesh not
  // placed keeps its last placement.
  bool confirmAnchor(bool commit);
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
  std::atomic<bool> backgroundReady{true};
  bool rootChoice = false;
  OVMesh* activeMesh;
  AnchorPoints anchors{};
  std::vector<OVMesh*> meshes;
  std::vector<ConstraintRecord> constraints;
  std::string picturePath;
  double innerRange = settingRanges.innerRange.defaultValue;
  double outerRangeBase = settingRanges.outerRangeBase.defaultValue;
  double outerRangeOther = settingRanges.outerRangeOther.defaultValue;
  // Kept, shown and saved with the other modeling settings; no modeling operation consults it.
  double bendOuterRange = settingRanges.bendOuterRange.defaultValue;
  double sampleFrequency = settingRanges.sampleFrequency.defaultValue;
  double bendSampleFrequency = settingRanges.bendSampleFrequency.defaultValue;
  double maxBendAngle = settingRanges.maxBendAngle.defaultValue;
  bool textureExtrapolation = true;  // texture pictures are cleaned by matting
  int extrapolationLength = static_cast<int>(settingRanges.extrapolationLength.defaultValue);
  int borderSource = BorderCannyLabelled;
  // Why the picture's border file was not taken when it was malformed or gave no edge; empty when it
  // was taken, when there was none, and after a reset.
  std::string borderFileProblem;

private:
  // Joins the background-fill worker if there is one, first asking it to stop when cancel is set.
  void finishBackgroundFill(bool cancel);

  std::thread backgroundWorker;
  std::atomic<bool> backgroundFillCancelled{false};
};

}  // namespace ov
