#pragma once

#include "AbstractTool.h"

#include <QPoint>

// The modeling-mode tool: the three-stroke sweep of the core's active mesh, and in its idle
// stage picking and transforming the selection.
class SweepTool : public AbstractTool {
public:
  explicit SweepTool(QGLWindow* canvas);

  void mouseEvent(QMouseEvent* event, int phase) override;
  void keyEvent(QKeyEvent* event, int phase) override;
  void wheelEvent(QWheelEvent* event) override;
  void drawOverlay() override;

  // 0 idle, 1 first stroke, 2 second stroke, 3 third stroke, 4 bending, 5 moving the selection,
  // 6 rotating the selection.
  int stage = 0;
  QPoint pressPoint;  // widget position (y down) of the last left press
};
