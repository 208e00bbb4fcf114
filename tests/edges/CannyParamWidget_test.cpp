#include "CannyParamWidget.h"

#include "EdgeServiceStandIn.h"
#include "FailingMatAllocator.h"
#include "FakeViewport.h"
#include "HeldGrabCut.h"
#include "MirrorTiled.h"
#include "ModalAnswerer.h"
#include "PictureMemory.h"
#include "QGLWindow.h"
#include "TemporaryWorkingDirectory.h"
#include "WorkersBackTo.h"
#include "WaitingWidget.h"
#include "gcapp.h"
#include "orvane.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QGraphicsView>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kKey = "00112233445566778899aabbccddeeff";
const std::string kIv = "0f1e2d3c4b5a6978";

// Whether the edge window's controls take input (its preview takes none).
bool controlsEnabled(const CannyParamWidget* edges) {
  return edges->ui.cannyRadioButton->isEnabled() && edges->ui.grabcutReconfButton->isEnabled() &&
         edges->ui.buttonBox->isEnabled();
}

QWidget* sessionWindow() {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible() && window->windowTitle() == grabCutWindowName) return window;
  return nullptr;
}

// 255 where the map holds a label, top row first as the picture.
cv::Mat edgesOf(const cv::Mat& labels) {
  cv::Mat edges;
  cv::flip(labels > 0, edges, 0);
  return edges;
}

// Whether an outline encloses a rectangle: every pixel of it is cut off from the picture's corner.
bool encloses(const cv::Mat& outline, const cv::Rect& area) {
  cv::Mat fill = outline.clone();
  cv::floodFill(fill, cv::Point(0, 0), cv::Scalar(128));
  return cv::countNonZero(fill(area) == 128) == 0;
}

// Counts the events of a type that reach a widget while it exists.
class EventCounter : public QObject {
public:
  EventCounter(QObject* watched, QEvent::Type type, int& count) : type(type), count(count) {
    watched->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == type) ++count;
    return false;
  }

private:
  QEvent::Type type;
  int& count;
};

// Holds every matrix of at least limit bytes that a thread other than the one that made it asks
// for, until release() or for at most five seconds; then it is made. Work on a worker is seen
// while it runs; work done on the GUI thread is not held.
class HeldWorkerMatrices {
public:
  explicit HeldWorkerMatrices(std::size_t limit) : gate(std::make_shared<Gate>()), allocator(Policy{gate, limit}) {}
  ~HeldWorkerMatrices() { release(); }
  HeldWorkerMatrices(const HeldWorkerMatrices&) = delete;
  HeldWorkerMatrices& operator=(const HeldWorkerMatrices&) = delete;

  void release() {
    std::lock_guard<std::mutex> lock(gate->mutex);
    gate->released = true;
    gate->changed.notify_all();
  }
  // A worker is held now.
  bool holding() const { return gate->holding; }

private:
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::atomic<bool> holding{false};
    std::thread::id owner = std::this_thread::get_id();
  };
  struct Policy {
    std::shared_ptr<Gate> gate;
    std::size_t limit;
    bool operator()(std::size_t bytes) const {
      if (bytes < limit || std::this_thread::get_id() == gate->owner) return false;
      std::unique_lock<std::mutex> lock(gate->mutex);
      gate->holding = true;
      gate->changed.wait_for(lock, std::chrono::seconds(5), [this] { return gate->released; });
      gate->holding = false;
      return false;
    }
  };
  std::shared_ptr<Gate> gate;
  RefusingMatAllocator<Policy> allocator;
};

// The edge window of a canvas holding the project's can photograph (the can's body covers the
// columns 180 to 299; its lid lies about row 80, its foot about row 290), and a stand-in service
// with a ring of edge probabilities. Message boxes get their Ok or Yes and are kept; the session
// window of an interactive GrabCut is closed, as a user closing it would, unless a test drives it.
class EdgeWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    answerer = std::make_unique<ModalAnswerer>([this](QWidget* modal) {
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        boxes << box->windowTitle() + "|" + box->text();
        if (beforeAnswer) beforeAnswer();
        for (QAbstractButton* choice : box->buttons())
          if (!boxChoice.isEmpty() && choice->text() == boxChoice) return choice->click();
        QAbstractButton* button = box->button(QMessageBox::Ok);
        if (!button) button = box->button(QMessageBox::Yes);
        // A box of other buttons is answered by the one that backs out.
        for (QAbstractButton* other : box->buttons())
          if (!button && box->buttonRole(other) == QMessageBox::RejectRole) button = other;
        if (button) button->click();
      } else if (modal->windowTitle() == grabCutWindowName && !driveSession) {
        modal->close();
      }
    });
    canvas = std::make_unique<QGLWindow>();
    picturePath = ORVANE_TEST_DATA_DIR "/can_photo.png";
    ASSERT_TRUE(canvas->core->loadImage(picturePath, false));
    picture = canvas->core->getPicture();
    std::ifstream file(picturePath, std::ios::binary);
    service.expectedFile.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // A ring around the can's middle, rows counted from the top.
    std::string rows, cols, values;
    for (int a = 0; a < 360; ++a) {
      const int x = static_cast<int>(240 + 50 * std::cos(a * CV_PI / 180));
      const int y = static_cast<int>(180 + 50 * std::sin(a * CV_PI / 180));
      rows += (a ? "," : "") + std::to_string(y);
      cols += (a ? "," : "") + std::to_string(x);
      values += a ? ",0.6" : "0.6";
    }
    service.reply = QByteArray::fromStdString(R"({"status":"success","rows":[)" + rows + R"(],"cols":[)" + cols +
                                              R"(],"values":[)" + values + "]}");
    service.writeCredentials();
    canvas->settings.cobServer = service.address().toStdString();
    edges = canvas->edgeWindow;
  }

  void open(bool emitOnConfirm = false) {
    edges->resetForShow();
    edges->show();
    edges->emitOnConfirm = emitOnConfirm;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(edges));
  }

  void press(QRadioButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  void retrieve() {
    edges->ui.cobConnectButton->click();
    for (int i = 0; i < 500 && edges->waitingWidget->isVisible(); ++i) QTest::qWait(10);
    ASSERT_TRUE(edges->cobReady);
  }

  // The preview picture as 8-bit grey, top row first.
  cv::Mat preview() const {
    const QImage image = edges->ui.perviewLabel->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_Grayscale8);
    return cv::Mat(image.height(), image.width(), CV_8UC1, const_cast<uchar*>(image.constBits()),
                   static_cast<size_t>(image.bytesPerLine()))
        .clone();
  }

  // The edges a core with this picture keeps after Canny with curve labels at the threshold.
  cv::Mat labelledCanny(double threshold) const {
    ov::Orvane reference(new FakeViewport());
    reference.picture = picture;
    reference.computeBorder(BorderCannyLabelled, &threshold);
    return edgesOf(reference.labelMap);
  }
  // The edges a core keeps after being handed an edge image (top row first).
  cv::Mat labelledEdgeImage(const cv::Mat& topRowFirst) const {
    ov::Orvane reference(new FakeViewport());
    reference.picture = picture;
    cv::Mat bottomRowFirst;
    cv::flip(topRowFirst, bottomRowFirst, 0);
    reference.setBorderLabels(bottomRowFirst);
    return edgesOf(reference.labelMap);
  }

  TemporaryWorkingDirectory workingDirectory;
  std::unique_ptr<ModalAnswerer> answerer;
  QStringList boxes;
  // The button of that text is clicked in a box that has one, else Ok, Yes or the one that backs
  // out; beforeAnswer runs first.
  QString boxChoice;
  std::function<void()> beforeAnswer;
  bool driveSession = false;
  std::string picturePath;
  cv::Mat picture;
  EdgeServiceStandIn service{kKey, kIv};
  std::unique_ptr<QGLWindow> canvas;
  CannyParamWidget* edges = nullptr;
};

