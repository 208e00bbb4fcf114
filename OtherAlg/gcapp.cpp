/*
 * Runs a GrabCut session, either interactively in a HighGUI window or automatically from a fixed
 * rectangle, and ends with the Canny outline of the foreground mask. Mouse events reach
 * GCApplication through grabCutMouseCallback, which maps shown pixels to picture pixels; keys
 * reach it through keyPressed, called from the polling loop of grabCutInteractive. An iteration
 * has three steps: prepareIteration copies the picture, mask and models into a GrabCutStep; run
 * works on them under the process-wide grabCutLock; takeIteration copies the result back only when
 * GrabCut segmented. The interactive path runs the step on a WorkerTask and polls it, while
 * grabCutAuto runs it inline.
 */
#include "gcapp.h"

#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>

const char* const grabCutWindowName = "Grabcut Interactive Session (Press H to toggle help)";

namespace {

const cv::Scalar kBlue(255, 0, 0);
const cv::Scalar kRed(0, 0, 255);
const cv::Scalar kLightBlue(255, 255, 160);
const cv::Scalar kPink(230, 130, 255);
const cv::Scalar kGreen(0, 255, 0);
const cv::Scalar kWhite(255, 255, 255);

constexpr int kLabelRadius = 2;
constexpr int kKeyEnter = 13;
constexpr int kKeyEscape = 27;
constexpr int kKeyHelp = 'h';
constexpr int kKeyNext = 'n';
constexpr int kKeyRestart = 'r';

// waitKey(0) never returns when the user closes the window, so the keys are polled and the window
// is checked (and a running iteration looked at) in between.
constexpr int kKeyPollMs = 30;

// The line at the foot of the shown result while an iteration runs or after one changed nothing.
constexpr int kStatusLineHeight = 26;
// These notices are shown in the status line after a failed start or a fruitless iteration, and
// the next key or button press clears them.
const char* const kNoSampleNotice = "GrabCut found no background or no foreground: nothing changed";
const char* const kOutOfMemoryNotice = "GrabCut ran out of memory: nothing changed";
const char* const kFailedNotice = "GrabCut failed: nothing changed";

// Label strokes need Ctrl or Shift, while the rectangle is drawn with neither.
bool hasModifier(int flags) { return (flags & (cv::EVENT_FLAG_CTRLKEY | cv::EVENT_FLAG_SHIFTKEY)) != 0; }

// The help panel, darkened, with its five lines.
void drawHelp(cv::Mat& image) {
  // The panel sits at (20, 8) and is 410 x 128. composeResult draws it only on results at least
  // 450 x 140, so this rectangle always fits.
  cv::Mat panel = image(cv::Rect(20, 8, 410, 128));
  // Blends 30 % black with 70 % of the panel, darkening it in place.
  cv::addWeighted(cv::Mat::zeros(panel.size(), panel.type()), 0.3, panel, 0.7, 0, panel);
  const char* lines[] = {"Left mouse button - set rectangle", "SHIFT+left mouse button - set foreground pixels",
                         "CTRL+left mouse button - set background pixels", "N - next iteration",
                         "Enter - confirm      Esc - cancel"};
  int y = 25;
  for (const char* line : lines) {
    cv::putText(image, line, cv::Point(25, y), cv::FONT_HERSHEY_SIMPLEX, 0.5, kWhite, 1, cv::LINE_AA);
    y += 25;
  }
}

// "HH:MM:SS", the hours not reduced.
std::string clockText(int seconds) {
  char text[32];
  // Example: 3725 seconds gives 01:02:05, and 360000 seconds gives 100:00:00.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

// Both a hidden window and a failing property query count as closed.
bool windowClosed(const std::string& name) {
  try {
    return cv::getWindowProperty(name, cv::WND_PROP_VISIBLE) <= 0;
  } catch (const cv::Exception&) {
    return true;
  }
}

// 255 on the Canny edges of the 0/1 foreground mask times 255.
cv::Mat outlineOf(const cv::Mat& mask) {
  cv::Mat foreground, edges;
  foregroundMask(mask, foreground);
  // Scales the 0/1 mask to 0/255, so the foreground boundary is a step of 255 against Canny's
  // thresholds of 15 and 45.
  foreground *= 255;
  cv::Canny(foreground, edges, 15, 45, 3, false);
  return edges;
}

// The session's HighGUI window, destroyed however the session ends, so that HighGUI never calls
// back into a session that is gone.
class SessionWindow {
public:
  // name is held by reference, so the string passed in must outlive this object. In
  // grabCutInteractive the string is declared before the window, so it is destroyed after it.
  explicit SessionWindow(const std::string& name) : name(name) {
    // Without the expanded tool bar: its zoom and panning would move the picture under the mouse.
    cv::namedWindow(name, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
  }
  ~SessionWindow() { destroy(); }
  SessionWindow(const SessionWindow&) = delete;
  SessionWindow& operator=(const SessionWindow&) = delete;

  void destroy() {
    // Calling this twice does nothing the second time. grabCutInteractive destroys the window on
    // Confirm, and the destructor then skips the call.
    if (destroyed) return;
    destroyed = true;
    try {
      cv::destroyWindow(name);
    } catch (const cv::Exception&) {
      // Already gone with the window system.
    }
  }

  // Centres the window, frame included, in the options' screen area.
  void place(cv::Size shown, const GrabCutWindowOptions& options) const {
    const cv::Rect& area = options.screenArea;
    if (area.empty()) return;
    const int width = shown.width + options.frame.width, height = shown.height + options.frame.height;
    // Example: a 1920-wide area at x 0 and a 1000-wide picture with a 20-wide frame give x = 450.
    // A window wider than the area sticks to the area's left edge.
    cv::moveWindow(name, area.x + std::max(0, (area.width - width) / 2), area.y + std::max(0, (area.height - height) / 2));
  }

private:
  const std::string& name;
  bool destroyed = false;
};

// The result of work on a worker, HighGUI's events handled while it runs.
template <class Result>
Result awaitWithEvents(WorkerTask<Result>& task) {
  while (!task.finished()) cv::waitKey(kKeyPollMs);
  return task.take();
}

}  // namespace

bool ranOutOfMemory(const std::exception& error) {
  if (dynamic_cast<const std::bad_alloc*>(&error)) return true;
  const auto* library = dynamic_cast<const cv::Exception*>(&error);
  return library && library->code == cv::Error::StsNoMem;
}

std::mutex& grabCutLock() {
  // Never destroyed: an abandoned iteration may still hold it while the process exits.
  static std::mutex* const lock = new std::mutex;
  return *lock;
}

void GrabCutStep::run() {
  std::lock_guard<std::mutex> hold(grabCutLock());
  try {
    // Runs one iteration per call. The mode decides whether the models start from the rectangle or
    // the mask, or carry on (GC_EVAL).
    cv::grabCut(picture, mask, rectangle, backgroundModel, foregroundModel, 1, mode);
    // This is reached only when grabCut returns normally. The assertion path leaves segmented as
    // prepareIteration set it, which is false.
    segmented = true;
  } catch (const cv::Exception& e) {
    // Without a background or a foreground sample GrabCut's colour models fail an assertion.
    if (e.code != cv::Error::StsAssert) throw;
  }
}

void foregroundMask(const cv::Mat& mask, cv::Mat& out) {
  out.create(mask.size(), CV_8UC1);
  cv::bitwise_and(mask, cv::Scalar(1), out);
}

GCApplication::GCApplication()
    : display([](const std::string& name, const cv::Mat& result) { cv::imshow(name, result); }) {}

void GCApplication::attach(const cv::Mat& picture, const std::string& name) {
  // Empty inputs leave the session unattached, so later calls that need inputPicture return early.
  if (picture.empty() || name.empty()) return;
  inputPicture = &picture;
  windowName = &name;
  // shownPicture shares the picture's pixels until fitDisplay replaces it with a scaled copy.
  shownPicture = picture;
  mask.create(picture.size(), CV_8UC1);
  clearSegmentation();
}

void GCApplication::clearLabelLists() {
  bgdPxls.clear();
  fgdPxls.clear();
  prBgdPxls.clear();
  prFgdPxls.clear();
}

void GCApplication::clearSegmentation() {
  if (!mask.empty()) mask.setTo(cv::Scalar(cv::GC_BGD));
  clearLabelLists();
  segmented = false;
  rectangleStage = labelStage = probableLabelStage = LabelStage::Unset;
  helpShown = false;
  // Resets display to enabled; grabCutAuto turns it off again after attach.
  displayEnabled = true;
  iterations = 0;
}

void GCApplication::setRectInMask() {
  if (mask.empty()) cv::error(cv::Error::StsAssert, "!mask.empty()", "GCApplication::setRectInMask", __FILE__, __LINE__);
  mask.setTo(cv::Scalar(cv::GC_BGD));
  // Example: a rectangle (-10, 5, 710, 295) on a 640 x 480 picture becomes (0, 5, 640, 295).
  rectangle.x = std::max(0, rectangle.x);
  rectangle.y = std::max(0, rectangle.y);
  rectangle.width = std::min(rectangle.width, inputPicture->cols - rectangle.x);
  rectangle.height = std::min(rectangle.height, inputPicture->rows - rectangle.y);
  mask(rectangle).setTo(cv::Scalar(cv::GC_PR_FGD));
}

void GCApplication::addLabelPoint(int flags, cv::Point p, bool probable) {
  // With Ctrl and Shift together the point is recorded twice, and the foreground disc, painted
  // second, wins in the mask.
  if (flags & cv::EVENT_FLAG_CTRLKEY) {
    (probable ? prBgdPxls : bgdPxls).push_back(p);
    cv::circle(mask, p, kLabelRadius, cv::Scalar(probable ? cv::GC_PR_BGD : cv::GC_BGD), cv::FILLED, cv::LINE_8);
  }
  if (flags & cv::EVENT_FLAG_SHIFTKEY) {
    (probable ? prFgdPxls : fgdPxls).push_back(p);
    cv::circle(mask, p, kLabelRadius, cv::Scalar(probable ? cv::GC_PR_FGD : cv::GC_FGD), cv::FILLED, cv::LINE_8);
  }
}

cv::Rect GCApplication::spanTo(int x, int y) const {
  const int left = std::min(rectangle.x, x), top = std::min(rectangle.y, y);
  // Width and height are the coordinate differences, so corners in either order work. Example: (5,
  // 8) and cursor (2, 20) give (2, 8, 3, 12).
  return cv::Rect(left, top, std::max(rectangle.x, x) - left, std::max(rectangle.y, y) - top);
}

void GCApplication::requireEmptyLists() const {
  if (!(bgdPxls.empty() && fgdPxls.empty() && prBgdPxls.empty() && prFgdPxls.empty()))
    cv::error(cv::Error::StsAssert, "bgdPxls.empty() && fgdPxls.empty() && prBgdPxls.empty() && prFgdPxls.empty()",
              "GCApplication::mouseClick", __FILE__, __LINE__);
}

void GCApplication::mouseClick(int event, int x, int y, int flags) {
  // While a worker runs, takeIteration will replace the mask with the worker's copy, so any mouse
  // edit made now would be lost.
  if (iterationRunning()) return;
  if (event == cv::EVENT_LBUTTONDOWN || event == cv::EVENT_RBUTTONDOWN) notice.clear();
  const cv::Point p(x, y);
  switch (event) {
    case cv::EVENT_LBUTTONDOWN:
      // A plain press starts the rectangle only before one exists. After that, a left press counts
      // only with Ctrl or Shift and a finished rectangle.
      if (rectangleStage == LabelStage::Unset && !hasModifier(flags)) {
        rectangleStage = LabelStage::Drawing;
        rectangle = cv::Rect(x, y, 1, 1);
      } else if (hasModifier(flags) && rectangleStage == LabelStage::Done) {
        labelStage = LabelStage::Drawing;
      }
      break;
    case cv::EVENT_RBUTTONDOWN:
      if (hasModifier(flags) && rectangleStage == LabelStage::Done) probableLabelStage = LabelStage::Drawing;
      break;
    case cv::EVENT_LBUTTONUP:
      if (rectangleStage == LabelStage::Drawing) {
        rectangle = spanTo(x, y);
        rectangleStage = LabelStage::Done;
        setRectInMask();
        // Raises cv::Exception if any label list holds a point; grabCutMouseCallback swallows it.
        requireEmptyLists();
        if (displayEnabled) redraw();
      }
      if (labelStage == LabelStage::Drawing) {
        addLabelPoint(flags, p, false);
        labelStage = LabelStage::Done;
        if (displayEnabled) redraw();
      }
      break;
    case cv::EVENT_RBUTTONUP:
      if (probableLabelStage == LabelStage::Drawing) {
        addLabelPoint(flags, p, true);
        probableLabelStage = LabelStage::Done;
        redraw();
      }
      break;
    case cv::EVENT_MOUSEMOVE:
      if (rectangleStage == LabelStage::Drawing) {
        rectangle = spanTo(x, y);
        requireEmptyLists();
        redraw();
      } else if (labelStage == LabelStage::Drawing) {
        addLabelPoint(flags, p, false);
        redraw();
      } else if (probableLabelStage == LabelStage::Drawing) {
        addLabelPoint(flags, p, true);
        redraw();
      }
      break;
    default:
      break;
  }
}

int GCApplication::runIteration() {
  GrabCutStep step;
  if (!prepareIteration(step)) return iterations;
  step.run();
  takeIteration(step);
  return iterations;
}

bool GCApplication::prepareIteration(GrabCutStep& step) const {
  // An iteration is due once a rectangle is done or after a first segmentation.
  if (!inputPicture || (!segmented && rectangleStage != LabelStage::Done)) return false;
  // An abandoned iteration may outlive the caller's picture: it keeps a reference to the pixels,
  // or a copy of pixels the picture does not own.
  step.picture = inputPicture->u ? *inputPicture : inputPicture->clone();
  step.mask = mask.clone();
  step.backgroundModel = backgroundModel.clone();
  step.foregroundModel = foregroundModel.clone();
  step.rectangle = rectangle;
  // After a segmentation every iteration is GC_EVAL, so new labels reach GrabCut through the mask
  // while the models carry on. Before one, any finished label stroke selects mask initialisation
  // over the rectangle.
  if (segmented)
    step.mode = cv::GC_EVAL;
  else
    step.mode = (labelStage == LabelStage::Done || probableLabelStage == LabelStage::Done) ? cv::GC_INIT_WITH_MASK
                                                                                         : cv::GC_INIT_WITH_RECT;
  step.segmented = false;
  return true;
}

bool GCApplication::takeIteration(GrabCutStep& step) {
  if (!step.segmented) return false;
  // Assigns the reference-counted Mats, so the step's copies become the session's own without
  // another copy.
  mask = step.mask;
  backgroundModel = step.backgroundModel;
  foregroundModel = step.foregroundModel;
  segmented = true;
  ++iterations;
  // The labels are now part of the mask, so their drawn points are dropped.
  clearLabelLists();
  return true;
}

bool GCApplication::startIteration() {
  if (iterationRunning()) return false;
  notice.clear();
  try {
    GrabCutStep step;
    if (!prepareIteration(step)) return false;
    // The lambda holds its own copy of step, so an abandoned worker keeps its data alive without
    // touching the session.
    pendingIteration.start([step]() mutable {
      step.run();
      return step;
    });
  } catch (const std::exception& error) {
    notice = ranOutOfMemory(error) ? kOutOfMemoryNotice : kFailedNotice;
    redraw();
    return false;
  }
  // The clock is set only after a successful start.
  iterationStart = std::chrono::steady_clock::now();
  shownSecond = 0;
  redraw();
  return true;
}

int GCApplication::elapsedSeconds() const {
  // Truncated to whole seconds. pollIteration redraws only when this value changes, so with 30 ms
  // polls the clock ticks about once a second.
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - iterationStart).count());
}

