#include "gcapp.h"

#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <exception>
#include <iostream>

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
// is checked in between.
constexpr int kKeyPollMs = 30;

bool hasModifier(int flags) { return (flags & (cv::EVENT_FLAG_CTRLKEY | cv::EVENT_FLAG_SHIFTKEY)) != 0; }

void drawLabels(cv::Mat& image, const std::vector<cv::Point>& points, const cv::Scalar& colour) {
  for (const cv::Point& p : points) cv::circle(image, p, kLabelRadius, colour, cv::FILLED, cv::LINE_8);
}

// The help panel, darkened, with its five lines.
void drawHelp(cv::Mat& image) {
  cv::Mat panel = image(cv::Rect(20, 8, 410, 128));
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

bool windowClosed(const std::string& name) {
  try {
    return cv::getWindowProperty(name, cv::WND_PROP_VISIBLE) <= 0;
  } catch (const cv::Exception&) {
    return true;
  }
}

}  // namespace

void foregroundMask(const cv::Mat& mask, cv::Mat& out) {
  out.create(mask.size(), CV_8UC1);
  cv::bitwise_and(mask, cv::Scalar(1), out);
}

GCApplication::GCApplication()
    : display([](const std::string& name, const cv::Mat& result) { cv::imshow(name, result); }) {}

void GCApplication::attach(const cv::Mat& picture, const std::string& name) {
  if (picture.empty() || name.empty()) return;
  inputPicture = &picture;
  windowName = &name;
  mask.create(picture.size(), CV_8UC1);
  clearSegmentation();
}

void GCApplication::clearSegmentation() {
  if (!mask.empty()) mask.setTo(cv::Scalar(cv::GC_BGD));
  bgdPxls.clear();
  fgdPxls.clear();
  prBgdPxls.clear();
  prFgdPxls.clear();
  segmented = false;
  rectangleStage = labelStage = probableLabelStage = LabelStage::Unset;
  helpShown = false;
  displayEnabled = true;
  iterations = 0;
}

void GCApplication::setRectInMask() {
  if (mask.empty()) cv::error(cv::Error::StsAssert, "!mask.empty()", "GCApplication::setRectInMask", __FILE__, __LINE__);
  mask.setTo(cv::Scalar(cv::GC_BGD));
  rectangle.x = std::max(0, rectangle.x);
  rectangle.y = std::max(0, rectangle.y);
  rectangle.width = std::min(rectangle.width, inputPicture->cols - rectangle.x);
  rectangle.height = std::min(rectangle.height, inputPicture->rows - rectangle.y);
  mask(rectangle).setTo(cv::Scalar(cv::GC_PR_FGD));
}

void GCApplication::addLabelPoint(int flags, cv::Point p, bool probable) {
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
  return cv::Rect(left, top, std::max(rectangle.x, x) - left, std::max(rectangle.y, y) - top);
}

void GCApplication::requireEmptyLists() const {
  if (!(bgdPxls.empty() && fgdPxls.empty() && prBgdPxls.empty() && prFgdPxls.empty()))
    cv::error(cv::Error::StsAssert, "bgdPxls.empty() && fgdPxls.empty() && prBgdPxls.empty() && prFgdPxls.empty()",
              "GCApplication::mouseClick", __FILE__, __LINE__);
}

