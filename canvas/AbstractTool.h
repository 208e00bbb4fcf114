#pragma once

#include <QtCore/qnamespace.h>

class QGLWindow;
class QKeyEvent;
class QMouseEvent;
class QOpenGLFunctions_2_0;
class QPoint;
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

  // The input tests every tool makes: exactly this one button is held (an event with two buttons
  // held matches no button), or the event is the release (phase 2) of this button.
  static bool held(const QMouseEvent* event, Qt::MouseButton button);
  static bool released(const QMouseEvent* event, int phase, Qt::MouseButton button);

  const ToolMode kind;
  // The GL function table of the canvas's context; the canvas refreshes it at every paint.
  QOpenGLFunctions_2_0* gl;
  QGLWindow* const canvas;

protected:
  // The application's keyboard modifiers are exactly this one modifier.
  static bool onlyModifier(Qt::KeyboardModifier modifier);
  // The wheel's turn in eighths of a degree (120 a notch) along its dominant axis, as a vertical
  // wheel, a tilted wheel and a touchpad give it alike; 0 for an event that turned nothing (such
  // as the begin and end events of a touchpad scroll).
  static int wheelDelta(const QWheelEvent* event);

  // The window point (x, H - y) of a widget position (x, y) on the canvas of height H.
  QPoint windowPoint(const QPoint& position) const;
  // Schedules a paint of the canvas.
  void repaint();
};
