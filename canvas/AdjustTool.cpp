/*
 * Turns mouse and wheel input into camera moves on the canvas: a left drag goes to the rubber
 * band, which is handed pickMeshesInRect to call, a right drag orbits and a middle drag pans. A
 * press saves the camera and the world point under the pointer, and each later move rebuilds eye,
 * centre or up from those saved values alone, never from the previous move. Every camera change
 * sets cameraDirty and asks for a paint.
 */
#include "AdjustTool.h"

#include "GLHelpers.h"
#include "MeshPicker.h"
#include "QGLWindow.h"
#include "SelectionTransform.h"

#include <GL/glu.h>
#include <QMouseEvent>
#include <QOpenGLFunctions_2_0>
#include <QQuaternion>
#include <QWheelEvent>

AdjustTool::AdjustTool(QGLWindow* canvas) : AbstractTool(ToolViewing, canvas) {}

// A drag whose press went to another tool (the mode changed in between) has no camera of its press:
// its moves are ignored.
void AdjustTool::mouseEvent(QMouseEvent* event, int phase) {
  // When the rubber band claims the event, the camera buttons are not looked at.
  if (rubberBand.followLeftButton(event, phase, windowPoint(event->pos()), canvas, [this] { pickMeshesInRect(); }))
    return;
  if (held(event, Qt::RightButton)) {
    if (phase == 0) {
      saveCamera();
      savedUpPoint = canvas->eye + canvas->up;
      grabPoint = unprojectAtCentreDepth(event->pos(), kDragRotationDepthOffset);
      orbiting = true;
    } else if (phase == 1 && orbiting) {
      orbitTo(event->pos());
    }
  }
  if (released(event, phase, Qt::RightButton)) orbiting = false;
  if (held(event, Qt::MiddleButton)) {
    if (phase == 0) {
      saveCamera();
      grabPoint = unprojectAtCentreDepth(event->pos(), 0);
      panning = true;
    } else if (phase == 1 && panning) {
      panTo(event->pos());
    }
  }
  if (released(event, phase, Qt::MiddleButton)) panning = false;
}

void AdjustTool::saveCamera() {
  if (gl) {
    gl->glGetDoublev(GL_PROJECTION_MATRIX, savedProjection.data());
    gl->glGetDoublev(GL_MODELVIEW_MATRIX, savedModelview.data());
  }
  savedCentre = canvas->centre;
  savedEye = canvas->eye;
}

// The eye turns about the centre by the drag's rotation taken backwards (the scene seems to follow
// the pointer); the move back to the press point gives the identity and the camera of the press.
void AdjustTool::orbitTo(const QPoint& point) {
  const QVector3D b = unprojectAtCentreDepth(point, kDragRotationDepthOffset);
  const QQuaternion q = dragRotation(b - savedCentre, grabPoint - savedCentre);
  const QVector3D eye = savedCentre + q.rotatedVector(savedEye - savedCentre);
  // Up is turned by rotating the saved point eye + up with the same quaternion and subtracting the
  // new eye, so it stays tied to the eye's turn.
  canvas->up = (savedCentre + q.rotatedVector(savedUpPoint - savedCentre)) - eye;
  canvas->eye = eye;
  canvas->cameraDirty = true;
  repaint();
}

void AdjustTool::panTo(const QPoint& point) {
  // The offset is measured at the centre's depth, so the world point grabbed at the press stays
  // under the pointer as eye and centre both shift back by it.
  const QVector3D d = unprojectAtCentreDepth(point, 0) - grabPoint;
  canvas->eye = savedEye - d;
  canvas->centre = savedCentre - d;
  canvas->cameraDirty = true;
  repaint();
}

void AdjustTool::wheelEvent(QWheelEvent* event) {
  if (panning) return;
  const int notches = wheelDelta(event) / 120;
  float factor = 1;
  // Example: a delta of -360 gives -3 notches and a factor of 1 / 1.728, about 0.58; a delta of
  // 100 gives 0 notches and leaves the eye where it is.
  for (int n = 0; n < notches; ++n) factor *= 1.2f;
  for (int n = 0; n > notches; --n) factor /= 1.2f;
  savedEye = canvas->eye;
  savedCentre = canvas->centre;
  canvas->eye = (savedEye - savedCentre) * factor + savedCentre;
  canvas->cameraDirty = true;
  repaint();
}

QVector3D AdjustTool::unprojectAtCentreDepth(const QPoint& point, double depthOffset) const {
  GLint viewport[4] = {0, 0, 0, 0};
  if (gl) gl->glGetIntegerv(GL_VIEWPORT, viewport);
  GLdouble wx = 0, wy = 0, wz = 0;
  // The centre is projected only for its window depth; its window x and y go unused.
  gluProject(savedCentre.x(), savedCentre.y(), savedCentre.z(), savedModelview.data(), savedProjection.data(), viewport,
             &wx, &wy, &wz);
  GLdouble x = 0, y = 0, z = 0;
  gluUnProject(point.x(), canvas->widgetHeight - point.y(), wz + depthOffset, savedModelview.data(),
               savedProjection.data(), viewport, &x, &y, &z);
  return QVector3D(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

void AdjustTool::pickMeshesInRect() { pickMeshes(canvas, gl, rubberBand.rectangle(), PickRules{}); }

void AdjustTool::drawOverlay() {
  if (!rubberBand.visible()) return;
  beginOverlay2D();
  rubberBand.draw(canvas->widgetWidth, canvas->widgetHeight);
  endOverlay2D();
}
