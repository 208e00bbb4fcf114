#pragma once

#include "AnchorPoints.h"
#include "BackgroundFill.h"
#include "ConstraintOutcome.h"
#include "ConstraintRecord.h"
#include "CurvatureScaling.h"
#include "Matrix33.h"
#include "OVMesh.h"
#include "Point3.h"
#include "ProjectedFaces.h"
#include "SettingRanges.h"
#include "ViewportInterface.h"

#include <opencv2/core.hpp>

#include <array>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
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

struct ConstraintProblem;
struct PictureHeader;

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

  // How a mesh's straight rings, or its bend rings, look on the screen: each ring's share of the
  // axis (0 at the first ring, 1 at the last straight one) or of the bend (0 at the first bend ring,
  // 1 at the last), ascending, its radius in pixels of the view at its centre and its centre's
  // window position. Taken before a mesh is moved, it lets the rings find the same outline again.
  struct RingOutline {
    std::vector<double> at;
    std::vector<double> pixelRadius;
    std::vector<OpenMesh::Vec2d> window;
  };

  // The viewing rays of a mesh's four anchors: ray k holds the points origin[k] + t direction[k],
  // origin[k] at the window depth of the world origin and direction[k] one unit of window depth
  // long.
  struct AnchorRays {
    std::array<OpenMesh::Vec3d, 4> origin;
    std::array<OpenMesh::Vec3d, 4> direction;
  };

  // What one optimisation run knows of a constrained mesh: the viewing rays of its profile points
  // (the first ray's direction one world unit long, so that depth is a distance along it), the root
  // of the profile equation and the depth parameter that give its placement, its axis and axis
  // length at the start, and the weight of its data term.
  struct ConstrainedProfile {
    AnchorRays rays;
    bool rootChoice = false;
    double depth = 0;
    std::array<OpenMesh::Vec3d, 2> axis;
    double axisLength = 0;
    double extent = 0;  // |A0 - A2| |A1 - A3| of the profile points on the screen (squared pixels)
    double weight = 0;
  };

  // Takes ownership of the viewport.
  explicit Orvane(ViewportInterface* viewport);
  ~Orvane();
  Orvane(const Orvane&) = delete;
  Orvane& operator=(const Orvane&) = delete;

  // Scene operations.
  void resetScene(bool keepMeshes);
  bool loadImage(const std::string& path, bool keepMeshes);
  // As loadImage with the picture already read from path (empty when it could not be read). When
  // its maps cannot be made (an allocation fails), the scene is reset as for a picture that could
  // not be read (the meshes kept only when asked), false is returned and problem, when given, says
  // why.
  bool loadImage(const std::string& path, const cv::Mat& decoded, bool keepMeshes, std::string* problem = nullptr);
  // The picture file as 8-bit BGR, top row first, to replace the open picture; empty when it is
  // not read, and then problem, when given, says why in a sentence for the user. Nothing is
  // decoded from a file that is not a regular file (a FIFO is not waited on), from a file of
  // another format than PNG, JPEG or BMP, whatever its name (the image library would decode a
  // TIFF or PPM whose size nothing checked), from a JPEG cut short, its end marker put back or not
  // (the image library would fill its missing part with grey), or from a picture whose header
  // gives a size whose maps would not fit in the memory left once the open picture's maps are
  // given back (kPictureBytesPerPixel, availableMemoryBytes).
  cv::Mat readPicture(const std::string& path, std::string* problem = nullptr) const;
  // Replaces the background by the picture file, which must have the picture's size (a background
  // of another size would put the texture of other places behind the meshes); false, with the
  // background unchanged and problem saying why, when it is not read, as readPicture, or has
  // another size. A size that the header gives is compared before anything is decoded.
  bool setBackgroundFromFile(const std::string& path, std::string* problem = nullptr);
  // Replaces the active mesh by a fresh mesh of the type (a PrimitiveType) and returns it; a number
  // outside the four types is refused: null, and the active mesh stays.
  OVMesh* setPrimitiveType(int type);
  OVMesh* commitActiveMesh();
  void deleteMesh(OVMesh* mesh);
  OVMesh* copyMesh(OVMesh* mesh);
  void transformMesh(OVMesh* mesh, const OpenMesh::Vec3d& translationIncrement, const OpenMesh::Vec3d& scaleFactors,
                     const Matrix33& rotationIncrement);
  // Commits a turn and a uniform scale about a pivot (world point): the tool has already moved
  // every vertex v to pivot + scaleFactor * rotationIncrement * (v - pivot). The recorded transform
  // turns and scales a mesh about its placed template centroid c + t (OVMesh::setTransform), so
  // the placed centroid moved by (scaleFactor * rotationIncrement - I) (c + t - pivot); that is the
  // translation increment handed to transformMesh with the scale factors and rotation increment.
  void transformMeshAbout(OVMesh* mesh, const OpenMesh::Vec3d& pivot, double scaleFactor,
                          const Matrix33& rotationIncrement);
  // Scales the mesh by factor about the pivot (world point): its vertices, then its recorded
  // transform and the data derived from it as transformMeshAbout does.
  void scaleMeshAbout(OVMesh* mesh, const OpenMesh::Vec3d& pivot, double factor);
  // The background fill. The meshes' faces are projected through the viewport on the calling
  // thread (with the GL state the viewport needs); a worker thread makes the mask of their union
  // and fills a copy of the background behind them, and collectBackgroundFill puts the result into
  // the background. The background picture itself is never written by the worker: until the fill
  // is collected it keeps its pixels, and may be read. A fill still running when another starts is waited for
  // and collected first. Resetting the scene or replacing the background cancels a running fill;
  // destroying the core cancels it and waits for the worker to end.
  void startBackgroundFill(std::vector<OVMesh*> meshes);
  // Whether the fill started last has ended (also when none was started or it was collected).
  bool backgroundFillEnded() const;
  // Once the fill has ended (it waits for it otherwise): how it ended; a completed fill is written
  // into the background's own pixels. NotFilled when no fill was started.
  BackgroundFillOutcome collectBackgroundFill();
  // Gives the running fill up at once: the background stays as it is, and the worker, which touches
  // nothing of the core, is joined once it has noticed.
  void cancelBackgroundFill();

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
  // Fits every straight ring's radius to the edges. Each ring's search starts from the radius of the
  // ring before it, or, given the outline the mesh showed before it was moved, refines the radius that
  // shows that outline's radius at the ring's share of the axis, reaching as far as the ring moved on
  // the screen and a pixel and a half more; a ring that finds no edge then keeps that radius, so that
  // a mesh moved a little keeps its outline.
  void resnapRadii(OVMesh* mesh, const RingOutline* prior = nullptr);
  // How a ring refines the outline it showed, on one side: of the edge pixels on the line across the
  // outline within reach pixels of where radiusEstimate (a radius of the ring) puts the outline, but
  // no farther than a quarter of that radius, the one nearest to that point gives the ratio of
  // findEdgeAlongNormal; 0 when there is none. projRadius and vertexProj as findEdgeAlongNormal's.
  double refineEdgeAlongNormal(OVMesh* mesh, int ring, int side, cv::Point centre, const cv::Mat& frame,
                               double radiusEstimate, double reach, double& projRadius, OpenMesh::Vec2d& vertexProj);
  // The outline of a box's or cylinder's straight rings in the viewport's view; empty for a mesh
  // without rings.
  RingOutline ringOutlineOf(const OVMesh* mesh);
  // The outline of a bent mesh's bend rings the same way, each ring's share being its place among
  // the bend rings (0 at the first, 1 at the last); empty for a mesh without a bend.
  RingOutline bendOutlineOf(const OVMesh* mesh);
  double depthOnPlane(const OpenMesh::Vec3d& planePoint, const OpenMesh::Vec3d& planeNormal, double x, double y);
  // Rebuilds the bend rings along bendPath and fits them to the edges, each from the radius of the
  // ring before it; given the outline the bend showed (bendOutlineOf) before the mesh was moved, each
  // inner bend ring starts from the centre it had on the screen and every bend ring refines that
  // outline as resnapRadii's rings do. Inner rings with edges on both sides then move to their middle.
  void resweepAxis(OVMesh* mesh, bool interpolateDepth, const RingOutline* prior = nullptr);
  // Re-places the straight rings on the edges and re-sweeps the bend, from the prior outlines of the
  // straight rings and of the bend when given, as resnapRadii and resweepAxis; a textured mesh is
  // textured again unless skipTexture is set.
  void resnap(OVMesh* mesh, bool skipTexture, const RingOutline* prior = nullptr,
              const RingOutline* priorBend = nullptr);

  // Mesh textures. They read the depth buffer through the viewport to tell the near cap of a box or
  // cylinder: the caller has drawn the scene's depth first.
  // Texture picture (matted when textureExtrapolation is set, else a copy of the picture), its GL
  // texture (the previous one deleted) and the texture coordinates of the mesh. Nothing happens
  // without a picture.
  void updateTexture(OVMesh* mesh);
  // updateTexture in three steps, for a caller that makes the picture beside its event loop:
  // textureSource takes what the picture is made from (the mesh's faces are projected through the
  // viewport when textureExtrapolation is set); texturePicture makes it from that alone, on any
  // thread; applyTexture stores it, with the GL texture the caller made of it, in place of the
  // mesh's previous one (deleted through the viewport), and computes the texture coordinates
  // through the viewport.
  struct TextureSource {
    cv::Mat picture;       // shared with the core's picture, read only
    bool matted = false;   // false: the texture picture is a plain copy of the picture
    ProjectedFaces faces;  // the mesh on the picture, whose mask the matting starts from
    int extrapolationLength = 0;
  };
  TextureSource textureSource(OVMesh* mesh);
  static cv::Mat texturePicture(const TextureSource& source);
  void applyTexture(OVMesh* mesh, const cv::Mat& texture, int textureName);
  // copyMesh in two steps, for a caller that makes the copy's GL texture beside its event loop:
  // prepareCopy makes the copy, outside the scene, with, when the mesh has a texture picture, what
  // the copy's own is made from (texturePicture clones the mesh's picture, on any thread); addCopy
  // puts the copy into the scene with that picture and the GL texture the caller made of it, and
  // returns it (null for a copy that prepareCopy refused). Until then the scene is untouched: a
  // copy given up is only dropped, its texture deleted by the caller.
  struct MeshCopy {
    std::unique_ptr<OVMesh> mesh;          // null when the mesh cannot be copied
    std::optional<TextureSource> texture;  // none when the mesh has no texture picture
  };
  MeshCopy prepareCopy(OVMesh* mesh) const;
  OVMesh* addCopy(MeshCopy copy, const cv::Mat& texture, int textureName);
  // Every halfedge's texture coordinate (x / width, 1 - y / height) of the picture pixel (y from
  // the bottom row) at which the mesh shows the picture: a sphere where each vertex is seen; a box
  // or cylinder mirrors each ring's hidden columns onto its visible ones, and both caps show the
  // near cap. Halfedges outside every face get (0, 0); a placeholder gets (0, 0) everywhere.
  void calculateTextureCoordinate(OVMesh* mesh);
  // The picture with the foreground colours of a closed-form matting in the region around the
  // mesh's outline (a band of extrapolationLength pixels to each side of it, plus 5); the
  // photograph everywhere else, and everywhere when the mesh covers no pixel of the picture or
  // its alpha cannot be solved.
  cv::Mat mattedTextureImage(OVMesh* mesh);
  // The same for the mesh's mask (8-bit, 255 on the mesh, the picture's size, top row first) and
  // a band of extrapolationLength pixels; reads nothing of the core.
  static cv::Mat mattedTextureImage(const cv::Mat& picture, cv::Mat mask, int extrapolationLength);

  // Edge label map and border files.
  void fillNearestLabels(bool doLabel);
  bool computeBorder(int type, const double* threshold);
  std::string borderPath() const;
  void setBorderLabels(const cv::Mat& edges);
  // The label, nearest-label and distance maps that setBorderLabels makes of an edge image.
  struct BorderLabels {
    cv::Mat labels;
    cv::Mat nearestLabels;
    cv::Mat distances;
  };
  // setBorderLabels in two steps, so that the labelling, long for a large picture, can run on
  // another thread: the maps of an edge image (one channel, bottom row first, any nonzero value an
  // edge; no maps for an empty image), made without the core;
  static BorderLabels labelBorder(const cv::Mat& edges);
  // then the core takes them as setBorderLabels does, when they have the picture's size; false,
  // and nothing changed, otherwise.
  bool takeBorderLabels(BorderLabels maps);
  // Writes the label map as the picture's border file, replacing the old one only once the new one is
  // complete. False when there are no curve labels to save, or when the file could not be written:
  // then writeProblem, when given, says why, and an old file is left as it was.
  bool saveBorder(std::string* writeProblem = nullptr);

  // Global constraints. A record's residual is zero when its relation holds; the optimiser's
  // variables x hold, per constrained mesh, its depth parameter and its axis start and end points.
  // The formulas are written for a scalar type Real: double for values alone, ADReal where the
  // optimiser differentiates them.
  //
  // Appends {type, meshes, no end points} unless fewer than 2 meshes are given.
  void addConstraint(int type, const std::vector<OVMesh*>& meshes);
  // Erases the records at these positions (before the call); others keep their order. Positions
  // that do not exist and repeated ones are ignored.
  void removeConstraints(const std::vector<int>& indices);
  // The axis start and end point of a constrained mesh, read from x through paramIndices; none for
  // a mesh the optimisation does not hold (not in constrainedMeshes, or indices outside x).
  template <typename Real>
  std::optional<AxisPoints<Real>> meshAxisPoints(const OVMesh* mesh, const std::vector<Real>& x) const;
  // When endpoints is empty: appends the end point of mesh 1 (0 start, 1 end) and of mesh 2 whose
  // projections into the picture are closest, p and q being the axes of meshes 1 and 2. Ties keep
  // the earlier pair of (p0, q0), (p0, q1), (p1, q0), (p1, q1).
  void chooseEndpoints(std::vector<int>& endpoints, const std::array<OpenMesh::Vec3d, 2>& p,
                       const std::array<OpenMesh::Vec3d, 2>& q);
  // The residual of the record at x; 0 (a constant) for an unknown type or when the optimisation
  // holds no axis for one of the record's first two meshes. May fill the record's end points.
  template <typename Real>
  Real constraintValue(ConstraintRecord& record, const std::vector<Real>& x);
  // The residual of the record for the axes p of its first mesh and q of its second.
  template <typename Real>
  Real constraintResidual(ConstraintRecord& record, const AxisPoints<Real>& p, const AxisPoints<Real>& q);

  // Constraint optimisation: moves the axes of the constrained meshes until the residuals vanish,
  // each axis kept near one its profile allows where the mesh now is on the screen, then re-places
  // and re-snaps those meshes. When the re-placed meshes do not meet every relation, they are all put
  // back as they were. Works through the viewport's current view (the canvas's default camera).
  // Returns what it did; the meshes it re-placed have out-of-date textures, and only the caller can
  // draw the depth of the moved scene that texturing them again reads.
  ConstraintOutcome optimizeConstraints();
  // The viewing rays of the mesh's anchors through the viewport.
  AnchorRays anchorRaysOf(const OVMesh* mesh);
  AnchorRays anchorRaysThrough(const AnchorPoints& anchors);
  // The mesh's profile as the optimiser sees it in the viewport's current view, from where the mesh
  // is placed now (OVMesh::placedProfilePoint), so that moves, turns and scales of the tools, made in
  // any view, count; none when the placement explains no axis (a degenerate profile, or targets
  // that miss the mesh's axis).
  std::optional<ConstrainedProfile> constrainedProfileOf(const OVMesh* mesh);
  // The axis start T0 and end T1 that the mesh's anchors give when its first anchor lies at depth
  // parameter Z on its ray (Z as bendZ), as {T0, T1}; non-finite for degenerate anchors.
  template <typename Real>
  AxisPoints<Real> targetAxisPoints(const OVMesh* mesh, const Real& Z);
  template <typename Real>
  static AxisPoints<Real> targetAxisPoints(const AnchorRays& rays, bool rootChoice, const Real& Z);
  // The augmented-Lagrangian objective at x: the data term, which keeps each constrained mesh's
  // axis near its targets, plus multiplier and penalty terms of every record. The data term of a
  // mesh is its weight times the squared distances of its axis ends from its targets, in units of
  // its axis length at the start: free of the scene's scale, and zero along the targets of every
  // depth parameter, which slide the mesh along its viewing rays without changing it on the screen.
  template <typename Real>
  Real objectiveValue(const std::vector<Real>& x);
  // How far the record is from holding at x, free of units: the sine of the angle between
  // directions that should be parallel, the cosine of the angle between directions that should be
  // orthogonal, distances in axis lengths. 0 when it holds.
  double relationMismatch(ConstraintRecord& record, const std::vector<double>& x);
  // Whether every record the optimisation enforces (both of its first meshes held) has a mismatch
  // below tolerance at x; false when it enforces none.
  bool relationsHold(const std::vector<double>& x, double tolerance);

  // The steps of optimizeConstraints.
  // Finds the constrained meshes and fills constrainedMeshes, paramStart, paramIndices and
  // constrainedProfiles; returns the start vector (empty when no record can be optimised): per mesh,
  // in set order, its depth parameter and then its axis start and end where the mesh is now.
  // Records that name a mesh outside the scene, a sphere or placeholder, or a mesh whose placement
  // explains no axis are left out, with a line on standard error, and counted in leftOut. partner:
  // the mesh of the last Coplanar Axes record naming each mesh.
  std::vector<double> setupConstraintVariables(std::map<OVMesh*, OVMesh*>& partner, size_t* leftOut = nullptr);
  // The blocks the inner minimisations scale their variables by: one per constrained mesh (its depth
  // parameter and axis ends), meshes that share a record in different colours; the difference step
  // and least curvature in units of the mesh's axis length and data weight.
  std::vector<ScalingBlock> scalingBlocks() const;
  // The outer iterations of the augmented Lagrangian, from and into *problem.startValues, until the
  // point stays, every record holds to well under what can be seen, or 50 have run; sets penaltyMu
  // and multipliers. Returns the iterations run, the failed inner minimisations and
  // whether every record holds at the end.
  ConstraintOutcome solveConstraints(ConstraintProblem& problem);
  // Meshes as they were before a change, each with its copy, to put back when the change is given up.
  using SavedShapes = std::vector<std::pair<OVMesh*, std::unique_ptr<OVMesh>>>;
  // Re-places, re-snaps and re-sweeps every constrained mesh from its axis in x. A mesh whose axis
  // in x is not finite stays as it was, with a line on standard error. Returns the re-placed meshes;
  // saved, when given, receives each of them as it was before. When a step throws (memory running
  // out), every mesh is restored as it was and the exception passes on.
  std::vector<OVMesh*> writeBackConstraintSolution(const std::vector<double>& x, const std::map<OVMesh*, OVMesh*>& partner,
                                                   SavedShapes* saved = nullptr);
  static void restoreShapes(const SavedShapes& saved);
  // x with every constrained mesh's axis replaced by the axis the mesh shows now (its first and last
  // straight ring centres).
  std::vector<double> shownAxes(std::vector<double> x) const;
  // Bends the mesh, when it has a partner whose start with the axis spans a plane, in that plane
  // (bendNormal, for one re-sweep), then re-places it on the axis, re-snaps its rings and re-sweeps it.
  void rePlaceOnAxis(OVMesh* mesh, const std::array<OpenMesh::Vec3d, 2>& axis,
                     const std::optional<std::array<OpenMesh::Vec3d, 2>>& partnerAxis);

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
  std::set<OVMesh*> constrainedMeshes;
  std::map<int, std::vector<int>> paramIndices;  // mesh id -> indices of its axis start and end in x
  std::map<int, int> paramStart;                 // mesh id -> index of its depth parameter in x
  double penaltyMu = 10;
  std::vector<double> multipliers;  // one per record of constraints
  // The constrained meshes' profiles for one run (mesh id -> profile); they depend on the view and
  // the placements at the start, which a run does not change. Emptied at the end of the run.
  std::map<int, ConstrainedProfile> constrainedProfiles;
  std::string picturePath;
  double innerRange = settingRanges.innerRange.defaultValue;
  double outerRangeBase = settingRanges.outerRangeBase.defaultValue;
  double outerRangeOther = settingRanges.outerRangeOther.defaultValue;
  // Kept, shown and saved with the other modeling settings; no modeling operation consults it.
  double bendOuterRange = settingRanges.bendOuterRange.defaultValue;
  double sampleFrequency = settingRanges.sampleFrequency.defaultValue;
  double bendSampleFrequency = settingRanges.bendSampleFrequency.defaultValue;
  double maxBendAngle = settingRanges.maxBendAngle.defaultValue;
  int textureMode = 1;  // texture coordinates by projection, the only mode
  bool textureExtrapolation = true;  // texture pictures are cleaned by matting
  int arcBound = 12;
  int extrapolationLength = static_cast<int>(settingRanges.extrapolationLength.defaultValue);
  int borderSource = BorderCannyLabelled;
  // Why the picture's border file was not taken when it was malformed or gave no edge; empty when it
  // was taken, when there was none, and after a reset.
  std::string borderFileProblem;

  double constraintWeight = 0.1;  // weight of the optimiser's data term

