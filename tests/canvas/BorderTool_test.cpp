#include "BorderTool.h"

#include "QGLWindow.h"
#include "ToolTestCanvas.h"
#include "orvane.h"

#include <QTest>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

// Pictures are 640 x 480 in an 800 x 600 canvas: picture pixel (x, y), y counted from the bottom
// row, is drawn at widget position (x + 80, 539 - y).
constexpr int kCols = 640, kRows = 480;

QPoint widgetOf(cv::Point pixel) { return {pixel.x + 80, 539 - pixel.y}; }

// What the tool should have left: the image it started from with these segments drawn on it.
cv::Mat withSegments(const cv::Mat& start, const std::vector<std::pair<cv::Point, cv::Point>>& segments) {
  cv::Mat expected = start.clone();
  for (const auto& s : segments) cv::line(expected, s.first, s.second, 255, 1, cv::LINE_8);
  return expected;
}

int differingPixels(const cv::Mat& a, const cv::Mat& b) { return cv::countNonZero(a != b); }

// The light bands of the test canvas's picture run from picture row 48 to 431 counted from the
// bottom; band k's left edge is at column 64 + 120 k.
class BorderToolTest : public ::testing::Test {
protected:
  void SetUp() override {
    view = std::make_unique<ToolTestCanvas>();
    canvas = view->canvas.get();
    canvas->setToolMode(ToolBorderEditing);
    tool = dynamic_cast<BorderTool*>(canvas->currentTool);
    ASSERT_NE(tool, nullptr);
    ASSERT_EQ(canvas->borderEditImage.size(), cv::Size(kCols, kRows));
    view->paint();
  }

  QWindow* window() { return view->window(); }
  void move(cv::Point pixel) { QTest::mouseMove(window(), widgetOf(pixel)); }
  void press(cv::Point pixel, Qt::MouseButton button) { QTest::mousePress(window(), button, {}, widgetOf(pixel)); }
  void release(cv::Point pixel, Qt::MouseButton button) { QTest::mouseRelease(window(), button, {}, widgetOf(pixel)); }
  void click(cv::Point pixel, Qt::MouseButton button = Qt::LeftButton) {
    move(pixel);
    QTest::mouseClick(window(), button, {}, widgetOf(pixel));
  }
  void key(Qt::Key k) {
    canvas->setFocus();
    QTest::keyClick(canvas, k);
  }

  // An empty edited image, shown.
  void clearImage() {
    canvas->borderEditImage.setTo(0);
    canvas->composeBorderPicture();
  }

  std::unique_ptr<ToolTestCanvas> view;
  QGLWindow* canvas = nullptr;
  BorderTool* tool = nullptr;
};