void GCApplication::pollIteration() {
  if (!iterationRunning()) return;
  if (!pendingIteration.finished()) {
    const int second = elapsedSeconds();
    if (second != shownSecond) {
      shownSecond = second;
      redraw();
    }
    return;
  }
  try {
    GrabCutStep step = pendingIteration.take();
    // A step whose grabCut hit its sample assertion comes back unsegmented and changes nothing.
    if (!takeIteration(step)) notice = kNoSampleNotice;
  } catch (const std::exception& error) {
    notice = ranOutOfMemory(error) ? kOutOfMemoryNotice : kFailedNotice;
  }
  redraw();
}

void GCApplication::abandonIteration() { pendingIteration.abandon(); }

void GCApplication::fitDisplay(cv::Size room) {
  if (!inputPicture || room.width <= 0 || room.height <= 0) return;
  const cv::Size size = inputPicture->size();
  // The scale never exceeds 1. Example: a 4000 x 3000 picture in a 1000 x 1000 room scales by 0.25
  // to 1000 x 750.
  const double scale = std::min({1.0, static_cast<double>(room.width) / size.width,
                                 static_cast<double>(room.height) / size.height});
  if (scale >= 1) {
    shownPicture = *inputPicture;
    return;
  }
  // Clamped to the room and to at least one pixel, so rounding cannot overflow the room or reach
  // zero.
  const cv::Size shown(std::max(1, std::min(room.width, static_cast<int>(std::lround(size.width * scale)))),
                       std::max(1, std::min(room.height, static_cast<int>(std::lround(size.height * scale)))));
  // Area averaging: a picture scaled to a third keeps its thin lines as lighter ones.
  cv::resize(*inputPicture, shownPicture, shown, 0, 0, cv::INTER_AREA);
}