private:
  // What one ring's fit found on each of its two sides: the ratio of findEdgeAlongNormal (0 for no
  // edge), the projected radius and the outline vertex's projection.
  struct RingEdges {
    double ratio[2] = {0, 0};
    double projRadius[2] = {0, 0};
    OpenMesh::Vec2d vertex[2];
    bool bothSides() const { return ratio[0] > 1e-9 && ratio[1] > 1e-9; }
  };
  // Fits one ring to the edges and returns its radius, the mean of what the two sides found (one
  // side alone when the other found none): without a prior outline by findEdgeAlongNormal from
  // estimate (the ring before's radius) with the sides' curve tracking; with one, by
  // refineEdgeAlongNormal from the outline's radius at share, as resnapRadii says. A ring without
  // an edge on either side takes that starting radius.
  double fitRingRadius(OVMesh* mesh, int ring, const cv::Mat& frame, double estimate, const RingOutline* prior,
                       double share, SnapSide (&sides)[2], RingEdges& edges);

  // A cancelled fill's worker, still to be joined.
  struct RetiredWorker {
    std::shared_ptr<BackgroundFillJob> job;
    std::thread thread;
  };
  // Joins the retired workers that have ended, or, with wait, all of them.
  void reapRetiredWorkers(bool wait);
  // loadImage's steps (reset, take the picture, edges, background), with the buffers of the maps
  // reused.
  bool takePictureAndEdges(const std::string& path, const cv::Mat& decoded, bool keepMeshes);
  // The bytes of a picture file and what its header says; false with *problem set when it is not
  // a regular file that can be read whole, not a PNG, JPEG or BMP file whose header gives its
  // size, larger than a picture of that size can be, or a JPEG cut short before its end marker.
  // The header is read from the file's first bytes and handed to admit, when given, before the
  // file is read whole: admit refuses it by returning false, with *problem set.
  static bool readPictureFile(const std::string& path, std::string& bytes, PictureHeader& header, std::string* problem,
                              const std::function<bool(const PictureHeader&)>& admit = nullptr);
  // The picture of a file's bytes as 8-bit BGR, or empty with *problem set; a JPEG whose data end
  // before its picture does is not decoded.
  static cv::Mat decodePictureFile(const std::string& bytes, const PictureHeader& header, std::string* problem);

  std::shared_ptr<BackgroundFillJob> backgroundJob;  // the fill not yet collected
  std::thread backgroundWorker;
  std::vector<RetiredWorker> retiredWorkers;
  // Gives the C library's freed heap memory back after a large load; its future waits for it when
  // replaced or destroyed.
  std::future<void> heapTrim;
};

}  // namespace ov
