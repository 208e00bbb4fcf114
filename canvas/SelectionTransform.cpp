/*
 * Moves, turns and scales the canvas's selected meshes. gatherSelection saves each mesh's id and
 * vertex positions and fixes the pivot. The drag handlers then rewrite the vertices from those
 * saved positions on every move. On release they either restore them (nothing changed) or pass the
 * increment to the core to record, and cancel restores them. The move and turn handlers and cancel
 * first drop meshes the core has removed, which keeps the parallel vectors selection, selectionIds
 * and savedVertices aligned index by index.
 */
#include "SelectionTransform.h"

#include "GLHelpers.h"
#include "MeshPicker.h"
#include "QGLWindow.h"
#include "orvane.h"

#include <QMouseEvent>
#include <QVector3D>

#include <algorithm>
#include <cmath>

namespace {

// Converts between OpenMesh float vectors and QVector3D one component at a time.
QVector3D toQt(const OpenMesh::Vec3f& v) { return {v[0], v[1], v[2]}; }
OpenMesh::Vec3f fromQt(const QVector3D& v) { return {v.x(), v.y(), v.z()}; }

// The matrix of a rotation, its columns the images of the x, y and z axes.
Matrix33 rotationMatrix(const QQuaternion& q) {
  // getAxes gives the images of the unit x, y and z axes under q.
  QVector3D x, y, z;
  q.getAxes(&x, &y, &z);
  Matrix33 m;
  m.setColumn(0, OpenMesh::Vec3d(x.x(), x.y(), x.z()));
  m.setColumn(1, OpenMesh::Vec3d(y.x(), y.y(), y.z()));
  m.setColumn(2, OpenMesh::Vec3d(z.x(), z.y(), z.z()));
  return m;
}

// The part of p across the line through the point P with the unit direction D.
OpenMesh::Vec3f acrossLine(const OpenMesh::Vec3f& p, const OpenMesh::Vec3f& P, const OpenMesh::Vec3f& D) {
  // Subtracts the foot of the perpendicular, P + D((p - P)·D), where | is OpenMesh's dot product;
  // D must be unit length. Example: P = (0,0,0), D = (0,0,1), p = (1,2,3) gives a foot of (0,0,3)
  // and a result of (1,2,0).
  return p - (P + D * ((p - P) | D));
}

// An axis counts only when it is non-null and has a mesh.
bool hasAxis(const MeshAxis* axis) { return axis && axis->mesh; }

// The comparison is exact, so any rounding left by a real turn counts as a rotation.
bool isIdentity(const Matrix33& m) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (m(r, c) != (r == c ? 1.0 : 0.0)) return false;
  return true;
}

}  // namespace

QQuaternion dragRotation(const QVector3D& u, const QVector3D& v) {
  // Below this the directions are taken as parallel or opposite: the axis is undefined.
  const float minimumSine = 1e-6f;
  // A zero vector has no direction, so no turn comes of it.
  if (u.isNull() || v.isNull()) return QQuaternion();
  const QVector3D a = u.normalized();
  const QVector3D b = v.normalized();
  const QVector3D axis = QVector3D::crossProduct(a, b);
  // For unit vectors the cross product's length is the sine of the angle between them.
  if (axis.length() < minimumSine) return QQuaternion();
  // The clamp keeps acos from getting a dot product that rounding has pushed past ±1, which would
  // give NaN.
  const float theta = std::acos(std::clamp(QVector3D::dotProduct(a, b), -1.0f, 1.0f));
  // Converts radians to degrees and multiplies by ten. Example: 0.1 rad becomes about 5.73
  // degrees, then 57.3.
  return QQuaternion::fromAxisAndAngle(axis, theta / 3.14159f * 180.0f * 10.0f);
}

SelectionTransform::SelectionTransform(QGLWindow* canvas) : canvas(canvas) {}

SelectionTransform::~SelectionTransform() {
  // The destructor restores the saved vertices, so the canvas must still exist at this point.
  if (active()) cancel();
}