TEST_F(EdgeWindowTest, WindowIsBuiltAsItsFormSays) {
  EXPECT_EQ(edges->objectName(), "CannyParamWidget");
  EXPECT_EQ(edges->windowTitle(), "Border Detection");
  EXPECT_EQ(edges->windowModality(), Qt::ApplicationModal);
  EXPECT_TRUE(edges->windowFlags() & Qt::Window);
  EXPECT_TRUE(edges->windowFlags() & Qt::CustomizeWindowHint);
  EXPECT_FALSE(edges->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(edges->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
  EXPECT_EQ(edges->font().family(), QString::fromUtf8("微软雅黑"));
  EXPECT_FALSE(edges->isVisible());
  const struct {
    QWidget* widget;
    const char* name;
    const char* text;
  } widgets[] = {
      {edges->ui.perviewLabel, "perviewLabel", "TextLabel"}, {edges->ui.label_2, "label_2", "Method"},
      {edges->ui.cannyRadioButton, "cannyRadioButton", "Canny"},
      {edges->ui.grabcutRadioButton, "grabcutRadioButton", "GrabCut"},
      {edges->ui.onlineRadioButton, "onlineRadioButton", "COB (online)"},
      {edges->ui.label, "label", "Min Threshold"}, {edges->ui.grabcutReconfButton, "grabcutReconfButton", "Configure"},
      {edges->ui.cobConnectButton, "cobConnectButton", "Retrieve"}, {edges->ui.label_3, "label_3", "Threshold"},
  };
  for (const auto& w : widgets) {
    EXPECT_EQ(w.widget->objectName(), w.name);
    const auto* label = qobject_cast<QLabel*>(w.widget);
    const auto* button = qobject_cast<QAbstractButton*>(w.widget);
    EXPECT_EQ(label ? label->text() : button->text(), w.text) << w.name;
  }
  EXPECT_TRUE(edges->ui.cannyRadioButton->isChecked());
  EXPECT_EQ(edges->ui.stackedWidget->currentIndex(), 0);
  EXPECT_EQ(edges->ui.stackedWidget->widget(1), edges->ui.grabcutPage);
  EXPECT_EQ(edges->ui.stackedWidget->widget(2), edges->ui.page);
  const QSlider* canny = edges->ui.horizontalSlider;
  EXPECT_EQ(std::vector<int>({canny->minimum(), canny->maximum(), canny->singleStep(), canny->value()}),
            std::vector<int>({0, 200, 2, 30}));
  const QSlider* cob = edges->ui.cobThresSlider;
  EXPECT_EQ(std::vector<int>({cob->minimum(), cob->maximum(), cob->singleStep(), cob->value()}),
            std::vector<int>({0, 100, 1, 20}));
  EXPECT_EQ(edges->ui.buttonBox->standardButtons(), QDialogButtonBox::Ok);
  EXPECT_EQ(edges->edgeMethod, EdgeCanny);
  EXPECT_FALSE(edges->emitOnConfirm);
  EXPECT_FALSE(edges->cobReady);
}

TEST_F(EdgeWindowTest, OpeningShowsTheCannyPageWithAFreshPreviewWhereverItWasLeft) {
  open();
  press(edges->ui.onlineRadioButton);
  edges->ui.horizontalSlider->setValue(80);
  edges->hide();
  open();
  EXPECT_TRUE(edges->ui.cannyRadioButton->isChecked());
  EXPECT_EQ(edges->ui.stackedWidget->currentIndex(), 0);
  EXPECT_FALSE(edges->ui.cobThresSlider->isEnabled());
  EXPECT_TRUE(edges->ui.cobConnectButton->isEnabled());
  EXPECT_EQ(edges->edgeMethod, EdgeCanny);
  EXPECT_EQ(edges->cannyThreshold, 80) << "the slider keeps its value";
  EXPECT_EQ(canvas->core->borderSource, BorderCannyPreview);
  // The preview is the core's preview map, one screen pixel per picture pixel.
  const cv::Mat shown = preview();
  ASSERT_EQ(shown.size(), picture.size());
  EXPECT_EQ(cv::norm(shown, canvas->core->labelMap, cv::NORM_INF), 0);
  EXPECT_GE(edges->width(), picture.cols) << "the window fits its preview";
}

// A photograph larger than the screen: the preview keeps one screen pixel per picture pixel and
// scrolls, and the whole window, Ok included, stays on the screen (the window has no close button:
// an Ok off the screen leaves the user no way out). A small one is shown whole, without scroll bars.
TEST_F(EdgeWindowTest, PreviewScrollsWithinTheScreenAndOkStaysOnIt) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const struct {
    cv::Size size;
    bool scrolls;
  } cases[] = {{picture.size(), false}, {cv::Size(4000, 3000), true}, {cv::Size(3000, 200), true}};
  for (const auto& c : cases) {
    cv::Mat large;
    cv::resize(picture, large, c.size, 0, 0, cv::INTER_NEAREST);
    canvas->core->picture = large;
    open();
    const QSize shown = edges->ui.perviewLabel->pixmap(Qt::ReturnByValue).size();
    EXPECT_EQ(shown, QSize(c.size.width, c.size.height)) << c.size;
    EXPECT_EQ(edges->ui.perviewLabel->size(), shown) << c.size;
    EXPECT_EQ(edges->ui.perviewLabel->pixmap(Qt::ReturnByValue).toImage().format(), QImage::Format_Grayscale8)
        << "a preview four times its size in memory";
    EXPECT_LE(edges->frameGeometry().height(), screen.height()) << c.size;
    EXPECT_LE(edges->frameGeometry().width(), screen.width()) << c.size;
    const QWidget* ok = edges->ui.buttonBox->button(QDialogButtonBox::Ok);
    const QRect okOnScreen(ok->mapToGlobal(QPoint(0, 0)), ok->size());
    EXPECT_TRUE(screen.contains(okOnScreen)) << c.size;
    const QScrollArea* area = edges->ui.previewScrollArea;
    const bool scrolls = area->horizontalScrollBar()->maximum() > 0 || area->verticalScrollBar()->maximum() > 0;
    EXPECT_EQ(scrolls, c.scrolls) << c.size;
    if (!c.scrolls) {
      EXPECT_EQ(area->viewport()->size(), shown);
    }
    edges->hide();
  }
}

TEST_F(EdgeWindowTest, CannySliderPreviewsItsThresholdAndZeroGivesThresholdsZero) {
  open();
  const cv::Mat at30 = preview();
  edges->ui.horizontalSlider->setValue(120);
  const cv::Mat at120 = preview();
  EXPECT_LT(cv::countNonZero(at120), cv::countNonZero(at30));
  edges->ui.horizontalSlider->setValue(0);
  cv::Mat grey, expected;
  cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
  cv::blur(grey, grey, cv::Size(3, 3));
  cv::Canny(grey, expected, 0, 0, 3, false);
  EXPECT_EQ(cv::norm(preview(), expected, cv::NORM_INF), 0);
  EXPECT_EQ(edges->cannyThreshold, 0);
}

// Sequences of presses and slider moves, then Ok: the page shown, the method, the edges Ok hands to
// the core and whether edgeConfirmed is emitted.
TEST_F(EdgeWindowTest, StateRulesDecideWhatOkApplies) {
  enum Step { Canny, GrabCut, Cob, Retrieve, Configure, CannyTo60, CobTo40, Reopen };
  enum Applied { CannyEdges, GrabCutEdges, CobEdges };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    int page, method;
    Applied applied;
    double threshold;  // of the Canny edges
  };
  const Case cases[] = {
      {"as opened", {}, 0, EdgeCanny, CannyEdges, 30},
      {"COB before any retrieval only shows its page", {Cob}, 2, EdgeCanny, CannyEdges, 30},
      {"GrabCut without Configure keeps the method", {GrabCut}, 1, EdgeCanny, CannyEdges, 30},
      {"the Canny slider", {CannyTo60}, 0, EdgeCanny, CannyEdges, 60},
      {"a GrabCut session", {GrabCut, Configure}, 1, EdgeGrabCut, GrabCutEdges, 0},
      {"a retrieval", {Cob, Retrieve}, 2, EdgeCob, CobEdges, 0},
      {"Canny after a retrieval", {Cob, Retrieve, Canny}, 0, EdgeCanny, CannyEdges, 30},
      {"COB again re-thresholds the held result", {Cob, Retrieve, Canny, Cob}, 2, EdgeCob, CobEdges, 0},
      {"the GrabCut page after a retrieval", {Cob, Retrieve, CobTo40, GrabCut}, 1, EdgeCob, CobEdges, 0},
      {"the Canny slider after a session", {GrabCut, Configure, CannyTo60}, 1, EdgeCanny, CannyEdges, 60},
      {"reopening drops the retrieval", {Cob, Retrieve, Reopen, Cob}, 2, EdgeCanny, CannyEdges, 30},
  };
  for (bool emitOnConfirm : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (emitOnConfirm ? ", entering border editing" : ""));
      edges->ui.horizontalSlider->setValue(30);
      edges->ui.cobThresSlider->setValue(20);
      open(emitOnConfirm);
      for (Step step : c.steps) {
        switch (step) {
          case Canny: press(edges->ui.cannyRadioButton); break;
          case GrabCut: press(edges->ui.grabcutRadioButton); break;
          case Cob: press(edges->ui.onlineRadioButton); break;
          case Retrieve: retrieve(); break;
          case Configure: edges->ui.grabcutReconfButton->click(); break;
          case CannyTo60: edges->ui.horizontalSlider->setValue(60); break;
          case CobTo40: edges->ui.cobThresSlider->setValue(40); break;
          case Reopen:
            edges->hide();
            open(emitOnConfirm);
            break;
        }
      }
      EXPECT_EQ(edges->ui.stackedWidget->currentIndex(), c.page);
      EXPECT_EQ(edges->edgeMethod, c.method);
      const cv::Mat grabCutPreview = c.applied == GrabCutEdges ? preview() : cv::Mat();
      QSignalSpy confirmed(edges, &CannyParamWidget::edgeConfirmed);
      edges->ui.buttonBox->button(QDialogButtonBox::Ok)->click();
      EXPECT_FALSE(edges->isVisible());
      EXPECT_EQ(confirmed.count(), emitOnConfirm ? 1 : 0);
      ov::Orvane* core = canvas->core;
      EXPECT_TRUE(core->labelsValid);
      const cv::Mat applied = edgesOf(core->labelMap);
      if (c.applied == CannyEdges) {
        EXPECT_EQ(core->borderSource, BorderCannyLabelled);
        EXPECT_EQ(cv::norm(applied, labelledCanny(c.threshold), cv::NORM_INF), 0);
      } else if (c.applied == CobEdges) {
        EXPECT_EQ(core->borderSource, BorderFromEdgeImage);
        const int threshold = edges->ui.cobThresSlider->value();
        EXPECT_EQ(cv::norm(applied, labelledEdgeImage(edges->cobProbabilities > threshold / 100.0), cv::NORM_INF), 0);
        EXPECT_GT(cv::countNonZero(applied), 200) << "the ring";
      } else {
        EXPECT_EQ(core->borderSource, BorderFromEdgeImage);
        EXPECT_EQ(cv::norm(applied, grabCutPreview, cv::NORM_INF), 0) << "the preview showed what Ok keeps";
        EXPECT_TRUE(encloses(applied, cv::Rect(190, 100, 100, 170))) << "GrabCut's outline of the can";
      }
    }
  }
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
}