cv::Point GCApplication::pictureAt(int x, int y) const {
  if (!inputPicture || shownPicture.empty()) return {x, y};
  // Maps pixel centres. Example: shown column 10 of a 1000-wide result of a 4000-wide picture
  // gives floor(10.5 x 4000 / 1000) = 42.
  return {static_cast<int>(std::floor((x + 0.5) * inputPicture->cols / shownPicture.cols)),
          static_cast<int>(std::floor((y + 0.5) * inputPicture->rows / shownPicture.rows))};
}

cv::Point GCApplication::shownAt(cv::Point p) const {
  if (!inputPicture || shownPicture.empty()) return p;
  // The reverse mapping: picture column 42 gives floor(42.5 x 1000 / 4000) = 10.
  return {static_cast<int>(std::floor((p.x + 0.5) * shownPicture.cols / inputPicture->cols)),
          static_cast<int>(std::floor((p.y + 0.5) * shownPicture.rows / inputPicture->rows))};
}

cv::Mat GCApplication::composeResult() const {
  cv::Mat result;
  if (segmented) {
    cv::Mat foreground;
    foregroundMask(mask, foreground);
    // The mask is at picture size. Nearest-neighbour scaling keeps its values 0 and 1 when the
    // shown picture is smaller.
    if (foreground.size() != shownPicture.size())
      cv::resize(foreground, foreground, shownPicture.size(), 0, 0, cv::INTER_NEAREST);
    shownPicture.copyTo(result, foreground);
  } else {
    shownPicture.copyTo(result);
  }
  // Label points are stored in picture pixels; they are mapped to display pixels here and drawn at
  // a fixed radius.
  const auto drawLabels = [&](const std::vector<cv::Point>& points, const cv::Scalar& colour) {
    for (const cv::Point& p : points) cv::circle(result, shownAt(p), kLabelRadius, colour, cv::FILLED, cv::LINE_8);
  };
  drawLabels(bgdPxls, kBlue);
  drawLabels(fgdPxls, kRed);
  drawLabels(prBgdPxls, kLightBlue);
  drawLabels(prFgdPxls, kPink);
  if (rectangleStage != LabelStage::Unset)
    cv::rectangle(result, shownAt({rectangle.x, rectangle.y}),
                  shownAt({rectangle.x + rectangle.width, rectangle.y + rectangle.height}), kGreen, 2, cv::LINE_8);
  if (helpShown && result.cols >= 450 && result.rows >= 140) drawHelp(result);
  drawStatusLine(result);
  return result;
}

