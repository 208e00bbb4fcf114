/*
 * Drives sweep modeling of a box, cylinder or sphere as a stage machine. An idle left drag starts
 * the first stroke and its release the second. A sphere ends with the second click; a box or
 * cylinder ends with the third-stroke click, which a right click turns into a bend instead. Each
 * stroke writes window points into the core's anchors, and the core's confirmAnchor solves the
 * active mesh from them. While idle, middle and right drags move or turn the selection through the
 * shared SelectionTransform, and the wheel scales it. modelingProtected is raised when a stroke
 * starts and lowered when the sweep ends or restarts.
 */
#include "SweepTool.h"

#include "GLHelpers.h"
#include "MeshPicker.h"
#include "QGLWindow.h"
#include "orvane.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace {

bool isBoxOrCylinder(int type) { return type == PrimitiveBox || type == PrimitiveCylinder; }

}  // namespace

SweepTool::SweepTool(QGLWindow* canvas) : AbstractTool(ToolModeling, canvas), selectionTransform(canvas) {}

// Each stage has its own handler; events in any other stage are ignored.
void SweepTool::mouseEvent(QMouseEvent* event, int phase) {
  switch (stage) {
    case Idle:
      onIdleMouse(event, phase);
      break;
    case FirstStroke:
      onFirstStrokeMouse(event, phase);
      break;
    case SecondStroke:
      onSecondStrokeMouse(event, phase);
      break;
    case ThirdStroke:
      onThirdStrokeMouse(event, phase);
      break;
    case Bending:
      onBendMouse(event, phase);
      break;
    case MovingSelection:
      if (selectionTransform.onTranslateMouse(event, phase)) stage = Idle;
      break;
    case RotatingSelection:
      onRotateMouse(event, phase);
      break;
    default:
      break;
  }
}

void SweepTool::onIdleMouse(QMouseEvent* event, int phase) {
  // A left drag or click whose press went to another tool (the mode changed in between) has no
  // press point of its own: it neither starts a stroke nor picks.
  if (held(event, Qt::LeftButton)) {
    if (phase == 0) {
      pressPoint = event->pos();
      leftPressed = true;
    } else if (phase == 1 && leftPressed && (event->pos() - pressPoint).manhattanLength() > 2) {
      leftPressed = false;
      // The press point goes into anchors[1] only when a primitive is active.
      if (activeType() != PrimitiveNone) canvas->core->anchors[1] = anchorAt(pressPoint);
      setFirstStrokeEnd(anchorAt(event->pos()));
      emit canvas->statusChanged(QGLWindow::tr("Sweep 1: Drag to destination and release your mouse."));
      emit canvas->modelingProtected(true);
      stage = FirstStroke;
    }
  }
  // A press that never went past the threshold is a click and picks the meshes under it.
  if (released(event, phase, Qt::LeftButton) && leftPressed) {
    leftPressed = false;
    pickMeshesInRect();
    repaint();
  }
  // gatherSelection is false when nothing is selected, and the stage then stays Idle.
  if (phase == 0 && held(event, Qt::MiddleButton) && selectionTransform.gatherSelection(event->pos()))
    stage = MovingSelection;
  if (phase == 0 && held(event, Qt::RightButton) && selectionTransform.gatherSelection(event->pos()))
    stage = RotatingSelection;
}

void SweepTool::onFirstStrokeMouse(QMouseEvent* event, int phase) {
  const OpenMesh::Vec2d p = anchorAt(event->pos());
  if (phase == 1 && held(event, Qt::LeftButton)) {
    setFirstStrokeEnd(p);
    repaint();
  } else if (released(event, phase, Qt::LeftButton)) {
    setFirstStrokeEnd(p);
    // The second stroke starts from where the first one ended.
    setSecondStrokePoint(p, false);
    emit canvas->statusChanged(QGLWindow::tr("Sweep 2: Move to destination and click to confirm."));
    repaint();
    stage = SecondStroke;
  }
}