TEST_F(EdgeWindowTest, ProbabilityEqualToTheThresholdIsNoEdge) {
  service.reply = R"({"status":"success","rows":[1,2,3],"cols":[1,2,3],"values":[0.2,0.21,0.19]})";
  open();
  press(edges->ui.onlineRadioButton);
  retrieve();
  EXPECT_EQ(edges->ui.cobThresSlider->value(), 20);
  EXPECT_EQ(edges->cobEdges.at<uchar>(1, 1), 0);
  EXPECT_EQ(edges->cobEdges.at<uchar>(2, 2), 255);
  EXPECT_EQ(edges->cobEdges.at<uchar>(3, 3), 0);
  EXPECT_EQ(cv::norm(preview(), edges->cobEdges, cv::NORM_INF), 0);
}

// GrabCut finds nothing without a picture, or in one of a single pixel (no background sample): the
// user is told so, and the window and the core's edges stay as they were.
TEST_F(EdgeWindowTest, GrabCutThatFindsNothingSaysSoAndChangesNothing) {
  const struct {
    const char* what;
    cv::Mat picture;
  } cases[] = {{"no picture", cv::Mat()}, {"one pixel", cv::Mat(1, 1, CV_8UC3, cv::Scalar(10, 20, 30))}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.clear();
    canvas->core->resetScene(false);
    canvas->core->picture = c.picture;
    open();
    EXPECT_NO_THROW(edges->ui.horizontalSlider->setValue(44));
    press(edges->ui.grabcutRadioButton);
    const cv::Mat labelsBefore = canvas->core->labelMap;
    EXPECT_NO_THROW(edges->ui.grabcutReconfButton->click());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].toStdString(),
              "Border Detection|GrabCut found no object to outline in this picture, so the edges were not changed.");
    EXPECT_EQ(edges->edgeMethod, EdgeCanny) << "Ok applies what it applied before the session";
    EXPECT_TRUE(controlsEnabled(edges));
    EXPECT_EQ(canvas->core->borderSource, BorderCannyPreview);
    EXPECT_EQ(canvas->core->labelMap.data, labelsBefore.data) << "the same map";
    EXPECT_NO_THROW(edges->ui.buttonBox->button(QDialogButtonBox::Ok)->click());
    EXPECT_FALSE(edges->isVisible());
  }
}