void GCApplication::drawStatusLine(cv::Mat& result) const {
  const std::string text = iterationRunning()
                               ? "Running GrabCut  " + clockText(elapsedSeconds()) + "    Esc - give up"
                               : notice;
  if (text.empty()) return;
  // On a result shorter than 26 rows the band covers the whole result.
  const int top = std::max(0, result.rows - kStatusLineHeight);
  cv::Mat line = result(cv::Rect(0, top, result.cols, result.rows - top));
  // Dark enough for white text over a bright photograph.
  line *= 0.35;
  cv::putText(result, text, cv::Point(8, result.rows - 8), cv::FONT_HERSHEY_SIMPLEX, 0.5, kWhite, 1, cv::LINE_AA);
}

void GCApplication::redraw() {
  if (!inputPicture || inputPicture->empty() || !windowName || windowName->empty()) return;
  display(*windowName, composeResult());
}

GCApplication::KeyOutcome GCApplication::keyPressed(int key) {
  if (iterationRunning()) {
    // Keys other than Escape are ignored while an iteration runs. After Escape the redraw shows
    // the session as it was, without the working line.
    if (key != kKeyEscape && key != -1) return KeyOutcome::Continue;
    abandonIteration();
    if (key == -1) return KeyOutcome::Cancel;
    redraw();
    return KeyOutcome::Continue;
  }
  // Every key clears the notice, including keys that are then ignored.
  notice.clear();
  switch (key) {
    case kKeyEnter:
      return KeyOutcome::Confirm;
    case kKeyEscape:
    case -1:
      return KeyOutcome::Cancel;
    case kKeyHelp:
      helpShown = !helpShown;
      redraw();
      break;
    case kKeyNext:
      startIteration();
      break;
    case kKeyRestart:
      std::cout << std::endl;
      clearSegmentation();
      redraw();
      break;
    default:
      break;
  }
  return KeyOutcome::Continue;
}