void SweepTool::onSecondStrokeMouse(QMouseEvent* event, int phase) {
  const OpenMesh::Vec2d p = anchorAt(event->pos());
  // Any move, with or without a button, previews the second stroke.
  if (phase == 1) {
    setSecondStrokePoint(p, false);
    repaint();
  } else if (released(event, phase, Qt::LeftButton)) {
    setSecondStrokePoint(p, true);
    // A sphere was already solved and committed by setSecondStrokePoint with commit set.
    if (activeType() == PrimitiveSphere) {
      emit canvas->modelingProtected(false);
      stage = Idle;
    } else {
      emit canvas->statusChanged(
          QGLWindow::tr("Sweep 3: Move to destination. Left click to confirm model. Right click to bend the model."));
      stage = ThirdStroke;
    }
    repaint();
  }
}

void SweepTool::onThirdStrokeMouse(QMouseEvent* event, int phase) {
  const OpenMesh::Vec2d p = anchorAt(event->pos());
  if (phase == 1) {
    setAxisEnd(p);
    placeActiveMesh(false);
    repaint();
  } else if (phase == 0 && held(event, Qt::MiddleButton)) {
    canvas->core->rootChoice = !canvas->core->rootChoice;
    canvas->core->confirmAnchor(false);
    repaint();
  } else if (phase == 2) {
    // No solve of this sweep has succeeded: there is nothing to commit or bend.
    if (!canvas->core->activeMesh->visible) {
      const bool box = activeType() == PrimitiveBox;
      restartSweep();
      emit canvas->statusChanged(box ? QGLWindow::tr("No Solution: no box fits these strokes. Sweep it again.")
                                     : QGLWindow::tr("No Solution: no cylinder fits these strokes. Sweep it again."));
      return;
    }
    if (event->button() == Qt::LeftButton) {
      setAxisEnd(p);
      placeActiveMesh(true);
      emit canvas->modelingProtected(false);
      stage = Idle;
    } else if (event->button() == Qt::RightButton) {
      setAxisEnd(p);
      placeActiveMesh(false);
      emit canvas->statusChanged(QGLWindow::tr("Sweep 3: Move along the bending curve. Left click to confirm model."));
      stage = Bending;
    }
    repaint();
  }
}

void SweepTool::onBendMouse(QMouseEvent* event, int phase) {
  const int x = event->pos().x();
  // y is flipped to count from the bottom.
  const int y = canvas->widgetHeight - event->pos().y();
  if (phase == 1) {
    canvas->core->extendBendPath(x, y, false);
    repaint();
  } else if (released(event, phase, Qt::LeftButton)) {
    // The final point of the bend is passed with true.
    canvas->core->extendBendPath(x, y, true);
    repaint();
    emit canvas->modelingProtected(false);
    stage = Idle;
  }
}

void SweepTool::onRotateMouse(QMouseEvent* event, int phase) {
  if (selectionTransform.onRotateMouse(event, phase)) stage = Idle;
}

void SweepTool::keyEvent(QKeyEvent* event, int phase) {
  // Escape restarts the sweep from any stage. restartSweep also lowers modelingProtected and sets
  // the stage to Idle, so the test below then returns.
  if (phase == 0 && event->key() == Qt::Key_Escape) {
    // The previewed vertices of a drag would otherwise be out of step with the recorded transforms.
    if (stage == MovingSelection || stage == RotatingSelection) selectionTransform.cancel();
    restartSweep();
  }
  if (stage != ThirdStroke) return;
  OVMesh* mesh = canvas->core->activeMesh;
  const double depth = mesh->bendZ;
  // Ctrl alone gives the fine step of 0.02; otherwise the step is 0.2.
  const double step = onlyModifier(Qt::ControlModifier) ? 0.02 : 0.2;
  if (phase == 0 && event->key() == Qt::Key_Z) mesh->bendZ += step;
  if (phase == 0 && event->key() == Qt::Key_X) mesh->bendZ -= step;
  // A depth at which the profile has no placement in view is refused: the mesh stays as it is shown,
  // and the next moves solve at the depth it was shown at.
  if (!canvas->core->confirmAnchor(false)) mesh->bendZ = depth;
  repaint();
}

void SweepTool::wheelEvent(QWheelEvent* event) {
  const int delta = wheelDelta(event);
  if (stage == ThirdStroke) {
    // A touchpad's fraction of a notch changes nothing: no solve for it.
    const int notches = delta / 120;
    // The field of view changes only while the core has no meshes.
    if (notches == 0 || !canvas->core->getMeshes().empty()) return;
    const double step = onlyModifier(Qt::ControlModifier) ? 1.0 : 5.0;
    const double fovY = canvas->fovY + notches * step;
    // A result outside (0, 360) is ignored.
    if (fovY <= 0 || fovY >= 360) return;
    canvas->setFovY(fovY);
    // The projection is rebuilt before the solve that follows.
    canvas->setupProjection();
    canvas->core->confirmAnchor(false);
    repaint();
  } else if (stage == Idle && delta != 0) {
    // Each wheel event scales by 5% whatever its size; two upward events give 1.05² = 1.1025.
    selectionTransform.scaleSelection(delta > 0 ? 1.05f : 0.95f);
  }
}