// The interactive session through HighGUI itself, driven by real X events from xdotool.

// Enter is ignored while an iteration runs: it is pressed until the session's window ($W) has
// gone, and never into the window of a later test's session.
const QString kEnterOnceTheIterationIsDone =
    "while sleep 0.2 && xdotool search --onlyvisible --name 'Grabcut Interactive Session' | grep -qx \"$W\"; do "
    "xdotool key Return; done";

class InteractiveSessionTest : public EdgeWindowTest {
protected:
  // Runs Configure while script (xdotool commands on the window $W) is played into the session's
  // window once it is open, or the window is closed as the window system's close button does.
  // Keys go to the focused window, the session's: sent to a named window, a key ending the
  // session would leave its release undelivered and the key held down in the X server;
  // checks the session window is the modal one beside the disabled edge window. A session still
  // open after 60 seconds is closed and counts as hung.
  void runSession(const QString& script) {
    runSession([script](QWidget*) { return script; });
  }
  // As above, the script made once the session's window shows the picture at the size shown (the
  // can photograph's own by default; after five seconds the script is made anyway).
  void runSession(const std::function<QString(QWidget* session)>& scriptFor, QSize shown = QSize(480, 360)) {
    driveSession = true;
    bool checked = false;
    hung = false;
    QElapsedTimer sinceModal;
    // Waits for the session's window to show the picture, modal, before playing the script into it.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QWidget* session = sessionWindow();
      if (checked || !session || QApplication::activeModalWidget() != session) return;
      if (!sinceModal.isValid()) sinceModal.start();
      const auto* view = session->findChild<QGraphicsView*>();
      if ((!view || view->viewport()->size() != shown) && sinceModal.elapsed() < 5000) return;
      checked = true;
      EXPECT_TRUE(edges->isVisible());
      EXPECT_FALSE(edges->ui.cannyRadioButton->isEnabled());
      EXPECT_FALSE(edges->ui.grabcutReconfButton->isEnabled());
      EXPECT_FALSE(edges->ui.buttonBox->isEnabled());
      EXPECT_TRUE(edges->ui.perviewLabel->isEnabled()) << "a disabled preview is drawn anew at every paint";
      const QString script = scriptFor(session);
      if (script.isEmpty()) {
        session->close();
        return;
      }
      QProcess::startDetached("/bin/sh", {"-c", "W=$(xdotool search --onlyvisible --name 'Grabcut Interactive Session' "
                                                "| head -1) && " + script});
    });
    poll.start(50);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [this] {
      hung = true;
      if (QWidget* session = sessionWindow()) session->close();
    });
    watchdog.start(60000);
    press(edges->ui.grabcutRadioButton);
    edges->ui.grabcutReconfButton->click();
    watchdog.stop();
    EXPECT_TRUE(checked) << "the session's window never showed as the modal window";
    EXPECT_FALSE(hung) << "the session did not end";
    EXPECT_EQ(sessionWindow(), nullptr);
    EXPECT_TRUE(controlsEnabled(edges));
    EXPECT_EQ(QApplication::activeModalWidget(), edges);
  }

  bool hung = false;
};

// A drag over the can's upper half, 'n' and Enter: the outline of what the rectangle holds.
TEST_F(InteractiveSessionTest, DragNextAndEnterHandTheSessionsEdgesOver) {
  open();
  runSession(
      "xdotool mousemove --window $W 150 40 mousedown 1 mousemove --window $W 240 110 mousemove --window $W 330 180 "
      "mouseup 1 && sleep 0.3 && xdotool key n && " + kEnterOnceTheIterationIsDone);
  EXPECT_EQ(edges->edgeMethod, EdgeGrabCut);
  EXPECT_EQ(canvas->core->borderSource, BorderFromEdgeImage);
  EXPECT_TRUE(canvas->core->labelsValid);
  const cv::Mat applied = edgesOf(canvas->core->labelMap);
  EXPECT_EQ(cv::norm(preview(), applied, cv::NORM_INF), 0);
  // GrabCut's models start from a random draw: of the can's upper half it keeps at least the top
  // below the lid.
  EXPECT_TRUE(encloses(applied, cv::Rect(195, 95, 90, 35))) << "the top of the can";
  EXPECT_EQ(cv::countNonZero(applied(cv::Rect(0, 185, applied.cols, applied.rows - 185))), 0)
      << "nothing below the rectangle";
  EXPECT_GT(cv::countNonZero(applied), 200);
}