void GCApplication::foregroundEdges(cv::Mat& edges) const { edges = outlineOf(mask); }

void grabCutMouseCallback(int event, int x, int y, int flags, void* userData) {
  // Called from inside the window system's event handling, which must not see an exception. The
  // session's assertions cannot fail once a picture is attached.
  try {
    auto* session = static_cast<GCApplication*>(userData);
    // Converts display pixels to picture pixels before the session sees them.
    const cv::Point p = session->pictureAt(x, y);
    session->mouseClick(event, p.x, p.y, flags);
  } catch (const std::exception&) {
  }
}

int grabCutInteractive(const cv::Mat& picture, cv::Mat& edges, const GrabCutWindowOptions& options) {
  if (picture.empty()) return -1;
  // The session and the window keep references to name, and both are declared after it, so they
  // are destroyed first.
  const std::string name = grabCutWindowName;
  GCApplication session;
  SessionWindow window(name);
  cv::setMouseCallback(name, grabCutMouseCallback, &session);
  // Made modal while it is small and empty; the steps of a 12-megapixel session's start take
  // some tens of milliseconds each, and the window's events are handled in between.
  if (options.windowShown) options.windowShown(name);
  cv::pollKey();
  session.attach(picture, name);
  cv::pollKey();
  // The room left for the picture is the screen area minus the window frame.
  if (!options.screenArea.empty())
    session.fitDisplay({options.screenArea.width - options.frame.width, options.screenArea.height - options.frame.height});
  window.place(session.displaySize(), options);
  cv::pollKey();
  session.redraw();
  for (;;) {
    const int pressed = cv::waitKey(kKeyPollMs);
    // A redraw into a closed window would open it again.
    const bool closed = pressed == -1 && windowClosed(name);
    // Polled on every pass, so a finished iteration is taken and the clock redrawn even when no
    // key arrives.
    if (!closed) session.pollIteration();
    if (pressed == -1 && !closed) continue;
    // The low byte is read as signed, so Enter is 13 and Escape 27. A closed window is passed on
    // as -1, which keyPressed treats as cancel.
    const int key = closed ? -1 : static_cast<signed char>(pressed & 0xff);
    switch (session.keyPressed(key)) {
      case GCApplication::KeyOutcome::Confirm: {
        // A 12-megapixel outline takes about a tenth of a second. The window stays meanwhile:
        // without a window, waitKey handles no event. The worker takes a copy of the mask, which
        // the window's mouse events may still paint.
        WorkerTask<cv::Mat> outline;
        outline.start([mask = session.mask.clone()]() { return outlineOf(mask); });
        edges = awaitWithEvents(outline);
        window.destroy();
        return 0;
      }
      case GCApplication::KeyOutcome::Cancel:
        return -1;
      case GCApplication::KeyOutcome::Continue:
        break;
    }
  }
}

