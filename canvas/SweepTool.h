#pragma once

#include "AbstractTool.h"
#include "SelectionTransform.h"

#include <OpenMesh/Core/Geometry/VectorT.hh>
#include <QPoint>

// The modeling-mode tool: the three-stroke sweep of the core's active mesh, and in its idle
// stage picking and transforming the selection.
//
// The first stroke (a left drag) lays down the profile's first segment A1 to A3 (a box's first
// edge A1 to A0), the second stroke (move and click) its third point, the third stroke (move and
// left click) the axis end A2; a right click in the third stroke bends the axis along the
// cursor's path until the next left click. Points handed to the core are window points: an event
// at widget position (x, y) on a canvas of height H gives p = (x, H - y).
class SweepTool : public AbstractTool {
public:
  explicit SweepTool(QGLWindow* canvas);

  void mouseEvent(QMouseEvent* event, int phase) override;
  // Escape abandons the sweep (or the drag of the selection); in the third stroke Z and X move the
  // profile's first point along its viewing ray by 0.2 (0.02 with Ctrl). A step after which the
  // profile has no placement in view is refused.
  void keyEvent(QKeyEvent* event, int phase) override;
  // Third stroke with an empty scene: the field of view by 5 degrees a notch (1 with Ctrl). Idle:
  // scales the selection by 1.05 or 0.95 (a wheel event that turned nothing scales nothing).
  void wheelEvent(QWheelEvent* event) override;
  // The profile outline while the sweep has no solved mesh to show.
  void drawOverlay() override;

  // Picks the mesh under pressPoint.
  void pickMeshesInRect();

  // Ends what the tool is in the middle of, before a change of mode: a sweep is abandoned as
  // Escape abandons it, a drag of the selection gives the meshes back their vertices.
  void abandon();

  enum Stage : int {
    Idle = 0,
    FirstStroke = 1,
    SecondStroke = 2,
    ThirdStroke = 3,
    Bending = 4,
    MovingSelection = 5,
    RotatingSelection = 6
  };
  int stage = Idle;
  QPoint pressPoint;  // widget position (y down) of the last left press
  bool leftPressed = false;  // in the idle stage: the left button was pressed in this tool and not yet released
  SelectionTransform selectionTransform;

private:
  void onIdleMouse(QMouseEvent* event, int phase);
  void onFirstStrokeMouse(QMouseEvent* event, int phase);
  void onSecondStrokeMouse(QMouseEvent* event, int phase);
  void onThirdStrokeMouse(QMouseEvent* event, int phase);
  void onBendMouse(QMouseEvent* event, int phase);
  void onRotateMouse(QMouseEvent* event, int phase);

  // The window point (x, H - y) of a widget position, as the core's anchor points hold it.
  OpenMesh::Vec2d anchorAt(const QPoint& position) const;
  int activeType() const;
  // The first stroke's moving end: A0 of a box, A3 of a cylinder or sphere.
  void setFirstStrokeEnd(const OpenMesh::Vec2d& p);
  // The second stroke's point: A3 of a box, A0 of a cylinder or sphere (on the perpendicular
  // bisector of A1-A3); a sphere is placed at once, and committed with commit.
  void setSecondStrokePoint(const OpenMesh::Vec2d& p, bool commit);
  // The axis end A2: for a box A0 moved by the cursor's offset from A3, for a cylinder the cursor.
  void setAxisEnd(const OpenMesh::Vec2d& p);
  void placeActiveMesh(bool commit);
  // Replaces the mesh being swept by a fresh template of its type and returns to idle.
  void restartSweep();
};
