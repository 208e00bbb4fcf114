#pragma once

class QGLWindow;
class QKeyEvent;
class QMouseEvent;
class QOpenGLFunctions_2_0;
class QWheelEvent;

// The kind of an interaction tool, and the argument of QGLWindow::setToolMode.
enum ToolMode : int { ToolModeling = 0, ToolManipulating = 1, ToolViewing = 2, ToolBorderEditing = 3 };

// An interaction tool of the canvas: it receives all mouse, key and wheel input while it is the
// canvas's current tool, and draws its overlay at the end of every paint.
class AbstractTool {
public:
  AbstractTool(ToolMode kind, QGLWindow* canvas);
  virtual ~AbstractTool() = default;

  // phase: 0 press, 1 move, 2 release.
  virtual void mouseEvent(QMouseEvent* event, int phase);
  // phase: 0 press, 1 release.
  virtual void keyEvent(QKeyEvent* event, int phase);
  virtual void wheelEvent(QWheelEvent* event);
  // Called last in every paint, with the scene's matrices loaded.
  virtual void drawOverlay();

  const ToolMode kind;
  // The GL function table of the canvas's context; the canvas refreshes it at every paint.
  QOpenGLFunctions_2_0* gl;
  QGLWindow* const canvas;
};