void grabCutAuto(const cv::Mat& picture, cv::Mat& edges) {
  if (picture.empty()) {
    edges.release();
    return;
  }
  // attach needs a non-empty name. No window shows it, because the two events played here redraw
  // only when displayEnabled is true, and the next line turns it off.
  const std::string name = "temp";
  GCApplication session;
  session.attach(picture, name);
  session.displayEnabled = false;
  const cv::Rect corners = grabCutAutoRectangle(picture.cols, picture.rows);
  // A plain press and release play the rectangle the way a drag would, so the session's own
  // rectangle and mask setup run.
  session.mouseClick(cv::EVENT_LBUTTONDOWN, corners.x, corners.y, 0);
  session.mouseClick(cv::EVENT_LBUTTONUP, corners.br().x, corners.br().y, 0);
  // A count of zero means GrabCut found no background or foreground sample, so no outline exists.
  if (session.runIteration() == 0) {
    edges.release();
    return;
  }
  session.foregroundEdges(edges);
}

cv::Rect grabCutAutoRectangle(int cols, int rows) {
  // 1 - 0.8 as double arithmetic gives it, so that 1000 columns start at 99.
  const double margin = 1.0 - 0.8;
  const int x0 = static_cast<int>(cols * margin * 0.5);
  const int y0 = static_cast<int>(rows * margin * 0.5);
  // Example: 1000 columns give x1 = 900, so with x0 = 99 the rectangle is 801 wide.
  const int x1 = static_cast<int>(cols * 1.8 * 0.5);
  const int y1 = static_cast<int>(rows * 1.8 * 0.5);
  return cv::Rect(cv::Point(x0, y0), cv::Point(x1, y1));
}
