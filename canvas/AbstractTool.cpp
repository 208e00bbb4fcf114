#include "AbstractTool.h"

#include "QGLWindow.h"

AbstractTool::AbstractTool(ToolMode kind, QGLWindow* canvas) : kind(kind), gl(canvas->gl), canvas(canvas) {}

void AbstractTool::mouseEvent(QMouseEvent*, int) {}

void AbstractTool::keyEvent(QKeyEvent*, int) {}

void AbstractTool::wheelEvent(QWheelEvent*) {}

void AbstractTool::drawOverlay() {}
