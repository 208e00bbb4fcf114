#pragma once

#include "WorkerTask.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// A GrabCut segmentation of a picture whose foreground boundary becomes an edge image.
// Pictures are 8-bit BGR, top row first; points are cv::Point (x = column, y = row from the top).
// The mask holds one OpenCV GrabCut class per pixel: GC_BGD 0, GC_FGD 1, GC_PR_BGD 2, GC_PR_FGD 3.

// Progress of a rectangle or of a label stroke.
enum class LabelStage : unsigned char { Unset = 0, Drawing = 1, Done = 2 };

// out = mask AND 1 (8-bit, one channel, the mask's size): 1 for GC_FGD and GC_PR_FGD, 0 for the
// two background classes. out is reallocated only when its size or type differ.
void foregroundMask(const cv::Mat& mask, cv::Mat& out);

// Held by every GrabCut iteration of this file while cv::grabCut runs: one runs at a time in the
// process, so that iterations abandoned to their workers (a 12-megapixel one needs gigabytes) do
// not pile up; a later one waits for them.
std::mutex& grabCutLock();

// Whether an error of GrabCut's work is a lack of memory: std::bad_alloc, or the image library's
// own error for it.
bool ranOutOfMemory(const std::exception& error);

// What one GrabCut iteration reads and writes, taken out of a session, so that the iteration can
// run on another thread while the session stays as it was.
struct GrabCutStep {
  cv::Mat picture;  // the session's picture, only read
  cv::Mat mask;     // copies of the session's, rewritten by the iteration
  cv::Mat backgroundModel;
  cv::Mat foregroundModel;
  cv::Rect rectangle;
  int mode = cv::GC_EVAL;
  // Set by run when GrabCut found a background and a foreground sample and segmented.
  bool segmented = false;

  // One cv::grabCut iteration, under grabCutLock. GrabCut's assertion that it found no background
  // or no foreground sample leaves segmented false; its other errors (memory among them) are
  // thrown.
  void run();
};

// The state of one GrabCut session, driven by HighGUI's mouse events and keys or played by
// grabCutAuto. A value object that lives for one call of either entry point.
class GCApplication {
public:
  // Shows a result picture in the named window; cv::imshow unless replaced (tests capture it).
  using Display = std::function<void(const std::string& windowName, const cv::Mat& result)>;

  GCApplication();

  // Stores the picture and the window name (neither owned) and starts a clean segmentation, when
  // both are non-empty; otherwise nothing.
  void attach(const cv::Mat& picture, const std::string& name);
  // Mask all GC_BGD, lists empty, stages Unset, help hidden, display enabled, no iteration.
  void clearSegmentation();
  // Mask GC_BGD outside the rectangle clamped to the picture, GC_PR_FGD inside it. Raises
  // cv::Exception (-215) without a mask.
  void setRectInMask();
  // Records p as a background label with Ctrl, then as a foreground label with Shift (definite or
  // probable), painting a disc of radius 2 of its class into the mask.
  void addLabelPoint(int flags, cv::Point p, bool probable);
  // One HighGUI mouse event (cv::EVENT_*) at picture pixel (x, y) with its cv::EVENT_FLAG_* flags;
  // none is taken while an iteration runs.
  void mouseClick(int event, int x, int y, int flags);
  // One GrabCut iteration (none before a rectangle is done) on the calling thread; returns the
  // iteration count. When GrabCut finds no background or no foreground sample the session is left
  // as it was.
  int runIteration();
  // The steps of an iteration: what it reads, into step (false when none is due: no rectangle
  // done and no segmentation yet); then, once step has run, its result taken into the session,
  // which is left as it was when GrabCut found no sample (false then).
  bool prepareIteration(GrabCutStep& step) const;
  bool takeIteration(GrabCutStep& step);

  // The iteration of the key 'n' runs on a worker thread while the window keeps answering: the
  // window shows the session as it was with a working line and the elapsed time, and the session
  // takes no mouse event and no key but Escape, which gives the iteration up.
  // Starts it (false when none is due, or when one is running) and redraws.
  bool startIteration();
  bool iterationRunning() const { return pendingIteration.running(); }
  // While an iteration runs: takes its result once it is done and redraws; until then redraws
  // when the elapsed second changes. A failure is shown as a notice, the session as it was.
  void pollIteration();
  // Drops the running iteration's result: the session stays as it was before it.
  void abandonIteration();

  // Shows the picture scaled down to fit room (display pixels) where it is larger; mouse
  // positions are then mapped back to picture pixels. Attach first.
  void fitDisplay(cv::Size room);
  // The size of the shown result: the picture's, or the fitted one.
  cv::Size displaySize() const { return shownPicture.size(); }
  // The picture pixel under pixel (x, y) of the shown result: its centre scaled, rounded down.
  // Positions outside the result (a drag beyond the window) map outside the picture.
  cv::Point pictureAt(int x, int y) const;
  // The pixel of the shown result under picture point p.
  cv::Point shownAt(cv::Point p) const;