bool SelectionTransform::gatherSelection(const QPoint& point, const MeshAxis* axis) {
  // Clears the entries of any earlier gather so that they cannot mix with this one.
  clear();
  selection = canvas->selectedMeshes();
  if (selection.empty()) return false;
  // The bounds start inverted so that the first mesh's box replaces them.
  OpenMesh::Vec3d jointMin(1e10, 1e10, 1e10);
  OpenMesh::Vec3d jointMax(-1e10, -1e10, -1e10);
  for (OVMesh* mesh : selection) {
    selectionIds.push_back(mesh->id);
    std::vector<OpenMesh::Vec3f> positions;
    positions.reserve(mesh->n_vertices());
    // all_vertices covers every index, so the saved vector can be indexed by v.idx() for any
    // vertex that the previews visit.
    for (const OVMesh::VertexHandle v : mesh->all_vertices()) positions.push_back(mesh->point(v));
    savedVertices.push_back(std::move(positions));
    // The bounding box is refreshed before bboxMin and bboxMax are read.
    mesh->updateBoundingBox();
    jointMin.minimize(mesh->bboxMin);
    jointMax.maximize(mesh->bboxMax);
  }
  dragStart = point;
  pivot = hasAxis(axis) ? axis->point : OpenMesh::Vec3f((jointMin + jointMax) / 2.0);
  translationIncrement = OpenMesh::Vec3d(0, 0, 0);
  rotationIncrement = unitAxes();
  return true;
}

void SelectionTransform::translatePreview(size_t i, const OpenMesh::Vec3f& d) {
  OVMesh* mesh = selection[i];
  // Each preview starts from the saved positions, not the current ones, so repeated moves do not
  // add up: d is always the whole offset since the press.
  for (const OVMesh::VertexHandle v : mesh->vertices()) mesh->set_point(v, savedVertices[i][v.idx()] + d);
}

void SelectionTransform::scalePreview(size_t i, float factor) {
  OVMesh* mesh = selection[i];
  // Example: pivot (0,0,0), factor 2, saved (1,0,0) gives (2,0,0).
  for (const OVMesh::VertexHandle v : mesh->vertices())
    mesh->set_point(v, pivot + (savedVertices[i][v.idx()] - pivot) * factor);
}

void SelectionTransform::rotatePreview(size_t i, const QQuaternion& q) {
  OVMesh* mesh = selection[i];
  const QVector3D centre = toQt(pivot);
  for (const OVMesh::VertexHandle v : mesh->vertices())
    mesh->set_point(v, fromQt(centre + q.rotatedVector(toQt(savedVertices[i][v.idx()]) - centre)));
  // Only the rotation preview recomputes normals; the move and scale previews leave them as they
  // are.
  mesh->update_normals();
}

OpenMesh::Vec3f SelectionTransform::unprojectAtPivotDepth(const QPoint& point, double depthOffset) const {
  // The pivot is projected to find its window depth, window[2].
  const OpenMesh::Vec3d window = projectPoint(OpenMesh::Vec3d(pivot));
  // Qt counts y from the top and the window from the bottom, hence widgetHeight - y.
  return OpenMesh::Vec3f(
      unprojectPoint(OpenMesh::Vec3d(point.x(), canvas->widgetHeight - point.y(), window[2] + depthOffset)));
}

bool SelectionTransform::onTranslateMouse(QMouseEvent* event, int phase) {
  dropRemovedMeshes();
  bool ended = false;
  // The preview needs exactly the middle button held; with another button also down, moves are
  // ignored. The release test uses button() instead.
  if (phase == 1 && event->buttons() == Qt::MiddleButton) {
    // Both points are unprojected at the same depth, so d is the drag in the plane through the
    // pivot that faces the viewer.
    const OpenMesh::Vec3f d = unprojectAtPivotDepth(event->pos(), 0) - unprojectAtPivotDepth(dragStart, 0);
    translationIncrement = OpenMesh::Vec3d(d);
    for (size_t i = 0; i < selection.size(); ++i) translatePreview(i, d);
  } else if (phase == 2 && event->button() == Qt::MiddleButton) {
    // No move seen (or a drag back to exactly zero): the saved vertices come back and the core
    // records nothing.
    if (translationIncrement == OpenMesh::Vec3d(0, 0, 0)) {
      restoreSavedVertices();
    } else {
      for (OVMesh* mesh : selection)
        canvas->core->transformMesh(mesh, translationIncrement, OpenMesh::Vec3d(1, 1, 1), unitAxes());
    }
    // After clear, active() is false and the drag has ended.
    clear();
    ended = true;
  }
  canvas->update();
  return ended;
}