void GCApplication::mouseClick(int event, int x, int y, int flags) {
  const cv::Point p(x, y);
  switch (event) {
    case cv::EVENT_LBUTTONDOWN:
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
  int mode = cv::GC_EVAL;
  if (!segmented) {
    if (rectangleStage != LabelStage::Done) return iterations;
    mode = (labelStage == LabelStage::Done || probableLabelStage == LabelStage::Done) ? cv::GC_INIT_WITH_MASK
                                                                                    : cv::GC_INIT_WITH_RECT;
  }
  // GrabCut creates the models before it finds that a class has no sample (the mask it rewrites
  // from the rectangle is the one setRectInMask made).
  const cv::Mat backgroundBefore = backgroundModel.clone();
  const cv::Mat foregroundBefore = foregroundModel.clone();
  try {
    cv::grabCut(*inputPicture, mask, rectangle, backgroundModel, foregroundModel, 1, mode);
  } catch (const cv::Exception&) {
    backgroundModel = backgroundBefore;
    foregroundModel = foregroundBefore;
    return iterations;
  }
  segmented = true;
  ++iterations;
  bgdPxls.clear();
  fgdPxls.clear();
  prBgdPxls.clear();
  prFgdPxls.clear();
  return iterations;
}

cv::Mat GCApplication::composeResult() const {
  cv::Mat result;
  if (segmented) {
    cv::Mat foreground;
    foregroundMask(mask, foreground);
    inputPicture->copyTo(result, foreground);
  } else {
    inputPicture->copyTo(result);
  }
  drawLabels(result, bgdPxls, kBlue);
  drawLabels(result, fgdPxls, kRed);
  drawLabels(result, prBgdPxls, kLightBlue);
  drawLabels(result, prFgdPxls, kPink);
  if (rectangleStage != LabelStage::Unset)
    cv::rectangle(result, cv::Point(rectangle.x, rectangle.y),
                  cv::Point(rectangle.x + rectangle.width, rectangle.y + rectangle.height), kGreen, 2, cv::LINE_8);
  if (helpShown && result.cols >= 450 && result.rows >= 140) drawHelp(result);
  return result;
}

void GCApplication::redraw() {
  if (!inputPicture || inputPicture->empty() || !windowName || windowName->empty()) return;
  display(*windowName, composeResult());
}

GCApplication::KeyOutcome GCApplication::keyPressed(int key) {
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
    case kKeyNext: {
      const int before = iterations;
      if (runIteration() > before) redraw();
      break;
    }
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

void GCApplication::foregroundEdges(cv::Mat& edges) const {
  cv::Mat foreground;
  foregroundMask(mask, foreground);
  foreground *= 255;
  cv::Canny(foreground, edges, 15, 45, 3, false);
}

void grabCutMouseCallback(int event, int x, int y, int flags, void* userData) {
  // Called from inside the window system's event handling, which must not see an exception. The
  // session's assertions cannot fail once a picture is attached.
  try {
    static_cast<GCApplication*>(userData)->mouseClick(event, x, y, flags);
  } catch (const std::exception&) {
  }
}

int grabCutInteractive(const cv::Mat& picture, cv::Mat& edges,
                       const std::function<void(const std::string&)>& windowShown) {
  if (picture.empty()) return -1;
  const std::string name = grabCutWindowName;
  GCApplication session;
  // Without the expanded tool bar: its zoom and panning would move the picture under the mouse.
  cv::namedWindow(name, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
  cv::setMouseCallback(name, grabCutMouseCallback, &session);
  session.attach(picture, name);
  session.redraw();
  if (windowShown) windowShown(name);
  for (;;) {
    const int pressed = cv::waitKey(kKeyPollMs);
    if (pressed == -1 && !windowClosed(name)) continue;
    const int key = pressed == -1 ? -1 : static_cast<signed char>(pressed & 0xff);
    switch (session.keyPressed(key)) {
      case GCApplication::KeyOutcome::Confirm:
        cv::destroyWindow(name);
        session.foregroundEdges(edges);
        return 0;
      case GCApplication::KeyOutcome::Cancel:
        cv::destroyWindow(name);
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
  const std::string name = "temp";
  GCApplication session;
  session.attach(picture, name);
  session.displayEnabled = false;
  const cv::Rect corners = grabCutAutoRectangle(picture.cols, picture.rows);
  session.mouseClick(cv::EVENT_LBUTTONDOWN, corners.x, corners.y, 0);
  session.mouseClick(cv::EVENT_LBUTTONUP, corners.br().x, corners.br().y, 0);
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
  const int x1 = static_cast<int>(cols * 1.8 * 0.5);
  const int y1 = static_cast<int>(rows * 1.8 * 0.5);
  return cv::Rect(cv::Point(x0, y0), cv::Point(x1, y1));
}