TEST_F(BorderToolTest, ThePenKeepsTheSegmentsFixedByClicksAndDropsTheOneFollowingThePointer) {
  const cv::Point A(20, 30), B(200, 60), C(260, 300), D(400, 100), E(500, 420);
  struct Step {
    enum { Click, Move, RightClick } what;
    cv::Point at;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::pair<cv::Point, cv::Point>> kept;
  };
  const Case cases[] = {
      {"A, B, move to C, right click", {{Step::Click, A}, {Step::Click, B}, {Step::Move, C}, {Step::RightClick, C}}, {{A, B}}},
      {"A, move to B, right click", {{Step::Click, A}, {Step::Move, B}, {Step::RightClick, B}}, {}},
      {"A, B, C, move to D, right click",
       {{Step::Click, A}, {Step::Click, B}, {Step::Click, C}, {Step::Move, D}, {Step::RightClick, D}},
       {{A, B}, {B, C}}},
      {"two chains",
       {{Step::Click, A}, {Step::Click, B}, {Step::RightClick, B}, {Step::Click, D}, {Step::Click, E}, {Step::Move, C},
        {Step::RightClick, C}},
       {{A, B}, {D, E}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const cv::Mat start = canvas->borderEditImage.clone();
    for (const Step& s : k.steps) {
      if (s.what == Step::Click) click(s.at);
      if (s.what == Step::Move) move(s.at);
      if (s.what == Step::RightClick) click(s.at, Qt::RightButton);
    }
    EXPECT_EQ(tool->penState, BorderTool::PenIdle);
    EXPECT_EQ(differingPixels(canvas->borderEditImage, withSegments(start, k.kept)), 0);
  }
}

// The segment following the pointer is no edit: choosing the eraser or confirming the border ends
// the line without it, and what the eraser does is kept when the pen comes back.
TEST_F(BorderToolTest, TheEraserAndTheConfirmationEndAnOpenLineWithoutItsFollowingSegment) {
  const cv::Point A(40, 100), B(300, 100), C(300, 300);
  for (const bool confirm : {false, true}) {
    SCOPED_TRACE(confirm ? "confirmed" : "eraser chosen");
    canvas->penBorder(true);
    clearImage();
    click(A);
    click(B);
    move(C);
    cv::Mat expected = withSegments(canvas->borderEditImage.clone().setTo(0), {{A, B}});
    if (confirm) {
      canvas->confirmBorder();
      EXPECT_EQ(differingPixels(canvas->core->getLabelMap() > 0, expected), 0);
    } else {
      canvas->eraseBorder(true);
      press({170, 100}, Qt::LeftButton);
      release({170, 100}, Qt::LeftButton);
      cv::circle(expected, {170, 100}, tool->eraserRadius, 0, cv::FILLED, cv::LINE_8);
      canvas->penBorder(true);
      move({500, 400});
    }
    EXPECT_EQ(tool->penState, BorderTool::PenIdle);
    EXPECT_EQ(differingPixels(canvas->borderEditImage, expected), 0);
  }
}

// While a segment follows the pointer, the view shows it in white over the darkened picture.
TEST_F(BorderToolTest, TheOpenSegmentIsShownOverTheDarkenedPicture) {
  clearImage();
  const cv::Point A(20, 30), B(20, 200);
  click(A);
  move(B);
  const cv::Mat& shown = canvas->displayedPicture;
  ASSERT_EQ(shown.size(), cv::Size(kCols, kRows));
  EXPECT_EQ(shown.at<cv::Vec3b>(cv::Point(20, 100)), cv::Vec3b(255, 255, 255));
  // The picture is dark (30) there: a fifth of it.
  EXPECT_EQ(shown.at<cv::Vec3b>(cv::Point(30, 100)), cv::Vec3b(6, 6, 6));
  click(B, Qt::RightButton);
  EXPECT_EQ(canvas->displayedPicture.at<cv::Vec3b>(cv::Point(20, 100)), cv::Vec3b(6, 6, 6));
}

// Edits compose again only what they changed; the view must still be the whole composition of the
// darkened picture and the edited image.
TEST_F(BorderToolTest, EveryEditLeavesTheViewAsAWholeCompositionWouldShowIt) {
  const auto expectWholeComposition = [this](const char* after) {
    SCOPED_TRACE(after);
    const cv::Mat shown = canvas->displayedPicture.clone();
    canvas->composeBorderPicture();
    ASSERT_EQ(shown.size(), canvas->displayedPicture.size());
    cv::Mat difference;
    cv::absdiff(shown, canvas->displayedPicture, difference);
    EXPECT_EQ(cv::countNonZero(difference.reshape(1)), 0);
  };
  click({20, 30});
  move({300, 200});
  move({100, 400});
  expectWholeComposition("a segment following the pointer");
  click({100, 400});
  move({500, 100});
  click({500, 100}, Qt::RightButton);
  expectWholeComposition("a dropped segment");
  press({58, 240}, Qt::RightButton);
  QTest::mouseMove(window(), widgetOf({300, 200}));
  release({300, 200}, Qt::RightButton);
  expectWholeComposition("the snapping pen");
  // The disc's right and top extremes reach band 0's left edge (column 63 or 64, whichever Canny
  // marked) and its top edge (row 431 or 432).
  canvas->eraseBorder(true);
  press({52, 240}, Qt::LeftButton);
  QTest::mouseMove(window(), widgetOf({51, 240}));
  QTest::mouseMove(window(), widgetOf({90, 420}));
  QTest::mouseMove(window(), widgetOf({90, 419}));
  release({90, 419}, Qt::LeftButton);
  expectWholeComposition("the eraser");
  canvas->viewPicNormal(true);
  QTest::mousePress(window(), Qt::LeftButton, {}, widgetOf({200, 200}));
  QTest::mouseRelease(window(), Qt::LeftButton, {}, widgetOf({200, 200}));
  expectWholeComposition("an edit while another view was shown");
}

// A right drag copies whole curves of the picture, those nearest to the pointer's positions, even
// far from where the pointer went; the right release stops it.
TEST_F(BorderToolTest, TheSnappingPenCopiesTheWholeNearestCurves) {
  clearImage();
  // Left of band 0's left edge (column 64), in the dark, at mid height.
  press({58, 240}, Qt::RightButton);
  EXPECT_EQ(tool->penState, BorderTool::PenSnapping);
  QTest::mouseMove(window(), widgetOf({59, 236}));
  QTest::mouseMove(window(), widgetOf({60, 232}));
  release({60, 232}, Qt::RightButton);
  EXPECT_EQ(tool->penState, BorderTool::PenIdle);
  const cv::Mat edited = canvas->borderEditImage.clone();
  // The edge runs along the band's whole height, far beyond the pointer's rows.
  int rowsWithEdge = 0;
  for (int row = 60; row < 420; ++row)
    if (cv::countNonZero(edited(cv::Rect(61, row, 6, 1))) > 0) ++rowsWithEdge;
  EXPECT_EQ(rowsWithEdge, 360);
  // Band 1 (column 184) is nearer to no position of the drag.
  EXPECT_EQ(cv::countNonZero(edited.colRange(150, kCols)), 0);
  // Every copied pixel is an edge of the picture at the snapping thresholds 20 and 60 on the
  // blurred grey picture, bottom row first.
  cv::Mat grey;
  cv::cvtColor(canvas->core->getPicture(), grey, cv::COLOR_BGR2GRAY);
  cv::flip(grey, grey, 0);
  cv::blur(grey, grey, cv::Size(3, 3));
  cv::Mat edges;
  cv::Canny(grey, edges, 20, 60, 3, false);
  EXPECT_EQ(cv::countNonZero(edited & ~edges), 0);

  // After the release a move copies nothing.
  QTest::mouseMove(window(), widgetOf({180, 240}));
  EXPECT_EQ(differingPixels(canvas->borderEditImage, edited), 0);
}

TEST_F(BorderToolTest, TheBracketKeysSizeTheEraserWithinItsLimitsInTheEraserOnly) {
  struct Case {
    int subMode;
    int start;
    Qt::Key key;
    int presses;
    int expected;
  };
  const Case cases[] = {{1, 12, Qt::Key_BracketRight, 7, 40}, {1, 100, Qt::Key_BracketRight, 1, 100},
                        {1, 98, Qt::Key_BracketRight, 1, 100}, {1, 4, Qt::Key_BracketLeft, 1, 4},
                        {1, 6, Qt::Key_BracketLeft, 1, 4},     {1, 40, Qt::Key_BracketLeft, 2, 32},
                        {1, 12, Qt::Key_A, 1, 12},             {0, 12, Qt::Key_BracketRight, 1, 12},
                        {0, 12, Qt::Key_BracketLeft, 1, 12}};
  EXPECT_EQ(tool->eraserRadius, 12);
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "sub-mode " << k.subMode << " from " << k.start << " key " << k.key);
    if (k.subMode == 1)
      canvas->eraseBorder(true);
    else
      canvas->penBorder(true);
    tool->eraserRadius = k.start;
    for (int i = 0; i < k.presses; ++i) key(k.key);
    EXPECT_EQ(tool->eraserRadius, k.expected);
  }
}

