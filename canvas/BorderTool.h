#pragma once

#include "AbstractTool.h"

#include <QPoint>
#include <opencv2/core.hpp>

#include <vector>

// The border-editing tool: corrects by hand the canvas's borderEditImage (8-bit, picture size,
// bottom row first, 255 on an edge), in the canvas's borderSubMode 0 (pen) or 1 (eraser).
//
// The pen draws straight segments from left click to left click; a right click ends the chain and
// drops the segment still following the pointer. A right press with no chain open starts the
// snapping pen: until the right release, every pointer position copies into the image the whole
// edge curve of the picture whose pixels lie nearest to it. The eraser clears a disc of
// eraserRadius pixels under the pointer while the left button is held; [ and ] shrink and grow the
// disc by 4 pixels within 4..100, and the disc follows the pointer as a grey circle.
//
// The snapping pen's curves are the tool's own, found once at its creation: Canny edges of the
// picture at the settings' snapPenThreshold (and three times it), linked into curves, with the
// nearest curve of every pixel. Picture pixels: x - (W - cols) / 2, (H - 1 - y) - (H - rows) / 2
// for an event at widget position (x, y), y counted from the bottom like borderEditImage.
class BorderTool : public AbstractTool {
public:
  explicit BorderTool(QGLWindow* canvas);

  void mouseEvent(QMouseEvent* event, int phase) override;
  void keyEvent(QKeyEvent* event, int phase) override;
  void drawOverlay() override;

  // The picture pixel under a widget position; it may lie outside the picture.
  cv::Point toPicturePixel(const QPoint& position) const;
  // Copies the curve nearest to the picture pixel into borderEditImage; nothing outside the
  // picture or where the picture has no curve.
  void addNearestPolyline(const cv::Point& pixel);
  // Ends an open pen chain, dropping the segment that follows the pointer (before a change of
  // mode: what the chain fixed stays).
  void dropOpenSegment();

  enum PenState : int { PenIdle = 0, PenChain = 1, PenSnapping = 2 };
  cv::Point penAnchor{0, 0};  // picture pixel where the open segment starts
  cv::Point penEnd{0, 0};     // picture pixel where the open segment was last drawn to
  int eraserRadius = 12;
  cv::Point eraserCursor{0, 0};  // window pixel (x, H - 1 - y) of the last move: the overlay circle's centre
  int penState = PenIdle;
  cv::Mat snapLabels;                              // 32-bit signed, bottom row first: nearest curve, 1-based; 0 for none
  std::vector<std::vector<cv::Point>> snapPolylines;  // curve k at k - 1, picture pixels y from the bottom

private:
  // The Canny edges, curves and nearest-curve map of the picture; none without a picture.
  void prepareSnapData();
  void onPenMouse(QMouseEvent* event, int phase);
  void onEraserMouse(QMouseEvent* event, int phase);
  // Whether there is an edited image for the pen and the eraser to work on.
  bool editable() const;
  // The window pixel (x, H - 1 - y), y from the bottom, under a widget position (x, y).
  QPoint windowPixel(const QPoint& position) const;
};