// Escape ends the session with -1: the automatic GrabCut, whose rectangle takes in the whole can.
TEST_F(InteractiveSessionTest, EscapeFallsBackToTheAutomaticGrabCut) {
  open();
  runSession(
      "xdotool mousemove --window $W 150 40 mousedown 1 mousemove --window $W 330 180 mouseup 1 && sleep 0.3 && "
      "xdotool key Escape");
  EXPECT_EQ(edges->edgeMethod, EdgeGrabCut);
  EXPECT_EQ(canvas->core->borderSource, BorderFromEdgeImage);
  const cv::Mat applied = edgesOf(canvas->core->labelMap);
  EXPECT_TRUE(encloses(applied, cv::Rect(190, 100, 100, 170))) << "the whole can's body";
  EXPECT_GT(cv::countNonZero(applied(cv::Rect(0, 260, applied.cols, applied.rows - 260))), 0) << "its foot too";
  EXPECT_EQ(cv::norm(preview(), applied, cv::NORM_INF), 0);
}

// The user closes the session's window: the key loop ends as for Escape instead of waiting for ever.
TEST_F(InteractiveSessionTest, ClosingTheSessionWindowEndsTheSession) {
  open();
  runSession(QString());
  EXPECT_EQ(edges->edgeMethod, EdgeGrabCut);
  EXPECT_TRUE(encloses(edgesOf(canvas->core->labelMap), cv::Rect(190, 100, 100, 170)));
}

// Closing the session's window while an iteration runs ends the session at once (the iteration's
// redraws do not open the window again) and starts the automatic run, which Abort gives up.
TEST_F(InteractiveSessionTest, ClosingTheWindowWhileAnIterationRunsEndsTheSession) {
  open();
  const cv::Mat labelsBefore = canvas->core->labelMap;
  // The picture's last row, darkened by the working line while the iteration runs.
  const double lastRowBrightness = cv::mean(picture.row(picture.rows - 1))[1];
  double shownLastRowBrightness = -1;
  QTimer closer;
  closer.setSingleShot(true);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    QWidget* session = sessionWindow();
    if (!session) return;
    if (const auto* view = session->findChild<QGraphicsView*>()) {
      const QImage shown = view->viewport()->grab().toImage();
      double sum = 0;
      for (int x = 0; x < shown.width(); ++x) sum += qGreen(shown.pixel(x, shown.height() - 1));
      shownLastRowBrightness = sum / shown.width();
    }
    session->close();
  });
  QTimer abortWhenShown;
  QObject::connect(&abortWhenShown, &QTimer::timeout, [&] {
    if (edges->waitingWidget->isVisible()) edges->waitingWidget->ui.buttonBox->button(QDialogButtonBox::Abort)->click();
  });
  abortWhenShown.start(20);
  HeldGrabCut held;
  runSession([&](QWidget*) {
    closer.start(1500);
    return QString(
        "xdotool mousemove --window $W 150 40 mousedown 1 mousemove --window $W 330 180 mouseup 1 && sleep 0.3 && "
        "xdotool key n");
  });
  EXPECT_GE(shownLastRowBrightness, 0);
  EXPECT_LT(shownLastRowBrightness, lastRowBrightness * 0.5) << "no iteration was running when the window closed";
  EXPECT_FALSE(held.timedOut()) << "the session or the automatic run waited for the iteration";
  EXPECT_EQ(edges->edgeMethod, EdgeCanny);
  EXPECT_EQ(canvas->core->labelMap.data, labelsBefore.data) << "the same map";
}

// A 12-megapixel picture on a 1920 x 1080 screen: the session's window fits the screen, showing
// the picture at 0.36 of its size (1440 x 1080), and a drag lands on the picture pixels under the
// cursor: from display pixel (500, 300) to (1000, 800), whose centres scaled by 4000 / 1440 are
// picture pixels (1390, 834) and (2779, 2223). Enter hands over the outline of that rectangle.
TEST_F(InteractiveSessionTest, TwelveMegapixelSessionFitsTheScreenAndADragLandsOnItsPixels) {
  cv::Mat large;
  cv::resize(picture, large, cv::Size(4000, 3000), 0, 0, cv::INTER_NEAREST);
  canvas->core->picture = large;
  open();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_EQ(screen.size(), QSize(1920, 1080));
  runSession([&](QWidget* session) {
    EXPECT_TRUE(screen.contains(session->frameGeometry())) << "the session's window fits the screen";
    const auto* view = session->findChild<QGraphicsView*>();
    if (!view) {
      ADD_FAILURE() << "no picture view in the session's window";
      return QString();
    }
    EXPECT_EQ(view->viewport()->size(), QSize(1440, 1080));
    const auto at = [&](int x, int y) {
      const QPoint p = view->viewport()->mapTo(session, QPoint(x, y));
      return QString(" mousemove --window $W %1 %2").arg(p.x()).arg(p.y());
    };
    return "xdotool" + at(500, 300) + " mousedown 1" + at(700, 500) + at(1000, 800) + " mouseup 1 && sleep 0.3 && " +
           kEnterOnceTheIterationIsDone;
  }, QSize(1440, 1080));
  EXPECT_EQ(edges->edgeMethod, EdgeGrabCut);
  const cv::Mat applied = edgesOf(canvas->core->labelMap);
  ASSERT_EQ(applied.size(), cv::Size(4000, 3000));
  // Canny marks one of the two pixels on either side of each of the rectangle's borders.
  const auto edgeColumns = [&](int row, int from, int to) {
    std::vector<int> found;
    for (int x = from; x < to; ++x)
      if (applied.at<uchar>(row, x)) found.push_back(x);
    return found;
  };
  const auto edgeRows = [&](int column, int from, int to) {
    std::vector<int> found;
    for (int y = from; y < to; ++y)
      if (applied.at<uchar>(y, column)) found.push_back(y);
    return found;
  };
  const auto within = [](const std::vector<int>& found, int a, int b) {
    return !found.empty() && std::all_of(found.begin(), found.end(), [&](int v) { return v == a || v == b; });
  };
  EXPECT_TRUE(within(edgeColumns(1500, 1370, 1410), 1389, 1390)) << "the left side";
  EXPECT_TRUE(within(edgeColumns(1500, 2759, 2799), 2778, 2779)) << "the right side";
  EXPECT_TRUE(within(edgeRows(2000, 814, 854), 833, 834)) << "the top side";
  EXPECT_TRUE(within(edgeRows(2000, 2203, 2243), 2222, 2223)) << "the bottom side";
  EXPECT_EQ(cv::countNonZero(applied(cv::Rect(1400, 850, 1360, 1360))), 0) << "nothing inside";
}