// The circle follows the pointer with or without a button; only the left button erases, a disc of
// the eraser's radius about the pixel under the pointer.
TEST_F(BorderToolTest, TheEraserErasesADiscOnlyWhileTheLeftButtonIsHeld) {
  canvas->eraseBorder(true);
  canvas->borderEditImage.setTo(255);
  const cv::Point at(320, 239);
  move(at);
  EXPECT_EQ(cv::countNonZero(canvas->borderEditImage), kCols * kRows);
  const QPoint pointer = widgetOf(at);
  EXPECT_EQ(tool->eraserCursor, cv::Point(pointer.x(), 599 - pointer.y()));
  const QImage frame = view->grab();
  const auto grey = [&frame](QPoint p) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (frame.pixelColor(p + QPoint(dx, dy)) == QColor(204, 204, 204)) return true;
    return false;
  };
  EXPECT_TRUE(grey(pointer + QPoint(12, 0)));
  EXPECT_TRUE(grey(pointer + QPoint(0, -12)));
  EXPECT_FALSE(grey(pointer + QPoint(20, 0)));

  press(at, Qt::LeftButton);
  cv::Mat expected(kRows, kCols, CV_8UC1, cv::Scalar(255));
  cv::circle(expected, at, 12, 0, cv::FILLED, cv::LINE_8);
  EXPECT_EQ(differingPixels(canvas->borderEditImage, expected), 0);
  const cv::Point next(340, 239);
  move(next);
  cv::circle(expected, next, 12, 0, cv::FILLED, cv::LINE_8);
  EXPECT_EQ(differingPixels(canvas->borderEditImage, expected), 0);
  release(next, Qt::LeftButton);
  move({400, 100});
  EXPECT_EQ(differingPixels(canvas->borderEditImage, expected), 0);
}

// Leaving border editing always shows the edge picture; only with automatic confirmation does the
// core take the edited image as its border.
TEST_F(BorderToolTest, LeavingBorderEditingCommitsTheBorderOnlyWithAutomaticConfirmation) {
  for (const bool autoConfirm : {false, true}) {
    SCOPED_TRACE(autoConfirm);
    canvas->settings.autoConfirmBorder = autoConfirm;
    canvas->setToolMode(ToolBorderEditing);
    tool = dynamic_cast<BorderTool*>(canvas->currentTool);
    clearImage();
    click({30, 40});
    click({30, 400});
    click({30, 400}, Qt::RightButton);
    const cv::Mat edited = canvas->borderEditImage.clone();
    const cv::Mat labelsBefore = canvas->core->getLabelMap().clone();
    canvas->setToolMode(ToolManipulating);
    const cv::Mat labels = canvas->core->getLabelMap();
    if (autoConfirm)
      EXPECT_EQ(differingPixels(labels > 0, edited), 0);
    else
      EXPECT_EQ(differingPixels(labels, labelsBefore), 0);
    EXPECT_EQ(differingPixels(canvas->displayedPicture, labels > 0), 0);
  }
}

