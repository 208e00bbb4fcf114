#include "gcapp.h"

#include "HeldGrabCut.h"
#include "WorkersBackTo.h"

#include <gtest/gtest.h>
#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kCtrl = cv::EVENT_FLAG_CTRLKEY;
constexpr int kShift = cv::EVENT_FLAG_SHIFTKEY;
constexpr int kMove = cv::EVENT_MOUSEMOVE;
constexpr int kLeftDown = cv::EVENT_LBUTTONDOWN;
constexpr int kLeftUp = cv::EVENT_LBUTTONUP;
constexpr int kRightDown = cv::EVENT_RBUTTONDOWN;
constexpr int kRightUp = cv::EVENT_RBUTTONUP;

// A grey picture with a light square in the middle: GrabCut separates the two easily.
cv::Mat squarePicture(int cols = 640, int rows = 480) {
  cv::Mat picture(rows, cols, CV_8UC3, cv::Scalar(60, 70, 80));
  cv::rectangle(picture, cv::Rect(cols / 3, rows / 3, cols / 3, rows / 3), cv::Scalar(220, 200, 40), cv::FILLED);
  cv::RNG rng(7);
  cv::Mat noise(picture.size(), CV_8UC3);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 12);
  picture += noise;
  return picture;
}

struct Event {
  int event, x, y, flags;
};

