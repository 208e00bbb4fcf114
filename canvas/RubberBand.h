#pragma once

#include "MeshPicker.h"

#include <QPoint>

#include <functional>

class QGLWindow;
class QMouseEvent;

// The rubber band with which the manipulate and adjust tools select meshes: a left drag spans a
// rectangle, a left click stands for the one pixel under the pointer. Corners are window pixels,
// y counted from the bottom.
class RubberBand {
public:
  // The left button's part of a selecting tool's input, the event at window point p: with exactly
  // the left button held, a press starts the band and a move stretches it (and repaints the
  // canvas); the left release of a started band calls pick, ends the band and repaints. Returns
  // true for every left release, after which the tool tests nothing else: a release whose press
  // went to another tool does nothing at all.
  bool followLeftButton(const QMouseEvent* event, int phase, const QPoint& p, QGLWindow* canvas,
                        const std::function<void()>& pick);

  // A left press at window point p starts a band.
  void press(const QPoint& p);
  // A move with the left button held stretches it to p.
  void stretch(const QPoint& p);
  // The rectangle to pick at the left release: the band, or after a click the pixel under it,
  // (start.x, start.y) to (start.x + 1, start.y - 1).
  PickRectangle rectangle() const;
  // The left release ends the band.
  void reset();
  // Whether the band is shown: a pressed band has been dragged.
  bool visible() const { return pressed && dragged; }
  // The translucent band with its outline while it is visible; inside the 2D overlay on a canvas of
  // W x H pixels.
  void draw(int W, int H) const;

  QPoint start, end;
  bool pressed = false;  // a left press started the band
  bool dragged = false;  // the pointer moved with the left button held since
};