// The automatic run goes on beside the event loop under the waiting window: a timer keeps firing,
// closing the window is refused, and Abort leaves the window, its preview and the core's edges as
// they were before Configure. Let through, the same run hands over exactly the edges of a run on
// the GUI thread.
TEST_F(EdgeWindowTest, AbortGivesTheAutomaticRunUpAndLeavesTheWindowAsItWas) {
  open();
  const cv::Mat labelsBefore = canvas->core->labelMap;
  const cv::Mat previewBefore = preview();
  int ticks = 0, ticksAtShow = -1;
  bool closeRefused = false, abortEnabled = false;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start(10);
  QTimer abortOnceRunning;
  QObject::connect(&abortOnceRunning, &QTimer::timeout, [&] {
    if (!edges->waitingWidget->isVisible()) return;
    if (ticksAtShow < 0) ticksAtShow = ticks;
    if (ticks < ticksAtShow + 10) return;
    abortOnceRunning.stop();
    closeRefused = !edges->close() && edges->isVisible();
    QAbstractButton* abort = edges->waitingWidget->ui.buttonBox->button(QDialogButtonBox::Abort);
    abortEnabled = abort->isEnabled();
    abort->click();
  });
  {
    HeldGrabCut held;
    abortOnceRunning.start(10);
    press(edges->ui.grabcutRadioButton);
    edges->ui.grabcutReconfButton->click();
    EXPECT_FALSE(held.timedOut()) << "Configure waited for the run";
  }
  EXPECT_GE(ticksAtShow, 0) << "the waiting window was shown";
  EXPECT_TRUE(closeRefused);
  EXPECT_TRUE(abortEnabled);
  EXPECT_FALSE(edges->waitingWidget->isVisible());
  EXPECT_TRUE(edges->isVisible());
  EXPECT_TRUE(controlsEnabled(edges));
  EXPECT_EQ(edges->edgeMethod, EdgeCanny);
  EXPECT_EQ(canvas->core->borderSource, BorderCannyPreview);
  EXPECT_EQ(canvas->core->labelMap.data, labelsBefore.data) << "the same map";
  EXPECT_EQ(cv::norm(preview(), previewBefore, cv::NORM_INF), 0);
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();

  const uint64 seed = 0x9E3779B97F4A7C15ULL;
  cv::theRNG().state = seed;
  cv::Mat expected;
  grabCutAuto(picture, expected);
  cv::theRNG().state = seed;
  edges->ui.grabcutReconfButton->click();
  EXPECT_EQ(edges->edgeMethod, EdgeGrabCut);
  EXPECT_EQ(canvas->core->borderSource, BorderFromEdgeImage);
  EXPECT_TRUE(canvas->core->labelsValid);
  EXPECT_EQ(cv::norm(edgesOf(canvas->core->labelMap), labelledEdgeImage(expected), cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(preview(), edgesOf(canvas->core->labelMap), cv::NORM_INF), 0);
}

// Closed by the window manager instead of Ok, the window takes its edges as Ok does: labelled and
// bottom row first, and border editing starts (the right way up) when the caller asked for it.
TEST_F(EdgeWindowTest, ClosingTheWindowTakesTheEdgesAsOkDoes) {
  for (bool emitOnConfirm : {false, true}) {
    SCOPED_TRACE(emitOnConfirm ? "entering border editing" : "after a picture load");
    canvas->borderEditImage.release();
    open(emitOnConfirm);
    QSignalSpy confirmed(edges, &CannyParamWidget::edgeConfirmed);
    edges->windowHandle()->close();
    EXPECT_FALSE(edges->isVisible());
    EXPECT_EQ(confirmed.count(), emitOnConfirm ? 1 : 0);
    ov::Orvane* core = canvas->core;
    EXPECT_TRUE(core->labelsValid);
    EXPECT_EQ(core->borderSource, BorderCannyLabelled);
    ASSERT_EQ(core->labelMap.type(), CV_32SC1);
    EXPECT_EQ(cv::norm(edgesOf(core->labelMap), labelledCanny(30), cv::NORM_INF), 0);
    if (emitOnConfirm) {
      ASSERT_FALSE(canvas->borderEditImage.empty());
      EXPECT_EQ(cv::norm(canvas->borderEditImage, core->labelMap > 0, cv::NORM_INF), 0);
    }
  }
}

// Ok that runs out of memory while it labels the edges leaves the core's maps as they were, for
// Canny's edges and the service's alike. The user may go back to the window, or leave it with the
// edges the core had when it was shown, even when there is no memory for them either: the modal
// window never holds the program.
TEST_F(EdgeWindowTest, OkThatRunsOutOfMemoryLetsTheUserGoBackOrLeaveWithTheEarlierEdges) {
  ov::Orvane* core = canvas->core;
  const cv::Mat earlier = core->labelMap.clone();
  ASSERT_EQ(earlier.type(), CV_32SC1);
  ASSERT_GT(cv::countNonZero(earlier), 1000);
  const int earlierSource = core->borderSource;
  ASSERT_EQ(earlierSource, BorderCannyLabelled);
  const cv::Mat distances = core->distanceMap.clone();
  const cv::Mat nearest = core->nearestLabelMap.clone();
  // A 32-bit map of the picture's size cannot be had.
  const std::size_t mapBytes = picture.total() * 4;
  const QString failed = "Border Detection|These edges could not be taken. There is not enough memory to label them.";
  const auto expectEarlierDerivedMaps = [&] {
    ASSERT_EQ(core->distanceMap.size(), distances.size());
    ASSERT_EQ(core->nearestLabelMap.size(), nearest.size());
    EXPECT_EQ(cv::norm(core->distanceMap, distances, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(core->nearestLabelMap, nearest, cv::NORM_INF), 0);
  };

  struct Method {
    const char* name;
    // Chooses the method's edges in the opened window; then what Ok keeps of them, and from where.
    std::function<void()> choose;
    std::function<cv::Mat()> kept;
    int source;
  };
  const Method methods[] = {
      {"Canny", [&] { edges->ui.horizontalSlider->setValue(60); }, [&] { return labelledCanny(60); },
       BorderCannyLabelled},
      {"the service",
       [&] {
         press(edges->ui.onlineRadioButton);
         retrieve();
         edges->ui.cobThresSlider->setValue(50);
       },
       [&] { return labelledEdgeImage(edges->cobProbabilities > 0.5); }, BorderFromEdgeImage},
  };
  struct Case {
    const char* name;
    const char* choice;
    bool memoryForTheEarlierEdges;
  };
  const Case cases[] = {
      {"back to the window", "Back", true},
      {"leaving with the earlier edges", "Keep the earlier edges", true},
      {"leaving without memory for them", "Keep the earlier edges", false},
  };
  for (const Method& method : methods) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << method.name << ", " << c.name);
      open(true);
      method.choose();
      const cv::Mat preview = core->labelMap;
      ASSERT_EQ(preview.type(), CV_8UC1);
      QSignalSpy confirmed(edges, &CannyParamWidget::edgeConfirmed);
      boxes.clear();
      boxChoice = c.choice;
      auto failing = std::make_unique<FailingMatAllocator>(mapBytes);
      if (c.memoryForTheEarlierEdges) beforeAnswer = [&failing] { failing.reset(); };
      edges->ui.buttonBox->button(QDialogButtonBox::Ok)->click();
      failing.reset();
      beforeAnswer = nullptr;
      EXPECT_EQ(boxes, QStringList{failed});
      expectEarlierDerivedMaps();
      if (c.choice == QString("Back")) {
        EXPECT_TRUE(edges->isVisible());
        EXPECT_EQ(confirmed.count(), 0);
        EXPECT_EQ(core->labelMap.data, preview.data) << "the preview stays, to be taken again";
        EXPECT_FALSE(core->labelsValid);
        // With the memory back, Ok takes the edges.
        boxChoice.clear();
        edges->ui.buttonBox->button(QDialogButtonBox::Ok)->click();
        EXPECT_FALSE(edges->isVisible());
        EXPECT_TRUE(core->labelsValid);
        EXPECT_EQ(core->borderSource, method.source);
        const cv::Mat kept = method.kept();
        EXPECT_GT(cv::countNonZero(kept), 200);
        EXPECT_EQ(cv::norm(edgesOf(core->labelMap), kept, cv::NORM_INF), 0);
        // The next cases start from the edges of before.
        core->labelMap = earlier.clone();
        core->distanceMap = distances.clone();
        core->nearestLabelMap = nearest.clone();
        core->borderSource = earlierSource;
        continue;
      }
      EXPECT_FALSE(edges->isVisible());
      EXPECT_EQ(confirmed.count(), 1);
      if (c.memoryForTheEarlierEdges) {
        EXPECT_TRUE(core->labelsValid);
        EXPECT_EQ(core->borderSource, earlierSource);
        ASSERT_EQ(core->labelMap.type(), CV_32SC1);
        EXPECT_EQ(cv::norm(core->labelMap, earlier, cv::NORM_INF), 0) << "the same curves, by the same numbers";
      } else {
        EXPECT_FALSE(core->labelsValid);
        EXPECT_EQ(core->labelMap.data, preview.data);
      }
    }
  }
}