// A session attached to a picture whose redraws are counted and kept instead of shown.
class Session {
public:
  explicit Session(const cv::Mat& picture) : picture(picture) {
    app.display = [this](const std::string& window, const cv::Mat& result) {
      shownIn = window;
      shown = result.clone();
      ++redraws;
    };
    app.attach(this->picture, name);
  }
  void play(const std::vector<Event>& events) {
    for (const Event& e : events) app.mouseClick(e.event, e.x, e.y, e.flags);
  }
  // A left drag from a to b without modifiers: the rectangle.
  void dragRectangle(cv::Point a, cv::Point b) {
    play({{kLeftDown, a.x, a.y, 0}, {kMove, (a.x + b.x) / 2, (a.y + b.y) / 2, 0}, {kLeftUp, b.x, b.y, 0}});
  }
  // Polls the running iteration, as the session's key loop does, until it has been taken.
  void finishIteration() {
    while (app.iterationRunning()) {
      app.pollIteration();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // The key 'n' and the iteration it starts, to its end.
  void next() {
    EXPECT_EQ(app.keyPressed('n'), GCApplication::KeyOutcome::Continue);
    finishIteration();
  }

  cv::Mat picture;
  std::string name = "session";
  GCApplication app;
  int redraws = 0;
  std::string shownIn;
  cv::Mat shown;
};

int countOf(const cv::Mat& mask, int value) { return cv::countNonZero(mask == value); }

TEST(GrabCutForegroundMask, KeepsTheTwoForegroundClasses) {
  const cv::Mat mask = (cv::Mat_<uchar>(1, 4) << cv::GC_BGD, cv::GC_FGD, cv::GC_PR_BGD, cv::GC_PR_FGD);
  cv::Mat out(3, 3, CV_32F);
  foregroundMask(mask, out);
  ASSERT_EQ(out.type(), CV_8UC1);
  ASSERT_EQ(out.size(), mask.size());
  const cv::Mat expected = (cv::Mat_<uchar>(1, 4) << 0, 1, 0, 1);
  EXPECT_EQ(cv::norm(out, expected, cv::NORM_INF), 0);
}

TEST(GrabCutSession, NewSessionIsUnsetAndAttachingNeedsAPictureAndAName) {
  GCApplication fresh;
  EXPECT_FALSE(fresh.helpShown);
  EXPECT_FALSE(fresh.displayEnabled);
  EXPECT_EQ(fresh.inputPicture, nullptr);
  EXPECT_TRUE(fresh.mask.empty());
  EXPECT_EQ(fresh.rectangleStage, LabelStage::Unset);
  EXPECT_EQ(fresh.iterations, 0);

  const cv::Mat picture = squarePicture(40, 30);
  const std::string empty;
  fresh.attach(picture, empty);
  EXPECT_TRUE(fresh.mask.empty());
  fresh.attach(cv::Mat(), "window");
  EXPECT_TRUE(fresh.mask.empty());

  Session session(picture);
  ASSERT_EQ(session.app.mask.size(), picture.size());
  EXPECT_EQ(countOf(session.app.mask, cv::GC_BGD), 40 * 30);
  EXPECT_TRUE(session.app.displayEnabled);
  EXPECT_EQ(session.app.inputPicture, &session.picture);
}

TEST(GrabCutSession, MouseSequencesFollowTheStageRules) {
  struct Case {
    const char* what;
    std::vector<Event> events;
    LabelStage rectangle, labels, probable;
    cv::Rect rect;
    size_t bgd, fgd, prBgd, prFgd;
  };
  const LabelStage U = LabelStage::Unset, D = LabelStage::Drawing, F = LabelStage::Done;
  const Case cases[] = {
      {"press starts a one-pixel rectangle", {{kLeftDown, 100, 80, 0}}, D, U, U, {100, 80, 1, 1}, 0, 0, 0, 0},
      {"drag down and right grows from the press point",
       {{kLeftDown, 100, 80, 0}, {kMove, 150, 120, 0}},
       D, U, U, {100, 80, 50, 40}, 0, 0, 0, 0},
      {"dragging up and left moves the pressed corner with the cursor",
       {{kLeftDown, 100, 80, 0}, {kMove, 60, 50, 0}, {kMove, 70, 90, 0}},
       D, U, U, {60, 50, 10, 40}, 0, 0, 0, 0},
      {"release finishes the rectangle",
       {{kLeftDown, 100, 80, 0}, {kLeftUp, 300, 200, 0}},
       F, U, U, {100, 80, 200, 120}, 0, 0, 0, 0},
      {"a press with Ctrl before any rectangle does nothing",
       {{kLeftDown, 100, 80, kCtrl}, {kMove, 120, 90, kCtrl}, {kLeftUp, 130, 95, kCtrl}},
       U, U, U, {0, 0, 0, 0}, 0, 0, 0, 0},
      {"a right stroke before any rectangle does nothing",
       {{kRightDown, 100, 80, kShift}, {kMove, 120, 90, kShift}, {kRightUp, 130, 95, kShift}},
       U, U, U, {0, 0, 0, 0}, 0, 0, 0, 0},
      {"Ctrl with the left button marks background, each move and the release",
       {{kLeftDown, 100, 80, 0}, {kLeftUp, 300, 200, 0}, {kLeftDown, 150, 100, kCtrl}, {kMove, 151, 100, kCtrl},
        {kMove, 152, 100, kCtrl}, {kLeftUp, 153, 100, kCtrl}},
       F, F, U, {100, 80, 200, 120}, 3, 0, 0, 0},
      {"Shift with the left button marks foreground, and the keys are read at each event",
       {{kLeftDown, 100, 80, 0}, {kLeftUp, 300, 200, 0}, {kLeftDown, 150, 100, kShift}, {kMove, 151, 100, kShift},
        {kMove, 152, 100, kCtrl}, {kMove, 153, 100, 0}, {kLeftUp, 154, 100, kShift}},
       F, F, U, {100, 80, 200, 120}, 1, 2, 0, 0},
      {"right strokes mark probable labels",
       {{kLeftDown, 100, 80, 0}, {kLeftUp, 300, 200, 0}, {kRightDown, 150, 100, kCtrl}, {kMove, 151, 100, kCtrl},
        {kRightUp, 152, 100, kShift}},
       F, U, F, {100, 80, 200, 120}, 0, 0, 1, 1},
      {"a plain left drag after the rectangle does nothing",
       {{kLeftDown, 100, 80, 0}, {kLeftUp, 300, 200, 0}, {kLeftDown, 10, 10, 0}, {kMove, 20, 20, 0},
        {kLeftUp, 30, 30, 0}},
       F, U, U, {100, 80, 200, 120}, 0, 0, 0, 0},
      {"a rectangle beyond the right and bottom border is clamped on release",
       {{kLeftDown, 500, 400, 0}, {kLeftUp, 900, 700, 0}},
       F, U, U, {500, 400, 140, 80}, 0, 0, 0, 0},
      {"the outline drawn during the drag is not clamped",
       {{kLeftDown, 500, 400, 0}, {kMove, 900, 700, 0}},
       D, U, U, {500, 400, 400, 300}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session session(squarePicture());
    session.play(c.events);
    const GCApplication& app = session.app;
    EXPECT_EQ(app.rectangleStage, c.rectangle);
    EXPECT_EQ(app.labelStage, c.labels);
    EXPECT_EQ(app.probableLabelStage, c.probable);
    EXPECT_EQ(app.rectangle, c.rect);
    EXPECT_EQ(app.bgdPxls.size(), c.bgd);
    EXPECT_EQ(app.fgdPxls.size(), c.fgd);
    EXPECT_EQ(app.prBgdPxls.size(), c.prBgd);
    EXPECT_EQ(app.prFgdPxls.size(), c.prFgd);
  }
}

TEST(GrabCutSession, ReleasingTheRectangleFillsTheMaskAndLabelsPaintDiscs) {
  Session session(squarePicture());
  session.dragRectangle({500, 400}, {900, 700});
  EXPECT_EQ(countOf(session.app.mask, cv::GC_PR_FGD), 140 * 80);
  EXPECT_EQ(session.app.mask.at<uchar>(400, 500), cv::GC_PR_FGD);
  EXPECT_EQ(session.app.mask.at<uchar>(399, 500), cv::GC_BGD);

  // Both keys: background first, then foreground on top.
  session.play({{kLeftDown, 520, 420, kCtrl | kShift}, {kLeftUp, 520, 420, kCtrl | kShift}});
  EXPECT_EQ(session.app.bgdPxls.size(), 1u);
  EXPECT_EQ(session.app.fgdPxls.size(), 1u);
  EXPECT_EQ(session.app.mask.at<uchar>(420, 522), cv::GC_FGD);
  EXPECT_EQ(session.app.mask.at<uchar>(420, 523), cv::GC_PR_FGD) << "the disc has radius 2";
  session.play({{kRightDown, 100, 100, kCtrl}, {kRightUp, 100, 100, kCtrl}});
  EXPECT_EQ(session.app.mask.at<uchar>(102, 100), cv::GC_PR_BGD);
}

TEST(GrabCutSession, RedrawsFollowTheDisplayRule) {
  Session session(squarePicture());
  session.play({{kLeftDown, 100, 80, 0}});
  EXPECT_EQ(session.redraws, 0);
  session.play({{kMove, 150, 120, 0}});
  EXPECT_EQ(session.redraws, 1);
  EXPECT_EQ(session.shownIn, "session");
  session.play({{kLeftUp, 300, 200, 0}});
  EXPECT_EQ(session.redraws, 2);

  // With the display off (the automatic run) releases draw nothing; moves still do.
  Session quiet(squarePicture());
  quiet.app.displayEnabled = false;
  quiet.dragRectangle({100, 80}, {300, 200});
  EXPECT_EQ(quiet.redraws, 1);
  EXPECT_EQ(quiet.app.rectangleStage, LabelStage::Done);
}

TEST(GrabCutSession, ResultShowsLabelsInTheirColoursAndTheRectangleInGreen) {
  Session session(squarePicture());
  session.dragRectangle({100, 80}, {300, 200});
  session.play({{kLeftDown, 150, 100, kCtrl}, {kLeftUp, 150, 100, kCtrl}});
  session.play({{kLeftDown, 160, 100, kShift}, {kLeftUp, 160, 100, kShift}});
  session.play({{kRightDown, 170, 100, kCtrl}, {kRightUp, 170, 100, kCtrl}});
  session.play({{kRightDown, 180, 100, kShift}, {kRightUp, 180, 100, kShift}});
  const cv::Mat result = session.app.composeResult();
  EXPECT_EQ(result.at<cv::Vec3b>(100, 150), cv::Vec3b(255, 0, 0));
  EXPECT_EQ(result.at<cv::Vec3b>(100, 160), cv::Vec3b(0, 0, 255));
  EXPECT_EQ(result.at<cv::Vec3b>(100, 170), cv::Vec3b(255, 255, 160));
  EXPECT_EQ(result.at<cv::Vec3b>(100, 180), cv::Vec3b(230, 130, 255));
  EXPECT_EQ(result.at<cv::Vec3b>(80, 200), cv::Vec3b(0, 255, 0));
  EXPECT_EQ(result.at<cv::Vec3b>(140, 300), cv::Vec3b(0, 255, 0));
  EXPECT_EQ(result.at<cv::Vec3b>(140, 200), session.picture.at<cv::Vec3b>(140, 200));
}

TEST(GrabCutSession, HelpIsDrawnOnlyOnPicturesOfAtLeast450By140) {
  struct Case {
    int cols, rows;
    bool drawn;
  };
  const Case cases[] = {{450, 140, true}, {640, 480, true}, {449, 480, false}, {640, 139, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + " x " + std::to_string(c.rows));
    const cv::Mat picture(c.rows, c.cols, CV_8UC3, cv::Scalar(100, 150, 200));
    Session session(picture);
    EXPECT_EQ(session.app.keyPressed('h'), GCApplication::KeyOutcome::Continue);
    EXPECT_TRUE(session.app.helpShown);
    EXPECT_EQ(session.redraws, 1);
    const cv::Mat& shown = session.shown;
    // A pixel of the panel away from the text is darkened to 0.7; outside the panel nothing changes.
    const cv::Vec3b panel = shown.at<cv::Vec3b>(130, 300);
    if (c.drawn) {
      EXPECT_EQ(panel, cv::Vec3b(70, 105, 140));
      cv::Mat grey;
      cv::cvtColor(shown(cv::Rect(25, 12, 300, 16)), grey, cv::COLOR_BGR2GRAY);
      EXPECT_GT(cv::countNonZero(grey > 200), 50) << "the first line's white text";
    } else {
      EXPECT_EQ(cv::norm(shown, picture, cv::NORM_INF), 0);
    }
    EXPECT_EQ(shown.at<cv::Vec3b>(137, 300), cv::Vec3b(100, 150, 200));
    session.app.keyPressed('h');
    EXPECT_FALSE(session.app.helpShown);
    EXPECT_EQ(cv::norm(session.shown, picture, cv::NORM_INF), 0);
  }
}

TEST(GrabCutSession, IterationsNeedARectangleAndEachOneCounts) {
  Session session(squarePicture());
  EXPECT_EQ(session.app.keyPressed('n'), GCApplication::KeyOutcome::Continue);
  EXPECT_EQ(session.app.iterations, 0);
  EXPECT_FALSE(session.app.segmented);
  EXPECT_EQ(session.redraws, 0) << "'n' before a rectangle redraws nothing";
  EXPECT_EQ(countOf(session.app.mask, cv::GC_BGD), 640 * 480);

  session.dragRectangle({150, 110}, {500, 370});
  session.play({{kLeftDown, 320, 240, kShift}, {kLeftUp, 320, 240, kShift}});
  for (int n = 1; n <= 3; ++n) {
    const int before = session.redraws;
    session.next();
    EXPECT_EQ(session.app.iterations, n);
    // One as it starts (the working line), one a second while it runs, the last with its result.
    EXPECT_GE(session.redraws, before + 2);
    EXPECT_EQ(cv::norm(session.shown, session.app.composeResult(), cv::NORM_INF), 0);
  }
  EXPECT_TRUE(session.app.segmented);
  EXPECT_TRUE(session.app.fgdPxls.empty()) << "an iteration empties the lists";
  EXPECT_EQ(session.app.mask.at<uchar>(240, 320), cv::GC_FGD) << "the labels stay in the mask";
  // Once segmented the display shows the foreground alone: the grey outside is black.
  EXPECT_EQ(session.shown.at<cv::Vec3b>(5, 5), cv::Vec3b(0, 0, 0));
  EXPECT_NE(session.shown.at<cv::Vec3b>(240, 300), cv::Vec3b(0, 0, 0));
  cv::Mat foreground;
  foregroundMask(session.app.mask, foreground);
  const cv::Rect square(640 / 3, 480 / 3, 640 / 3, 480 / 3);
  EXPECT_GT(cv::countNonZero(foreground(square)), square.area() * 95 / 100);
  EXPECT_LT(cv::countNonZero(foreground) - cv::countNonZero(foreground(square)), square.area() / 20);
}

TEST(GrabCutSession, FirstIterationStartsFromTheMaskOnlyWhenALabelStrokeIsDone) {
  // A foreground label outside the rectangle survives an iteration initialised from the mask; an
  // iteration initialised from the rectangle rebuilds the mask from the rectangle.
  for (bool labelled : {true, false}) {
    SCOPED_TRACE(labelled ? "from the mask" : "from the rectangle");
    Session session(squarePicture());
    session.dragRectangle({150, 110}, {500, 370});
    if (labelled) {
      session.play({{kLeftDown, 40, 40, kShift}, {kLeftUp, 40, 40, kShift}});
    } else {
      // Painted into the mask without a stroke: the rectangle rules.
      session.app.mask.at<uchar>(40, 40) = cv::GC_FGD;
    }
    session.app.runIteration();
    EXPECT_EQ(session.app.mask.at<uchar>(40, 40) == cv::GC_FGD, labelled);
  }
}

TEST(GrabCutSession, GrabCutWithoutASampleLeavesTheSessionAsItWas) {
  struct Case {
    const char* what;
    cv::Point from, to;
  };
  // A click without a drag has no foreground; a rectangle over the whole picture no background.
  const Case cases[] = {{"click without a drag", {100, 100}, {100, 100}},
                        {"rectangle over the whole picture", {0, 0}, {640, 480}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session session(squarePicture());
    session.dragRectangle(c.from, c.to);
    const cv::Mat maskBefore = session.app.mask.clone();
    const cv::Mat shownBefore = session.shown.clone();
    session.next();
    EXPECT_EQ(session.app.iterations, 0);
    EXPECT_FALSE(session.app.segmented);
    EXPECT_EQ(cv::norm(session.app.mask, maskBefore, cv::NORM_INF), 0);
    EXPECT_TRUE(session.app.backgroundModel.empty());
    // The session is shown as it was, with a notice at its foot until the next key.
    const cv::Rect above(0, 0, 640, 480 - 26), lastRow(0, 479, 640, 1);
    EXPECT_EQ(cv::norm(session.shown(above), shownBefore(above), cv::NORM_INF), 0);
    EXPECT_LT(cv::mean(session.shown(lastRow))[1], cv::mean(shownBefore(lastRow))[1] * 0.5) << "the notice's line";
    session.app.keyPressed('h');
    session.app.keyPressed('h');
    EXPECT_EQ(cv::norm(session.shown, shownBefore, cv::NORM_INF), 0);
  }
}

// 'n' starts the iteration on a worker and returns: the session is shown as it was with a working
// line whose elapsed time ticks, and no mouse event and no key but Escape reaches it until the
// result is taken.
TEST(GrabCutSession, IterationRunsOnAWorkerWhileTheSessionTakesNoInput) {
  Session session(squarePicture(320, 240));
  session.dragRectangle({75, 55}, {250, 185});
  const cv::Mat maskBefore = session.app.mask.clone();
  const cv::Mat shownBefore = session.shown.clone();
  // The line's last row lies below its text.
  const cv::Rect above(0, 0, 320, 240 - 26), foot(0, 240 - 26, 320, 26), lastRow(0, 239, 320, 1);
  HeldGrabCut held;
  EXPECT_EQ(session.app.keyPressed('n'), GCApplication::KeyOutcome::Continue);
  EXPECT_FALSE(held.timedOut()) << "'n' waited for the iteration";
  ASSERT_TRUE(session.app.iterationRunning());
  EXPECT_EQ(cv::norm(session.shown(above), shownBefore(above), cv::NORM_INF), 0);
  EXPECT_LT(cv::mean(session.shown(lastRow))[1], cv::mean(shownBefore(lastRow))[1] * 0.5) << "the working line";
  const cv::Mat working = session.shown.clone();
  const int redraws = session.redraws;

  session.play({{kLeftDown, 160, 120, kShift}, {kMove, 162, 120, kShift}, {kLeftUp, 164, 120, kShift}});
  for (int key : {int('h'), int('r'), int('n'), 13}) EXPECT_EQ(session.app.keyPressed(key), GCApplication::KeyOutcome::Continue);
  EXPECT_TRUE(session.app.fgdPxls.empty());
  EXPECT_EQ(session.app.labelStage, LabelStage::Unset);
  EXPECT_EQ(session.app.rectangleStage, LabelStage::Done);
  EXPECT_FALSE(session.app.helpShown);
  EXPECT_EQ(cv::norm(session.app.mask, maskBefore, cv::NORM_INF), 0);
  EXPECT_EQ(session.redraws, redraws);

  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1100);
  while (std::chrono::steady_clock::now() < end) {
    session.app.pollIteration();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(session.redraws, redraws + 1) << "one redraw as the elapsed time reached a second";
  EXPECT_GT(cv::norm(session.shown(foot), working(foot), cv::NORM_INF), 0) << "the elapsed time changed";
  EXPECT_EQ(session.app.iterations, 0);

  held.release();
  session.finishIteration();
  EXPECT_EQ(session.app.iterations, 1);
  EXPECT_TRUE(session.app.segmented);
  EXPECT_EQ(session.shown.at<cv::Vec3b>(5, 5), cv::Vec3b(0, 0, 0)) << "the segmentation is shown";
  EXPECT_EQ(session.shown.at<cv::Vec3b>(235, 300), cv::Vec3b(0, 0, 0)) << "without the working line";
}

// Escape gives a running iteration up: the session, what it shows and the random state are as
// they were before 'n'. A closed window gives it up and cancels. A later iteration still runs.
TEST(GrabCutSession, EscapeGivesTheRunningIterationUp) {
  Session session(squarePicture(160, 120));
  session.dragRectangle({37, 27}, {125, 92});
  const cv::Mat maskBefore = session.app.mask.clone();
  const cv::Mat shownBefore = session.shown.clone();
  const uint64 randomBefore = cv::theRNG().state;
  // The workers of earlier iterations may still be ending.
  ASSERT_TRUE(workersBackTo(0));
  {
    HeldGrabCut held;
    session.app.keyPressed('n');
    ASSERT_TRUE(session.app.iterationRunning());
    EXPECT_EQ(session.app.keyPressed(27), GCApplication::KeyOutcome::Continue);
    EXPECT_FALSE(session.app.iterationRunning());
    EXPECT_EQ(cv::norm(session.shown, shownBefore, cv::NORM_INF), 0);
    session.app.keyPressed('n');
    EXPECT_EQ(session.app.keyPressed(-1), GCApplication::KeyOutcome::Cancel);
    EXPECT_FALSE(session.app.iterationRunning());
  }
  // The two given up run to their end now; nothing of them reaches the session.
  ASSERT_TRUE(workersBackTo(0)) << "the iterations given up did not end";
  session.app.pollIteration();
  EXPECT_EQ(session.app.iterations, 0);
  EXPECT_FALSE(session.app.segmented);
  EXPECT_TRUE(session.app.backgroundModel.empty());
  EXPECT_EQ(cv::norm(session.app.mask, maskBefore, cv::NORM_INF), 0);
  EXPECT_EQ(cv::theRNG().state, randomBefore);
}

// The worker starts from the calling thread's random state and hands back where it ended, so an
// iteration there gives the mask, the colour models and the random state of one run here.
TEST(GrabCutSession, IterationOnAWorkerGivesWhatItGivesOnTheCallingThread) {
  const cv::Mat photo = cv::imread(ORVANE_TEST_DATA_DIR "/can_photo.png", cv::IMREAD_COLOR);
  ASSERT_FALSE(photo.empty());
  Session here(photo), there(photo);
  here.dragRectangle({150, 50}, {330, 320});
  there.dragRectangle({150, 50}, {330, 320});
  cv::theRNG().state = 0x2545F4914F6CDD1DULL;
  here.app.runIteration();
  const uint64 randomAfter = cv::theRNG().state;
  cv::theRNG().state = 0x2545F4914F6CDD1DULL;
  there.next();
  ASSERT_EQ(there.app.iterations, 1);
  EXPECT_EQ(cv::theRNG().state, randomAfter);
  EXPECT_EQ(cv::norm(there.app.mask, here.app.mask, cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(there.app.backgroundModel, here.app.backgroundModel, cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(there.app.foregroundModel, here.app.foregroundModel, cv::NORM_INF), 0);
}

// A picture larger than the room is shown scaled down to fit it. A position on the shown picture
// (from HighGUI's callback) stands for the picture pixel under its centre; labels and the
// rectangle are drawn where they lie, at the shown size.
TEST(GrabCutSession, FittedDisplayMapsPositionsToPicturePixels) {
  Session session(squarePicture(1000, 750));
  session.app.fitDisplay({480, 270});
  ASSERT_EQ(session.app.displaySize(), cv::Size(360, 270));
  const struct {
    cv::Point shown, picture;
  } cases[] = {{{0, 0}, {1, 1}}, {{100, 50}, {279, 140}}, {{359, 269}, {998, 748}}, {{-10, 300}, {-27, 834}}};
  for (const auto& c : cases) EXPECT_EQ(session.app.pictureAt(c.shown.x, c.shown.y), c.picture) << c.shown;

  grabCutMouseCallback(kLeftDown, 100, 50, 0, &session.app);
  grabCutMouseCallback(kMove, 200, 150, 0, &session.app);
  grabCutMouseCallback(kLeftUp, 300, 200, 0, &session.app);
  EXPECT_EQ(session.app.rectangle, cv::Rect(279, 140, 834 - 279, 556 - 140));
  grabCutMouseCallback(kLeftDown, 150, 120, kShift, &session.app);
  grabCutMouseCallback(kLeftUp, 150, 120, kShift, &session.app);
  ASSERT_EQ(session.app.fgdPxls, std::vector<cv::Point>({{418, 334}}));
  EXPECT_EQ(session.app.mask.at<uchar>(334, 418), cv::GC_FGD);

  ASSERT_EQ(session.shown.size(), cv::Size(360, 270));
  EXPECT_EQ(session.shown.at<cv::Vec3b>(120, 100), cv::Vec3b(0, 255, 0)) << "the rectangle's left side";
  EXPECT_EQ(session.shown.at<cv::Vec3b>(200, 200), cv::Vec3b(0, 255, 0)) << "its bottom side";
  EXPECT_EQ(session.shown.at<cv::Vec3b>(120, 152), cv::Vec3b(0, 0, 255)) << "the label's disc, two pixels wide";

  // A room larger than the picture shows it pixel for pixel.
  Session small(squarePicture(320, 240));
  small.app.fitDisplay({1920, 1080});
  EXPECT_EQ(small.app.displaySize(), cv::Size(320, 240));
  EXPECT_EQ(small.app.pictureAt(17, 239), cv::Point(17, 239));
}

// On a picture shown at half its size the help panel keeps its size and place on the screen.
TEST(GrabCutSession, HelpOfAFittedPictureIsDrawnAtTheShownSize) {
  const cv::Mat picture(1000, 1500, CV_8UC3, cv::Scalar(100, 150, 200));
  Session session(picture);
  session.app.fitDisplay({750, 600});
  session.app.keyPressed('h');
  ASSERT_EQ(session.shown.size(), cv::Size(750, 500));
  EXPECT_EQ(session.shown.at<cv::Vec3b>(130, 300), cv::Vec3b(70, 105, 140));
  EXPECT_EQ(session.shown.at<cv::Vec3b>(137, 300), cv::Vec3b(100, 150, 200));
}

// GrabCut's other errors are no missing sample: a grey picture (GrabCut takes colour ones only)
// makes runIteration throw, and an iteration on a worker ends with a notice, the session as it was.
TEST(GrabCutSession, OtherGrabCutErrorsAreReportedNotTakenForAMissingSample) {
  const cv::Mat grey(120, 160, CV_8UC1, cv::Scalar(90));
  Session here(grey);
  here.dragRectangle({37, 27}, {125, 92});
  EXPECT_THROW(here.app.runIteration(), cv::Exception);
  EXPECT_EQ(here.app.iterations, 0);

  Session there(grey);
  there.dragRectangle({37, 27}, {125, 92});
  const cv::Mat shownBefore = there.shown.clone();
  there.next();
  EXPECT_EQ(there.app.iterations, 0);
  EXPECT_FALSE(there.app.segmented);
  const cv::Rect above(0, 0, 160, 120 - 26), lastRow(0, 119, 160, 1);
  EXPECT_EQ(cv::norm(there.shown(above), shownBefore(above), cv::NORM_INF), 0);
  EXPECT_LT(cv::mean(there.shown(lastRow))[0], cv::mean(shownBefore(lastRow))[0] * 0.5) << "the notice's line";
}

TEST(GrabCutSession, RestartShowsThePlainPictureWithTheHelpHidden) {
  Session session(squarePicture());
  session.dragRectangle({150, 110}, {500, 370});
  session.next();
  session.app.keyPressed('h');
  testing::internal::CaptureStdout();
  session.app.keyPressed('r');
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n");
  EXPECT_FALSE(session.app.helpShown);
  EXPECT_FALSE(session.app.segmented);
  EXPECT_EQ(session.app.iterations, 0);
  EXPECT_EQ(session.app.rectangleStage, LabelStage::Unset);
  EXPECT_EQ(countOf(session.app.mask, cv::GC_BGD), 640 * 480);
  EXPECT_EQ(cv::norm(session.shown, session.picture, cv::NORM_INF), 0);
  // A new rectangle can be drawn again.
  session.dragRectangle({10, 10}, {50, 50});
  EXPECT_EQ(session.app.rectangle, cv::Rect(10, 10, 40, 40));
}

TEST(GrabCutSession, KeysEndTheSessionAsTheirTableSays) {
  struct Case {
    int key;
    GCApplication::KeyOutcome outcome;
  };
  using K = GCApplication::KeyOutcome;
  const Case cases[] = {{13, K::Confirm}, {27, K::Cancel}, {-1, K::Cancel}, {'N', K::Continue},
                        {'H', K::Continue}, {'x', K::Continue}, {10, K::Continue}};
  for (const Case& c : cases) {
    Session session(squarePicture());
    EXPECT_EQ(session.app.keyPressed(c.key), c.outcome) << c.key;
    EXPECT_FALSE(session.app.helpShown) << c.key;
    EXPECT_EQ(session.redraws, 0) << c.key;
  }
}

TEST(GrabCutSession, ConfirmedEdgesOutlineTheForeground) {
  // Before a rectangle the mask is all background: no edge at all.
  Session none(squarePicture());
  cv::Mat edges;
  none.app.foregroundEdges(edges);
  ASSERT_EQ(edges.size(), cv::Size(640, 480));
  ASSERT_EQ(edges.type(), CV_8UC1);
  EXPECT_EQ(cv::countNonZero(edges), 0);

  // After a rectangle but before any iteration: the outline of the clamped rectangle.
  Session rect(squarePicture());
  rect.dragRectangle({500, 400}, {900, 700});
  rect.app.foregroundEdges(edges);
  EXPECT_GT(cv::countNonZero(edges(cv::Rect(498, 420, 4, 1))), 0) << "the left side";
  EXPECT_GT(cv::countNonZero(edges(cv::Rect(560, 398, 1, 4))), 0) << "the top side";
  EXPECT_EQ(cv::countNonZero(edges(cv::Rect(505, 405, 130, 70))), 0) << "inside";
  EXPECT_EQ(cv::countNonZero(edges(cv::Rect(0, 0, 640, 390))), 0);
  EXPECT_EQ(cv::countNonZero(edges(cv::Rect(0, 0, 490, 480))), 0);
  cv::Mat values;
  cv::threshold(edges, values, 0, 255, cv::THRESH_BINARY);
  EXPECT_EQ(cv::countNonZero(values != edges), 0) << "edges are 0 or 255";
}

TEST(GrabCutSession, AssertionsAreOpenCVErrors) {
  GCApplication detached;
  try {
    detached.setRectInMask();
    FAIL() << "no exception";
  } catch (const cv::Exception& e) {
    EXPECT_EQ(e.code, cv::Error::StsAssert);
    EXPECT_EQ(e.err, "!mask.empty()");
    EXPECT_EQ(e.func, "GCApplication::setRectInMask");
  }
  Session session(squarePicture());
  session.play({{kLeftDown, 10, 10, 0}});
  session.app.fgdPxls.push_back({1, 1});
  try {
    session.play({{kMove, 20, 20, 0}});
    FAIL() << "no exception";
  } catch (const cv::Exception& e) {
    EXPECT_EQ(e.code, cv::Error::StsAssert);
    EXPECT_EQ(e.func, "GCApplication::mouseClick");
  }
  // The callback HighGUI calls lets nothing through.
  EXPECT_NO_THROW(grabCutMouseCallback(kMove, 30, 30, 0, &session.app));
}

TEST(GrabCutAuto, RectangleCoversTheMiddleEightyPercent) {
  struct Case {
    int cols, rows;
    cv::Rect rect;
  };
  const Case cases[] = {{1000, 800, {99, 79, 801, 641}}, {640, 480, {63, 47, 513, 385}}, {10, 10, {0, 0, 9, 9}}};
  for (const Case& c : cases) EXPECT_EQ(grabCutAutoRectangle(c.cols, c.rows), c.rect) << c.cols;
}

TEST(GrabCutAuto, OutlineOfTheCanPhotographEnclosesTheCan) {
  const cv::Mat photo = cv::imread(ORVANE_TEST_DATA_DIR "/can_photo.png", cv::IMREAD_COLOR);
  ASSERT_FALSE(photo.empty());
  cv::Mat edges;
  grabCutAuto(photo, edges);
  ASSERT_EQ(edges.size(), photo.size());
  ASSERT_EQ(edges.type(), CV_8UC1);
  // Everything reachable from the picture's corner without crossing an edge is outside.
  cv::Mat outside = edges.clone();
  cv::floodFill(outside, cv::Point(0, 0), cv::Scalar(128));
  const cv::Mat enclosed = outside != 128;
  // The can's body (columns 180 to 299, rows 80 to 290) lies inside the outline, and most of the
  // enclosed area is the can: its body, lid and foot cover about 120 x 224 pixels.
  const cv::Rect body(185, 90, 110, 190);
  EXPECT_EQ(cv::countNonZero(enclosed(body)), body.area());
  EXPECT_LT(cv::countNonZero(enclosed), 120 * 224 * 14 / 10);
}

TEST(GrabCutAuto, PicturesWithoutASampleGiveNoEdges) {
  const cv::Mat pictures[] = {cv::Mat(), cv::Mat(1, 1, CV_8UC3, cv::Scalar::all(9)),
                              cv::Mat(1, 50, CV_8UC3, cv::Scalar::all(9)), cv::Mat(50, 1, CV_8UC3, cv::Scalar::all(9))};
  for (const cv::Mat& picture : pictures) {
    cv::Mat edges(3, 3, CV_8UC1, cv::Scalar(255));
    EXPECT_NO_THROW(grabCutAuto(picture, edges)) << picture.size();
    EXPECT_TRUE(edges.empty()) << picture.size();
  }
}

TEST(GrabCutInteractive, WithoutAPictureNoWindowOpensAndTheSessionIsCancelled) {
  cv::Mat edges(2, 2, CV_8UC1, cv::Scalar(7));
  bool shown = false;
  GrabCutWindowOptions options;
  options.windowShown = [&](const std::string&) { shown = true; };
  EXPECT_EQ(grabCutInteractive(cv::Mat(), edges, options), -1);
  EXPECT_FALSE(shown);
  EXPECT_EQ(edges.at<uchar>(0, 0), 7) << "edges untouched";
}

}  // namespace
