#pragma once

#include "Matrix33.h"

#include <OpenMesh/Core/Geometry/VectorT.hh>
#include <QPoint>
#include <QQuaternion>

#include <vector>

class OVMesh;
class QGLWindow;
class QMouseEvent;
struct MeshAxis;

// The rotation of a drag whose start and current points lie in the directions u and v from the
// centre of rotation: about u x v by ten times the angle between them (in degrees, single
// precision), so a short drag turns the meshes visibly. No move, parallel or opposite directions
// and zero vectors give the identity.
QQuaternion dragRotation(const QVector3D& u, const QVector3D& v);

// Window depth units toward the viewer at which a rotation drag grabs the scene, so that a drag
// across the centre of rotation's own screen position still has a direction from that centre.
constexpr double kDragRotationDepthOffset = -0.4;

// Moving, rotating and scaling the canvas's selected meshes, shared by the tools that do it.
//
// While a drag lasts the meshes' vertex positions are written directly (a preview) from the
// positions saved when it started; when its button is released the core brings each mesh's
// recorded transform in step: a move through transformMesh, a turn or a scale through
// transformMeshAbout with the pivot, so that OVMesh::setTransform with the recorded transform
// reproduces the previewed template vertices.
//
// The meshes are held by plain pointers, each remembered with its id. The core may delete a mesh
// during a drag (a delete shortcut): before every use the entries of meshes that are no longer in
// the scene are dropped.
//
// Points: widget positions are Qt pixels (y down); world points are three floats. The canvas's
// context must be current with the matrices of its last paint loaded.
class SelectionTransform {
public:
  explicit SelectionTransform(QGLWindow* canvas);
  // A drag still in progress is cancelled: the meshes keep their recorded transforms.
  ~SelectionTransform();
  SelectionTransform(const SelectionTransform&) = delete;
  SelectionTransform& operator=(const SelectionTransform&) = delete;

  // Starts a transform of the canvas's selected meshes at the widget point: saves their vertices,
  // sets the pivot to the centre of their joint bounding box, or to the point of axis when one is
  // given (an axis with a null mesh counts as none). False, with nothing started, when nothing is
  // selected.
  bool gatherSelection(const QPoint& point, const MeshAxis* axis = nullptr);

  // The previews of selection[i]: every vertex moves from its saved position s to s + d, to
  // pivot + factor (s - pivot), or to pivot + q (s - pivot); the rotation also recomputes the face
  // and vertex normals.
  void translatePreview(size_t i, const OpenMesh::Vec3f& d);
  void scalePreview(size_t i, float factor);
  void rotatePreview(size_t i, const QQuaternion& q);

  // The world point under a widget point at the pivot's window depth plus depthOffset (window depth
  // units; negative is toward the viewer).
  OpenMesh::Vec3f unprojectAtPivotDepth(const QPoint& point, double depthOffset) const;

  // The move drag (middle button): moves preview the move in the screen plane at the pivot's depth;
  // the middle release commits it. phase: 0 press, 1 move, 2 release. Returns true when the drag has
  // ended. Every call repaints.
  bool onTranslateMouse(QMouseEvent* event, int phase);
  // The rotation drag (right button) about the pivot, or with an axis about the axis line; the
  // right release commits it. Returns true when the drag has ended. Every call repaints.
  bool onRotateMouse(QMouseEvent* event, int phase, const MeshAxis* axis = nullptr);
  // Scales the selected meshes by factor about their joint centre (or the axis point) and commits
  // at once; nothing, not even a repaint, when nothing is selected.
  void scaleSelection(float factor, const MeshAxis* axis = nullptr);

  // Ends a drag without committing it: every mesh gets back the vertices it had at the start.
  void cancel();

  // Whether a drag holds meshes.
  bool active() const { return !selection.empty(); }

  QPoint dragStart;                                         // widget position of the drag's press
  OpenMesh::Vec3f pivot{0, 0, 0};                           // centre of rotation and scaling
  std::vector<OVMesh*> selection;                           // not owned
  std::vector<int> selectionIds;                            // the id of each mesh of selection
  std::vector<std::vector<OpenMesh::Vec3f>> savedVertices;  // every vertex of each mesh at the start
  OpenMesh::Vec3d translationIncrement{0, 0, 0};            // world units; zero until a move
  Matrix33 rotationIncrement = unitAxes();                  // identity until a rotation

private:
  // Drops the entries of meshes the core no longer has, with their saved vertices.
  void dropRemovedMeshes();
  void restoreSavedVertices();
  void clear();

  QGLWindow* canvas;
};