// Ok labels a large picture's edges, Canny's and the service's, on a worker while the window serves
// its events: its controls take no input and a close is refused meanwhile; a quick labelling never
// shows the waiting window, a long one does, and its Abort leaves the window, its preview and the
// core's maps as they were before Ok, even once the given-up labelling has ended; running out of
// memory there brings the usual box. Ok again takes the edges, labelled as on the GUI thread. The can photograph mirror-tiled to two megapixels; the
// service's result, a ring, is put in place as its reply leaves it.
TEST_F(EdgeWindowTest, OkLabelsALargePicturesEdgesOnAWorkerAndAbortLeavesTheWindowAsItWas) {
  ov::Orvane* core = canvas->core;
  const std::string largePath = "large_can.png";
  ASSERT_TRUE(cv::imwrite(largePath, mirrorTiled(picture, cv::Size(1600, 1250))));
  ASSERT_TRUE(core->loadImage(largePath, false));
  picture = core->getPicture();
  cv::Mat ring = cv::Mat::zeros(picture.size(), CV_64FC1);
  cv::circle(ring, cv::Point(800, 625), 400, cv::Scalar(0.6), 1);
  struct Method {
    const char* name;
    std::function<void()> choose;
    std::function<cv::Mat()> kept;
    int method;
    int source;
  };
  const Method methods[] = {
      {"Canny", [&] { edges->ui.horizontalSlider->setValue(60); }, [&] { return labelledCanny(60); }, EdgeCanny,
       BorderCannyLabelled},
      {"the service",
       [&] {
         edges->cobProbabilities = ring;
         edges->cobReady = true;
         press(edges->ui.onlineRadioButton);
         edges->ui.cobThresSlider->setValue(50);
       },
       [&] { return labelledEdgeImage(ring > 0.5); }, EdgeCob, BorderFromEdgeImage},
  };
  int waitingShows = 0;
  EventCounter showsOfTheWaitingWindow(edges->waitingWidget, QEvent::Show, waitingShows);
  for (const Method& method : methods) {
    SCOPED_TRACE(method.name);
    open(true);
    method.choose();
    const cv::Mat labelsBefore = core->labelMap;
    const cv::Mat distancesBefore = core->distanceMap;
    const cv::Mat previewBefore = preview();
    const int sourceBefore = core->borderSource;
    const int workersBefore = workersRunning();
    QSignalSpy confirmed(edges, &CannyParamWidget::edgeConfirmed);
    boxes.clear();
    waitingShows = 0;
    int ticks = 0, ticksWhenHeld = -1, ticksAtAbort = -1;
    bool closeRefused = false, controlsWereDisabled = false;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(10);
    auto held = std::make_unique<HeldWorkerMatrices>(picture.total() * 4);
    QTimer abortWhenShown;
    QObject::connect(&abortWhenShown, &QTimer::timeout, [&] {
      if (ticksWhenHeld < 0 && held->holding()) ticksWhenHeld = ticks;
      if (!edges->waitingWidget->isVisible()) return;
      abortWhenShown.stop();
      ticksAtAbort = ticks;
      controlsWereDisabled = !controlsEnabled(edges);
      closeRefused = !edges->close() && edges->isVisible();
      edges->waitingWidget->ui.buttonBox->button(QDialogButtonBox::Abort)->click();
    });
    abortWhenShown.start(10);
    edges->ui.buttonBox->button(QDialogButtonBox::Ok)->click();
    abortWhenShown.stop();
    EXPECT_GE(ticksWhenHeld, 0) << "the labelling ran on a worker";
    ASSERT_GE(ticksAtAbort, 0) << "the waiting window was shown";
    EXPECT_GT(ticksAtAbort - ticksWhenHeld, 20) << "events were served meanwhile";
    EXPECT_TRUE(controlsWereDisabled);
    EXPECT_TRUE(closeRefused);
    held->release();
    EXPECT_TRUE(workersBackTo(workersBefore));
    held.reset();
    EXPECT_TRUE(edges->isVisible());
    EXPECT_FALSE(edges->waitingWidget->isVisible());
    EXPECT_TRUE(controlsEnabled(edges));
    EXPECT_EQ(confirmed.count(), 0);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    EXPECT_EQ(edges->edgeMethod, method.method);
    EXPECT_FALSE(core->labelsValid);
    EXPECT_EQ(core->borderSource, sourceBefore);
    EXPECT_EQ(core->labelMap.data, labelsBefore.data) << "the preview's map stays";
    EXPECT_EQ(core->distanceMap.data, distancesBefore.data);
    EXPECT_EQ(cv::norm(preview(), previewBefore, cv::NORM_INF), 0);

    // A labelling that runs out of memory on the worker is told as on the GUI thread.
    boxChoice = "Back";
    {
      FailingMatAllocator failing(picture.total() * 4);
      edges->ui.buttonBox->button(QDialogButtonBox::Ok)->click();
    }
    boxChoice.clear();
    EXPECT_EQ(boxes, QStringList{"Border Detection|These edges could not be taken. There is not enough memory to "
                                 "label them."});
    EXPECT_TRUE(edges->isVisible());
    EXPECT_TRUE(controlsEnabled(edges));
    EXPECT_EQ(confirmed.count(), 0);
    EXPECT_EQ(core->labelMap.data, labelsBefore.data);

    waitingShows = 0;
    edges->ui.buttonBox->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(waitingShows, 0) << "a quick labelling shows no waiting window";
    EXPECT_FALSE(edges->isVisible());
    EXPECT_EQ(confirmed.count(), 1);
    EXPECT_TRUE(core->labelsValid);
    EXPECT_EQ(core->borderSource, method.source);
    const cv::Mat kept = method.kept();
    EXPECT_GT(cv::countNonZero(kept), 200);
    EXPECT_EQ(cv::norm(edgesOf(core->labelMap), kept, cv::NORM_INF), 0);
  }
}