  // The picture (at the shown size) with the segmentation, labels, rectangle, help and the
  // working line or notice drawn over it. Labels and lines keep their size in display pixels.
  cv::Mat composeResult() const;
  // Shows composeResult in the window; nothing without a picture or a window name.
  void redraw();

  // What a key of the session's window asks for.
  enum class KeyOutcome { Continue, Confirm, Cancel };
  // One key as the low byte of cv::waitKey's result, taken as signed (-1: the wait ended without a
  // key): 'h' toggles the help, 'n' starts an iteration, 'r' starts again (each redrawing), Enter
  // confirms, Escape and -1 cancel; other keys are ignored. While an iteration runs, Escape gives
  // it up, -1 gives it up and cancels, and other keys are ignored.
  KeyOutcome keyPressed(int key);
  // 255 on the Canny edges (thresholds 15 and 45, L1 gradient) of the foreground mask times 255.
  void foregroundEdges(cv::Mat& edges) const;

  bool helpShown = false;
  bool displayEnabled = false;  // redraw after left-button releases
  const std::string* windowName = nullptr;
  const cv::Mat* inputPicture = nullptr;
  cv::Mat mask;
  cv::Mat backgroundModel;
  cv::Mat foregroundModel;
  LabelStage rectangleStage = LabelStage::Unset;
  LabelStage labelStage = LabelStage::Unset;          // left button with Ctrl or Shift
  LabelStage probableLabelStage = LabelStage::Unset;  // right button with Ctrl or Shift
  bool segmented = false;
  cv::Rect rectangle;
  std::vector<cv::Point> fgdPxls;
  std::vector<cv::Point> bgdPxls;
  std::vector<cv::Point> prFgdPxls;
  std::vector<cv::Point> prBgdPxls;
  int iterations = 0;
  Display display;

private:
  // The rectangle whose corners are the rectangle's (x, y) and (x, y) of the cursor.
  cv::Rect spanTo(int x, int y) const;
  void requireEmptyLists() const;
  void clearLabelLists();
  // The working line while an iteration runs, else the notice, at the foot of the result.
  void drawStatusLine(cv::Mat& result) const;
  int elapsedSeconds() const;

  cv::Mat shownPicture;  // the picture, or its copy scaled by fitDisplay
  WorkerTask<GrabCutStep> pendingIteration;
  std::chrono::steady_clock::time_point iterationStart;
  int shownSecond = 0;
  std::string notice;  // why the last iteration changed nothing; cleared by the next key or click
};

// HighGUI's mouse callback; userData is the session's GCApplication, x and y a position in the
// shown result, handed on as the picture pixel under it. Never throws.
void grabCutMouseCallback(int event, int x, int y, int flags, void* userData);

// The session window's title.
extern const char* const grabCutWindowName;

// Where the session's window goes and who hears that it is shown.
struct GrabCutWindowOptions {
  // The screen area (screen pixels) the window, frame included, must fit in: the picture is shown
  // scaled down where it is larger, and the window is centred in it. Empty: the picture is shown
  // at its own size where HighGUI puts the window.
  cv::Rect screenArea;
  // The width and height the window manager's frame adds to a window.
  cv::Size frame;
  // Called with the window's title once the window is open, before it shows the picture (a GUI
  // makes it modal).
  std::function<void(const std::string&)> windowShown;
};

// Runs the interactive session in a HighGUI window whose key loop runs on the calling (GUI)
// thread, the iterations on workers. The user drags a rectangle, marks labels, runs iterations
// with 'n', toggles the help with 'h', starts again with 'r', confirms with Enter or cancels with
// Escape. Returns 0 when confirmed, with edges = 255 on the Canny edges of the foreground mask
// (8-bit, the picture's size, top row first); -1 when cancelled, when the window was closed or
// without a picture, with edges untouched.
int grabCutInteractive(const cv::Mat& picture, cv::Mat& edges, const GrabCutWindowOptions& options = {});

// The rectangle grabCutAuto plays for a picture of cols x rows: its corners are the truncated
// cols x (1 - 0.8) / 2, rows x (1 - 0.8) / 2 and cols x 1.8 / 2, rows x 1.8 / 2.
cv::Rect grabCutAutoRectangle(int cols, int rows);

// One GrabCut iteration from the rectangle covering the middle 80 % of the picture in each
// direction, without a window, on the calling thread; edges as above. Edges are empty when GrabCut
// finds no sample (a picture one pixel wide or high) or without a picture; the library's other
// errors (memory among them) are thrown.
void grabCutAuto(const cv::Mat& picture, cv::Mat& edges);