// Pictures with a step of 20 or 30 grey levels: after the 3 x 3 blur their Sobel response is about
// 52 or 80, so that they are curves exactly when the upper threshold (three times the setting) lies
// below it.
TEST(BorderToolCurves, TheSnappingCurvesComeFromCannyAtTheThresholdAndThreeTimesIt) {
  struct Case {
    int step;
    double threshold;
    bool curves;
  };
  const Case cases[] = {{30, 20, true}, {30, 40, false}, {20, 20, false}, {20, 12, true}};
  ToolTestCanvas view;
  QGLWindow* canvas = view.canvas.get();
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "step " << k.step << " threshold " << k.threshold);
    cv::Mat picture(kRows, kCols, CV_8UC3, cv::Scalar::all(100));
    picture.colRange(300, kCols).setTo(cv::Scalar::all(100 + k.step));
    const std::string path = view.directory.filePath("step.png").toStdString();
    ASSERT_TRUE(cv::imwrite(path, picture));
    canvas->setToolMode(ToolModeling);
    canvas->loadImage(path);
    canvas->settings.snapPenThreshold = k.threshold;
    canvas->setToolMode(ToolBorderEditing);
    auto* tool = dynamic_cast<BorderTool*>(canvas->currentTool);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(!tool->snapPolylines.empty(), k.curves);
    EXPECT_EQ(cv::countNonZero(tool->snapLabels) > 0, k.curves);
  }
}

// The edited image runs bottom row first: an edge 100 rows below the picture's top is row 379 of it.
TEST(BorderToolCurves, TheCurvesLieInTheRowsOfTheEditedImage) {
  ToolTestCanvas view;
  QGLWindow* canvas = view.canvas.get();
  cv::Mat picture(kRows, kCols, CV_8UC3, cv::Scalar::all(60));
  picture.rowRange(100, kRows).setTo(cv::Scalar::all(160));
  const std::string path = view.directory.filePath("horizon.png").toStdString();
  ASSERT_TRUE(cv::imwrite(path, picture));
  canvas->loadImage(path);
  canvas->setToolMode(ToolBorderEditing);
  canvas->borderEditImage.setTo(0);
  QWindow* window = view.window();
  QTest::mouseMove(window, widgetOf({320, 372}));
  QTest::mousePress(window, Qt::RightButton, {}, widgetOf({320, 372}));
  QTest::mouseRelease(window, Qt::RightButton, {}, widgetOf({320, 372}));
  const cv::Mat& edited = canvas->borderEditImage;
  EXPECT_GT(cv::countNonZero(edited.rowRange(377, 383)), 500);
  EXPECT_EQ(cv::countNonZero(edited) - cv::countNonZero(edited.rowRange(377, 383)), 0);
}

// A failed load leaves no picture: the tool holds no curves and the pen, the snapping pen and the
// eraser have nothing to work on.
TEST(BorderToolWithoutPicture, HoldsNoCurvesAndEditsNothing) {
  ToolTestCanvas view;
  QGLWindow* canvas = view.canvas.get();
  // The core without a picture, as before the first one is opened.
  canvas->core->resetScene(false);
  ASSERT_TRUE(canvas->core->getPicture().empty());
  canvas->setToolMode(ToolBorderEditing);
  auto* tool = dynamic_cast<BorderTool*>(canvas->currentTool);
  ASSERT_NE(tool, nullptr);
  EXPECT_TRUE(tool->snapPolylines.empty());
  EXPECT_TRUE(tool->snapLabels.empty());
  QWindow* window = view.window();
  QTest::mouseClick(window, Qt::LeftButton, {}, {300, 300});
  QTest::mouseMove(window, {350, 320});
  QTest::mouseClick(window, Qt::RightButton, {}, {350, 320});
  QTest::mousePress(window, Qt::RightButton, {}, {200, 200});
  QTest::mouseMove(window, {220, 210});
  QTest::mouseRelease(window, Qt::RightButton, {}, {220, 210});
  canvas->eraseBorder(true);
  QTest::mousePress(window, Qt::LeftButton, {}, {300, 300});
  QTest::mouseMove(window, {310, 300});
  QTest::mouseRelease(window, Qt::LeftButton, {}, {310, 300});
  EXPECT_TRUE(canvas->borderEditImage.empty());
  canvas->setToolMode(ToolModeling);
}

}  // namespace