bool SelectionTransform::onRotateMouse(QMouseEvent* event, int phase, const MeshAxis* axis) {
  dropRemovedMeshes();
  bool ended = false;
  if (phase == 1 && event->buttons() == Qt::RightButton) {
    // Both points are taken at the same offset depth toward the viewer.
    const OpenMesh::Vec3f a = unprojectAtPivotDepth(dragStart, kDragRotationDepthOffset);
    const OpenMesh::Vec3f b = unprojectAtPivotDepth(event->pos(), kDragRotationDepthOffset);
    const bool aboutLine = hasAxis(axis);
    // With an axis, only the parts across the axis line are kept, so u x v lies along the axis
    // direction.
    const OpenMesh::Vec3f u = aboutLine ? acrossLine(a, axis->point, axis->direction) : a - pivot;
    const OpenMesh::Vec3f v = aboutLine ? acrossLine(b, axis->point, axis->direction) : b - pivot;
    const QQuaternion q = dragRotation(toQt(u), toQt(v));
    // The turn is kept as a matrix for the core to record at release.
    rotationIncrement = rotationMatrix(q);
    for (size_t i = 0; i < selection.size(); ++i) rotatePreview(i, q);
  } else if (phase == 2 && event->button() == Qt::RightButton) {
    if (isIdentity(rotationIncrement)) {
      restoreSavedVertices();
    } else {
      // A scale of 1 about the pivot, with the turn, is recorded for each mesh.
      for (OVMesh* mesh : selection) canvas->core->transformMeshAbout(mesh, OpenMesh::Vec3d(pivot), 1.0, rotationIncrement);
    }
    clear();
    ended = true;
  }
  canvas->update();
  return ended;
}

void SelectionTransform::scaleSelection(float factor, const MeshAxis* axis) {
  // The widget point plays no part in a scale; false means nothing is selected and nothing
  // happens.
  if (!gatherSelection(QPoint(0, 0), axis)) return;
  for (size_t i = 0; i < selection.size(); ++i) {
    // Each mesh's vertices are written first and then the core records the same scale about the
    // pivot.
    scalePreview(i, factor);
    canvas->core->transformMeshAbout(selection[i], OpenMesh::Vec3d(pivot), factor, unitAxes());
  }
  canvas->update();
  // Clears at once, so a scale never leaves a drag active.
  clear();
}

void SelectionTransform::cancel() {
  dropRemovedMeshes();
  restoreSavedVertices();
  clear();
  canvas->update();
}

void SelectionTransform::dropRemovedMeshes() {
  // Walks backward so that erasing an entry keeps the lower indices valid; the i-- > 0 test also
  // handles an empty selection.
  for (size_t i = selection.size(); i-- > 0;) {
    // The test uses both the pointer and the id remembered at the start.
    if (isSceneMesh(canvas->core, selection[i], selectionIds[i])) continue;
    selection.erase(selection.begin() + i);
    selectionIds.erase(selectionIds.begin() + i);
    savedVertices.erase(savedVertices.begin() + i);
  }
}

void SelectionTransform::restoreSavedVertices() {
  for (size_t i = 0; i < selection.size(); ++i) {
    OVMesh* mesh = selection[i];
    for (const OVMesh::VertexHandle v : mesh->vertices()) mesh->set_point(v, savedVertices[i][v.idx()]);
    mesh->update_normals();
  }
}

void SelectionTransform::clear() {
  selection.clear();
  selectionIds.clear();
  savedVertices.clear();
}