// After a GrabCut session the snapping reads GrabCut's edges: an Ok that fails later, on other
// edges, leaves with those, by their own source.
TEST_F(EdgeWindowTest, OkThatFailsAfterAGrabCutSessionLeavesWithGrabCutsEdges) {
  ov::Orvane* core = canvas->core;
  ASSERT_EQ(core->borderSource, BorderCannyLabelled);
  open(true);
  press(edges->ui.grabcutRadioButton);
  edges->ui.grabcutReconfButton->click();
  ASSERT_EQ(core->borderSource, BorderFromEdgeImage);
  const cv::Mat grabCutLabels = core->labelMap.clone();
  ASSERT_GT(cv::countNonZero(grabCutLabels), 200);
  edges->ui.horizontalSlider->setValue(60);
  ASSERT_EQ(core->labelMap.type(), CV_8UC1);
  boxChoice = "Keep the earlier edges";
  // The memory comes back before the box is answered.
  auto failing = std::make_unique<FailingMatAllocator>(picture.total() * 4);
  beforeAnswer = [&failing] { failing.reset(); };
  edges->ui.buttonBox->button(QDialogButtonBox::Ok)->click();
  beforeAnswer = nullptr;
  EXPECT_EQ(boxes.size(), 1);
  EXPECT_FALSE(edges->isVisible());
  EXPECT_EQ(core->borderSource, BorderFromEdgeImage);
  EXPECT_TRUE(core->labelsValid);
  ASSERT_EQ(core->labelMap.type(), CV_32SC1);
  EXPECT_EQ(cv::norm(core->labelMap, grabCutLabels, cv::NORM_INF), 0);
}

// A picture is let in when the memory left holds the bytes a pixel it is reckoned at; then the
// window's Ok must find room for its labels too, not only the open, for Canny's edges and for the
// service's, whose probabilities the window holds beside them. A 12-megapixel photograph under an
// address-space limit that leaves just that (and the file's bytes, held while it is checked), in a
// process of its own started afresh. The service's result is put in place as its reply leaves it.
TEST_F(EdgeWindowTest, APictureLetInLeavesRoomForTheWindowsOk) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const cv::Size size(4000, 3000);
  const std::string path = (workingDirectory.path() / "large.png").string();
  ASSERT_TRUE(cv::imwrite(path, mirrorTiled(cv::imread(ORVANE_TEST_DATA_DIR "/photos/aloeL.jpg"), size)));
  const auto okUnderTheLimit = [&](bool serviceEdges) {
    // Shown once first: the window's own threads and buffers are in place before the limit.
    open();
    edges->ui.buttonBox->button(QDialogButtonBox::Ok)->click();
    std::uint64_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const std::uint64_t limit = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) +
                                std::uint64_t(size.area()) * ov::kPictureBytesPerPixel + fs::file_size(path) +
                                (std::uint64_t(16) << 20);
    const rlimit addressSpace{limit, limit};
    if (setrlimit(RLIMIT_AS, &addressSpace) != 0) _exit(2);
    std::string problem;
    const cv::Mat picture = canvas->core->readPicture(path, &problem);
    if (picture.empty()) {
      std::cerr << "refused: " << problem << std::endl;
      _exit(3);
    }
    if (!canvas->core->loadImage(path, picture, false, &problem)) {
      std::cerr << "not opened: " << problem << std::endl;
      _exit(4);
    }
    open();
    if (serviceEdges) {
      edges->cobProbabilities = cv::Mat::zeros(size, CV_64FC1);
      cv::circle(edges->cobProbabilities, cv::Point(2000, 1500), 1000, cv::Scalar(0.6), 3);
      edges->cobReady = true;
      edges->onCOBSliderMoved(edges->ui.cobThresSlider->value());
    } else {
      edges->ui.horizontalSlider->setValue(20);
    }
    boxes.clear();
    edges->ui.buttonBox->button(QDialogButtonBox::Ok)->click();
    if (!boxes.isEmpty()) std::cerr << boxes.join("; ").toStdString() << std::endl;
    _exit(boxes.isEmpty() && !edges->isVisible() && canvas->core->labelsValid ? 0 : 5);
  };
  for (bool serviceEdges : {false, true}) {
    SCOPED_TRACE(serviceEdges ? "the service's edges" : "Canny's edges");
    EXPECT_EXIT(okUnderTheLimit(serviceEdges), testing::ExitedWithCode(0), "");
  }
}

}  // namespace
