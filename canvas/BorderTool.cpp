/*
 * Hand-edits the canvas's borderEditImage: mouseEvent passes input to the pen or the eraser by the
 * canvas's border sub-mode, and each stroke writes into the image and then has the canvas
 * recompose only the rectangle it touched. The pen's rubber segment rests on the canvas's backup
 * and restore of the image: a left press backs it up, and every move restores it and draws anew.
 * The snapping curves are computed once, from the picture as it is when the tool is made.
 */
#include "BorderTool.h"

#include "EdgeMaps.h"
#include "GLHelpers.h"
#include "QGLWindow.h"
#include "XrCurveEx.h"
#include "orvane.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

constexpr int kPen = 0;
constexpr int kEraser = 1;
constexpr int kEraserStep = 4;
constexpr int kEraserMin = 4;
constexpr int kEraserMax = 100;

}  // namespace

BorderTool::BorderTool(QGLWindow* canvas) : AbstractTool(ToolBorderEditing, canvas) { prepareSnapData(); }

// The edges are found on the picture flipped to bottom row first, so that the curves' pixels are
// those of borderEditImage.
void BorderTool::prepareSnapData() {
  const cv::Mat picture = canvas->core->getPicture();
  if (picture.empty()) return;
  cv::Mat grey;
  cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
  cv::flip(grey, grey, 0);
  cv::Mat labels = cannyEdges(grey, canvas->settings.snapPenThreshold);
  // nearestLabels fills snapLabels from the labels left by curve extraction; the distance map it
  // also fills is dropped.
  extractEdgePolylines(labels, labels, snapPolylines);
  cv::Mat distances;
  nearestLabels(labels, snapLabels, distances);
}

cv::Point BorderTool::toPicturePixel(const QPoint& position) const {
  const cv::Mat picture = canvas->core->getPicture();
  const QPoint pixel = windowPixel(position);
  // The picture sits centred in the widget: with W 800 and 600 columns the offset is 100, so
  // window pixel 150 is picture column 50.
  return {pixel.x() - (canvas->widgetWidth - picture.cols) / 2,
          pixel.y() - (canvas->widgetHeight - picture.rows) / 2};
}

// Qt row y is window row H - 1 - y: the pen and the eraser work on the pixel the pointer is over,
// the one the canvas reports and draws there.
QPoint BorderTool::windowPixel(const QPoint& position) const {
  return {position.x(), canvas->widgetHeight - 1 - position.y()};
}

bool BorderTool::editable() const {
  const cv::Mat& image = canvas->borderEditImage;
  return !image.empty() && image.type() == CV_8UC1;
}

// The curve's pixels are checked against the edited image: it may have been rebuilt at another
// size (new edges confirmed for another picture) since the curves were found.
void BorderTool::addNearestPolyline(const cv::Point& pixel) {
  // The label map is empty when the tool was made without a picture, and a pixel off the map has
  // no label.
  if (!editable() || snapLabels.empty() || !cv::Rect(0, 0, snapLabels.cols, snapLabels.rows).contains(pixel)) return;
  const int k = snapLabels.at<int>(pixel);
  // 0 means no curve; a label past the list is skipped too, so index k - 1 stays inside
  // snapPolylines.
  if (k < 1 || static_cast<size_t>(k) > snapPolylines.size()) return;
  cv::Mat& image = canvas->borderEditImage;
  const cv::Rect inside(0, 0, image.cols, image.rows);
  const std::vector<cv::Point>& curve = snapPolylines[static_cast<size_t>(k) - 1];
  for (const cv::Point& p : curve)
    if (inside.contains(p)) image.at<uchar>(p) = 255;
  canvas->composeBorderPicture(cv::boundingRect(curve));
}

void BorderTool::mouseEvent(QMouseEvent* event, int phase) {
  if (canvas->borderSubMode == kPen) onPenMouse(event, phase);
  if (canvas->borderSubMode == kEraser) onEraserMouse(event, phase);
}

void BorderTool::onPenMouse(QMouseEvent* event, int phase) {
  if (!editable()) return;
  const cv::Point c = toPicturePixel(event->pos());
  const bool press = phase == 0;
  switch (penState) {
    case PenIdle:
      if (press && held(event, Qt::LeftButton)) {
        canvas->backupBorderEdit();
        penAnchor = penEnd = c;
        penState = PenChain;
      } else if (press && held(event, Qt::RightButton)) {
        addNearestPolyline(c);
        penState = PenSnapping;
      }
      break;
    case PenChain:
      if (phase == 1) {
        // The segment drawn at the last move goes, the one to the pointer comes.
        canvas->restoreBorderEdit();
        cv::line(canvas->borderEditImage, penAnchor, c, 255, 1, cv::LINE_8);
        // The box spans the previous end as well as the new one, so pixels that the restore
        // cleared are recomposed too.
        canvas->composeBorderPicture(cv::boundingRect(std::vector<cv::Point>{penAnchor, penEnd, c}));
        penEnd = c;
      } else if (press && held(event, Qt::LeftButton)) {
        // A later left press fixes the segment drawn so far by backing the image up with it, and
        // the next segment starts here.
        canvas->backupBorderEdit();
        penAnchor = penEnd = c;
      } else if (press && held(event, Qt::RightButton)) {
        dropOpenSegment();
      }
      break;
    case PenSnapping:
      if (phase == 1)
        addNearestPolyline(c);
      else if (released(event, phase, Qt::RightButton))
        penState = PenIdle;
      break;
    default:
      break;
  }
}

void BorderTool::dropOpenSegment() {
  // Outside a chain there is no open segment, and the call changes nothing.
  if (penState != PenChain) return;
  canvas->restoreBorderEdit();
  penState = PenIdle;
  canvas->composeBorderPicture(cv::boundingRect(std::vector<cv::Point>{penAnchor, penEnd}));
}

void BorderTool::onEraserMouse(QMouseEvent* event, int phase) {
  if (held(event, Qt::LeftButton) && phase != 2 && editable()) {
    const cv::Point c = toPicturePixel(event->pos());
    cv::circle(canvas->borderEditImage, c, eraserRadius, 0, cv::FILLED, cv::LINE_8);
    const cv::Point reach(eraserRadius, eraserRadius);
    // cv::Rect's far edge is exclusive, hence the extra pixel: radius 12 at (50, 50) covers
    // columns and rows 38 to 62.
    canvas->composeBorderPicture(cv::Rect(c - reach, c + reach + cv::Point(1, 1)));
  }
  // The cursor follows every move, button held or not, so the circle tracks a hovering pointer.
  if (phase == 1) {
    const QPoint p = windowPixel(event->pos());
    eraserCursor = {p.x(), p.y()};
    repaint();
  }
}

void BorderTool::keyEvent(QKeyEvent* event, int phase) {
  if (canvas->borderSubMode != kEraser || phase != 0) return;
  if (event->key() == Qt::Key_BracketRight) {
    eraserRadius = std::min(eraserRadius + kEraserStep, kEraserMax);
    repaint();
  } else if (event->key() == Qt::Key_BracketLeft) {
    eraserRadius = std::max(eraserRadius - kEraserStep, kEraserMin);
    repaint();
  }
}

void BorderTool::drawOverlay() {
  if (canvas->borderSubMode != kEraser) return;
  beginOverlay2D();
  drawCircle2D(eraserCursor.x, eraserCursor.y, eraserRadius, GLColour{0.8, 0.8, 0.8}, canvas->widgetWidth,
               canvas->widgetHeight);
  endOverlay2D();
}