void SweepTool::drawOverlay() {
  const GLColour blue{0, 0, 1};
  const float width = 5;
  const int W = canvas->widgetWidth;
  const int H = canvas->widgetHeight;
  const AnchorPoints& a = canvas->core->anchors;
  const int type = activeType();
  beginOverlay2D();
  if (stage == FirstStroke) {
    // In the first stroke a box shows a[1] to a[0], and a cylinder or sphere shows a[1] to a[3].
    if (type == PrimitiveBox) drawSegment2D(a[1], a[0], W, H, blue, width);
    if (type == PrimitiveCylinder || type == PrimitiveSphere) drawSegment2D(a[1], a[3], W, H, blue, width);
  } else if (stage == SecondStroke || (stage == ThirdStroke && !canvas->core->activeMesh->visible)) {
    if (type == PrimitiveCylinder) drawEllipse2D((a[1] + a[3]) / 2.0, a[3], a[0], W, H, blue, width);
    if (type == PrimitiveBox) {
      drawSegment2D(a[1], a[0], W, H, blue, width);
      drawSegment2D(a[0], a[3], W, H, blue, width);
    }
  }
  endOverlay2D();
}

void SweepTool::pickMeshesInRect() {
  // Picks the one pixel under the press point with the default rules.
  pickMeshes(canvas, gl, pixelUnder(pressPoint, canvas->widgetHeight), PickRules{});
}

OpenMesh::Vec2d SweepTool::anchorAt(const QPoint& position) const {
  const QPoint p = windowPoint(position);
  return {static_cast<double>(p.x()), static_cast<double>(p.y())};
}

int SweepTool::activeType() const { return canvas->core->activeMesh->type; }

void SweepTool::setFirstStrokeEnd(const OpenMesh::Vec2d& p) {
  const int type = activeType();
  // For a box, the first stroke ends at a[0]; for a cylinder or sphere, at a[3].
  if (type == PrimitiveBox) canvas->core->anchors[0] = p;
  if (type == PrimitiveCylinder || type == PrimitiveSphere) canvas->core->anchors[3] = p;
}

void SweepTool::setSecondStrokePoint(const OpenMesh::Vec2d& p, bool commit) {
  ov::Orvane* core = canvas->core;
  const int type = activeType();
  if (type == PrimitiveBox) core->anchors[3] = p;
  if (type == PrimitiveCylinder || type == PrimitiveSphere)
    core->anchors[0] = core->secondStrokePoint(static_cast<int>(p[0]), static_cast<int>(p[1]));
  if (type == PrimitiveSphere) core->confirmAnchor(commit);
}

void SweepTool::setAxisEnd(const OpenMesh::Vec2d& p) {
  AnchorPoints& a = canvas->core->anchors;
  const int type = activeType();
  // The box's last corner is a[0] moved by the pointer's offset from a[3]. Example: a[0] =
  // (10,10), a[3] = (30,10), p = (30,50) give a[2] = (10,50).
  if (type == PrimitiveBox) a[2] = a[0] + (p - a[3]);
  if (type == PrimitiveCylinder) a[2] = p;
}

void SweepTool::placeActiveMesh(bool commit) {
  // A sphere is not solved here: its solve belongs to the second stroke.
  if (isBoxOrCylinder(activeType())) canvas->core->confirmAnchor(commit);
}

// Selection drags are cancelled and stroke stages restart; in Idle nothing happens.
void SweepTool::abandon() {
  if (stage == MovingSelection || stage == RotatingSelection) {
    selectionTransform.cancel();
    stage = Idle;
  } else if (stage != Idle) {
    restartSweep();
  }
}

void SweepTool::restartSweep() {
  emit canvas->modelingProtected(false);
  // The active type is read before it is set again, so the restarted sweep keeps the same
  // primitive.
  canvas->core->setPrimitiveType(activeType());
  stage = Idle;
  repaint();
}
