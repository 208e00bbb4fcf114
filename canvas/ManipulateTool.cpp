#include "ManipulateTool.h"

#include "GLHelpers.h"
#include "QGLWindow.h"
#include "orvane.h"

#include <QMouseEvent>
#include <QOpenGLFunctions_2_0>
#include <QWheelEvent>

ManipulateTool::ManipulateTool(QGLWindow* canvas) : AbstractTool(ToolManipulating, canvas), selectionTransform(canvas) {}

void ManipulateTool::mouseEvent(QMouseEvent* event, int phase) {
  switch (stage) {
    case Select:
      onSelectMouse(event, phase);
      break;
    case MovingSelection:
      if (selectionTransform.onTranslateMouse(event, phase)) stage = Select;
      break;
    case RotatingSelection:
      if (selectionTransform.onRotateMouse(event, phase, dragAxis.mesh ? &dragAxis : nullptr)) stage = Select;
      break;
    default:
      break;
  }
}

void ManipulateTool::onSelectMouse(QMouseEvent* event, int phase) {
  if (rubberBand.followLeftButton(event, phase, windowPoint(event->pos()), canvas, [this] { pickMeshesInRect(); }))
    return;
  if (phase == 0 && held(event, Qt::MiddleButton) && gatherSelection(event->pos())) stage = MovingSelection;
  if (phase == 0 && held(event, Qt::RightButton) && gatherSelection(event->pos())) stage = RotatingSelection;
}

// The drag keeps the axis of its press: a deletion of the axis mesh during the drag does not
// change the line the drag turns about (the copy's mesh pointer is never followed).
bool ManipulateTool::gatherSelection(const QPoint& point) {
  const MeshAxis* chosen = chosenAxis();
  dragAxis = chosen ? *chosen : MeshAxis();
  return selectionTransform.gatherSelection(point, chosen);
}

void ManipulateTool::wheelEvent(QWheelEvent* event) {
  const int delta = wheelDelta(event);
  if (stage != Select || delta == 0) return;
  selectionTransform.scaleSelection(delta > 0 ? 1.05f : 0.95f, chosenAxis());
}

void ManipulateTool::abandon() {
  if (stage == Select) return;
  selectionTransform.cancel();
  stage = Select;
}

void ManipulateTool::pickMeshesInRect() {
  const PickRectangle rectangle = rubberBand.rectangle();
  if (isEmpty(rectangle)) return;
  axis = pickMeshes(canvas, gl, rectangle, PickRules{true});
}

// The axis is read again from its mesh at every use: a move of the mesh since the pick carries the
// line it turns about along with the line that is drawn.
const MeshAxis* ManipulateTool::chosenAxis() {
  if (!axis.mesh) return nullptr;
  if (!isSceneMesh(canvas->core, axis.mesh, axis.meshId) || axis.mesh->ringCentres.empty()) {
    axis = MeshAxis();
    return nullptr;
  }
  axis.point = OpenMesh::Vec3f(axis.mesh->ringCentres[0]);
  axis.direction = OpenMesh::Vec3f(axis.mesh->axisDir);
  return &axis;
}

void ManipulateTool::drawOverlay() {
  if (rubberBand.visible()) {
    beginOverlay2D();
    rubberBand.draw(canvas->widgetWidth, canvas->widgetHeight);
    endOverlay2D();
  }
  if (chosenAxis()) drawAxis();
}

// The straight axis lengthened by a fifth at each end, over everything.
void ManipulateTool::drawAxis() {
  if (!gl) return;
  const OVMesh* mesh = axis.mesh;
  const OpenMesh::Vec3d c0 = mesh->ringCentres[0];
  const OpenMesh::Vec3d e = c0 + mesh->axisDir * mesh->axisLength;
  const OpenMesh::Vec3d v = 0.2 * (e - c0);
  const OpenMesh::Vec3d from = c0 - v;
  const OpenMesh::Vec3d to = e + v;
  gl->glPushAttrib(GL_LINE_BIT | GL_LIGHTING_BIT | GL_DEPTH_BUFFER_BIT);
  gl->glDisable(GL_LIGHTING);
  gl->glDisable(GL_DEPTH_TEST);
  gl->glLineWidth(7);
  gl->glColor3d(0, 1, 0);
  gl->glBegin(GL_LINES);
  gl->glVertex3dv(from.data());
  gl->glVertex3dv(to.data());
  gl->glEnd();
  gl->glPopAttrib();
}
