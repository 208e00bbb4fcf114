#include "RubberBand.h"

#include "AbstractTool.h"
#include "GLHelpers.h"
#include "QGLWindow.h"

bool RubberBand::followLeftButton(const QMouseEvent* event, int phase, const QPoint& p, QGLWindow* canvas,
                                  const std::function<void()>& pick) {
  if (AbstractTool::held(event, Qt::LeftButton)) {
    if (phase == 0) press(p);
    if (phase == 1) {
      stretch(p);
      canvas->update();
    }
  }
  if (!AbstractTool::released(event, phase, Qt::LeftButton)) return false;
  if (pressed) {
    pick();
    reset();
    canvas->update();
  }
  return true;
}

// A press also forgets a drag that began before it: a drag whose press went to another tool (the
// mode changed in between) would otherwise turn the next click into a band to a stale corner.
void RubberBand::press(const QPoint& p) {
  start = p;
  pressed = true;
  dragged = false;
}

void RubberBand::stretch(const QPoint& p) {
  end = p;
  dragged = true;
}

PickRectangle RubberBand::rectangle() const {
  const QPoint corner = dragged ? end : start + QPoint(1, -1);
  return {start.x(), start.y(), corner.x(), corner.y()};
}

void RubberBand::reset() { pressed = dragged = false; }

void RubberBand::draw(int W, int H) const {
  if (!visible()) return;
  drawRect2D(start.x(), start.y(), end.x(), end.y(), GLColour{0.11, 0.37, 0.91}, 1, W, H);
}
