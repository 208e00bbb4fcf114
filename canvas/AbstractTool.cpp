/*
 * Base of the canvas tools: the empty virtual handlers let a tool override only the input it uses,
 * and the static tests give every tool the same reading of buttons, modifiers and the wheel.
 */
#include "AbstractTool.h"

#include "QGLWindow.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cstdlib>

AbstractTool::AbstractTool(ToolMode kind, QGLWindow* canvas) : kind(kind), gl(canvas->gl), canvas(canvas) {}

void AbstractTool::mouseEvent(QMouseEvent*, int) {}

void AbstractTool::keyEvent(QKeyEvent*, int) {}

void AbstractTool::wheelEvent(QWheelEvent*) {}

void AbstractTool::drawOverlay() {}

bool AbstractTool::held(const QMouseEvent* event, Qt::MouseButton button) { return event->buttons() == button; }

bool AbstractTool::released(const QMouseEvent* event, int phase, Qt::MouseButton button) {
  return phase == 2 && event->button() == button;
}

bool AbstractTool::onlyModifier(Qt::KeyboardModifier modifier) {
  return QGuiApplication::keyboardModifiers() == modifier;
}

int AbstractTool::wheelDelta(const QWheelEvent* event) {
  const QPoint angle = event->angleDelta();
  // Ties go to y: a touchpad turn of (30, -30) gives -30, and (40, -10) gives 40.
  return std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y();
}

QPoint AbstractTool::windowPoint(const QPoint& position) const {
  return {position.x(), canvas->widgetHeight - position.y()};
}

void AbstractTool::repaint() { canvas->update(); }
