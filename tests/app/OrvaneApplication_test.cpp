#include "OrvaneApplication.h"

#include "AbstractTool.h"
#include "CannyParamWidget.h"
#include "FailingMatAllocator.h"
#include "GLTestContext.h"
#include "MainWindow.h"
#include "ModalAnswerer.h"
#include "QGLWindow.h"
#include "TemporaryWorkingDirectory.h"
#include "orvane.h"

#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <clocale>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>

namespace {

// A tool whose mouse input fails as the command it stands for would.
class ThrowingTool : public AbstractTool {
public:
  ThrowingTool(QGLWindow* canvas, std::function<void()> fail) : AbstractTool(ToolModeling, canvas), fail_(fail) {}
  void mouseEvent(QMouseEvent*, int phase) override {
    if (phase == 0) fail_();
    ++events;
  }
  int events = 0;

private:
  std::function<void()> fail_;
};

QString failureBox(const QString& reason) {
  return "Command failed|The command could not be completed. " + reason +
         "\nThe program goes on with the scene as the command left it.";
}

const QString kNoMemory = "There is not enough memory for it.";

// The real main window with a 64 x 48 picture open and one mesh in the scene.
class OrvaneApplicationTest : public ::testing::Test {
protected:
  void SetUp() override {
    window = std::make_unique<MainWindow>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The first paint reports Xvfb's software renderer in a box.
    for (int i = 0; i < 300 && answerer.seen.isEmpty(); ++i) QTest::qWait(10);
    cv::Mat picture(48, 64, CV_8UC3, cv::Scalar(30, 30, 30));
    cv::rectangle(picture, cv::Rect(16, 12, 32, 24), cv::Scalar(220, 220, 220), cv::FILLED);
    const QString path = folder.filePath("square.png");
    ASSERT_TRUE(cv::imwrite(path.toStdString(), picture));
    window->openImageFile(path);
    canvas = window->canvas;
    ASSERT_TRUE(waitUntilHidden(canvas->edgeWindow));
    mesh = new OVMesh(PrimitiveNone);
    mesh->type = PrimitiveBox;
    mesh->add_vertex(OVMesh::Point(0, 0, 0));
    canvas->core->meshes.push_back(mesh);
    canvas->rebuildDisplayStates();
    answerer.seen.clear();
    answerer.setAnswer([this](QWidget* modal) {
      if (auto* box = qobject_cast<QMessageBox*>(modal)) formats << box->textFormat();
      ModalAnswerer::answerDefault(modal);
    });
  }

  // The boxes answered until one came, or three seconds passed.
  QStringList boxesAfterTheEvent() {
    for (int i = 0; i < 300 && answerer.seen.isEmpty(); ++i) QTest::qWait(10);
    QTest::qWait(50);
    const QStringList seen = answerer.seen;
    answerer.seen.clear();
    return seen;
  }

  void expectTheSceneKept() {
    EXPECT_EQ(canvas->core->getMeshes(), std::vector<OVMesh*>{mesh});
    EXPECT_EQ(canvas->core->getPicture().size(), cv::Size(64, 48));
    EXPECT_FALSE(canvas->core->labelMap.empty());
  }

  void clickButton(QToolBar* toolBar, QAction* action) {
    QWidget* button = toolBar->widgetForAction(action);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
  }

  void clickTheCanvas() { QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20)); }

  TemporaryWorkingDirectory directory;  // the settings file
  QTemporaryDir folder;
  ModalAnswerer answerer;
  std::unique_ptr<MainWindow> window;
  QGLWindow* canvas = nullptr;
  OVMesh* mesh = nullptr;
  QList<Qt::TextFormat> formats;  // of the boxes answered
};

TEST_F(OrvaneApplicationTest, AnExceptionFromToolInputEndsTheCommandWithItsReason) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    QString reason;
  };
  const Case cases[] = {
      {"std::bad_alloc", [] { throw std::bad_alloc(); }, kNoMemory},
      {"image library out of memory",
       [] { throw cv::Exception(cv::Error::StsNoMem, "Failed to allocate 99 bytes", "fastMalloc", "alloc.cpp", 1); },
       kNoMemory},
      {"image library",
       [] { throw cv::Exception(cv::Error::StsBadArg, "Unknown flag <b>9</b>", "imdecode", "loadsave.cpp", 1); },
       "The image library reported: Unknown flag <b>9</b>"},
      {"std::runtime_error", [] { throw std::runtime_error("No solution"); }, "No solution"},
      {"anything", [] { throw 42; }, "An unexpected error occurred."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* tool = new ThrowingTool(canvas, c.fail);
    delete canvas->currentTool;
    canvas->currentTool = tool;
    clickTheCanvas();
    EXPECT_EQ(boxesAfterTheEvent(), QStringList{failureBox(c.reason)});
    // The press failed; the release that followed reached the tool.
    EXPECT_EQ(tool->events, 1);
    expectTheSceneKept();
  }
  // The reasons may quote outside text: never shown as rich text.
  EXPECT_EQ(formats.size(), 5);
  EXPECT_EQ(formats.count(Qt::PlainText), formats.size());
}

TEST_F(OrvaneApplicationTest, FailuresWhileTheBoxIsOpenAreNotShownAgain) {
  delete canvas->currentTool;
  canvas->currentTool = new ThrowingTool(canvas, [] { throw std::bad_alloc(); });
  clickTheCanvas();
  clickTheCanvas();
  EXPECT_EQ(boxesAfterTheEvent(), QStringList{failureBox(kNoMemory)});
  // Once it is closed, the next failure is shown.
  clickTheCanvas();
  EXPECT_EQ(boxesAfterTheEvent(), QStringList{failureBox(kNoMemory)});
}

// Real commands whose picture-sized matrices (9216 bytes for the 64 x 48 picture) cannot be had.
TEST_F(OrvaneApplicationTest, ACommandWhoseMemoryRunsOutFailsAndTheProgramGoesOn) {
  QWidget* labeledView = window->ui.viewToolBar->widgetForAction(window->ui.actionPicLabeled);
  ASSERT_NE(labeledView, nullptr);
  const cv::Mat shown = canvas->displayedPicture;
  {
    FailingMatAllocator outOfMemory(64 * 48 * 3);
    // A canvas slot behind a tool bar button: the labelled view.
    QTest::mouseClick(labeledView, Qt::LeftButton);
    EXPECT_EQ(boxesAfterTheEvent(), QStringList{failureBox(kNoMemory)});
    EXPECT_EQ(canvas->displayedPicture.data, shown.data);
    // A main window slot behind a mode button: border editing, whose picture is composed anew.
    clickButton(window->ui.modeToolBar, window->ui.actionBordering);
    EXPECT_EQ(boxesAfterTheEvent(), QStringList{failureBox(kNoMemory)});
    expectTheSceneKept();
  }
  // With the memory back the same commands work (the failed view's button stayed checked).
  clickButton(window->ui.modeToolBar, window->ui.actionModeling);
  clickButton(window->ui.viewToolBar, window->ui.actionPicNormal);
  QTest::mouseClick(labeledView, Qt::LeftButton);
  EXPECT_TRUE(boxesAfterTheEvent().isEmpty());
  EXPECT_EQ(canvas->displayedPicture.type(), CV_8UC3);
  EXPECT_NE(canvas->displayedPicture.data, shown.data);
  expectTheSceneKept();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  initGlutOnce();
  OrvaneApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  return RUN_ALL_TESTS();
}
