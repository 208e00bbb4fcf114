#pragma once

#include <opencv2/core.hpp>

#include <functional>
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
  // One HighGUI mouse event (cv::EVENT_*) at picture pixel (x, y) with its cv::EVENT_FLAG_* flags.
  void mouseClick(int event, int x, int y, int flags);
  // One GrabCut iteration (none before a rectangle is done); returns the iteration count. When
  // GrabCut finds no background or no foreground sample the session is left as it was.
  int runIteration();
  // The picture with the segmentation, labels, rectangle and help drawn over it.
  cv::Mat composeResult() const;
  // Shows composeResult in the window; nothing without a picture or a window name.
  void redraw();

  // What a key of the session's window asks for.
  enum class KeyOutcome { Continue, Confirm, Cancel };
  // One key as the low byte of cv::waitKey's result, taken as signed (-1: the wait ended without a
  // key): 'h' toggles the help, 'n' runs an iteration, 'r' starts again (each redrawing), Enter
  // confirms, Escape and -1 cancel; other keys are ignored.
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
};

// HighGUI's mouse callback; userData is the session's GCApplication. Never throws.
void grabCutMouseCallback(int event, int x, int y, int flags, void* userData);

// The session window's title.
extern const char* const grabCutWindowName;

// Runs the interactive session in a HighGUI window on the calling (GUI) thread. The user drags a
// rectangle, marks labels, runs iterations with 'n', toggles the help with 'h', starts again with
// 'r', confirms with Enter or cancels with Escape. Returns 0 when confirmed, with edges = 255 on
// the Canny edges of the foreground mask (8-bit, the picture's size, top row first); -1 when
// cancelled, when the window was closed or without a picture, with edges untouched.
// windowShown, when given, is called with the window's title once the window shows the picture
// (a GUI uses it to make the window modal).
int grabCutInteractive(const cv::Mat& picture, cv::Mat& edges,
                       const std::function<void(const std::string&)>& windowShown = {});

// The rectangle grabCutAuto plays for a picture of cols x rows: its corners are the truncated
// cols x (1 - 0.8) / 2, rows x (1 - 0.8) / 2 and cols x 1.8 / 2, rows x 1.8 / 2.
cv::Rect grabCutAutoRectangle(int cols, int rows);

// One GrabCut iteration from the rectangle covering the middle 80 % of the picture in each
// direction, without a window; edges as above. Edges are empty when GrabCut finds no sample (a
// picture one pixel wide or high) or without a picture.
void grabCutAuto(const cv::Mat& picture, cv::Mat& edges);
