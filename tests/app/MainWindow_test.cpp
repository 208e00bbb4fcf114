#include "MainWindow.h"

#include "AbstractTool.h"
#include "ModalAnswerer.h"
#include "QGLWindow.h"
#include "orvane.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr int kCols = 640, kRows = 480;

// A dark picture with one light vertical band between columns 290 and 350: the swept meshes
// find its edges to snap to.
cv::Mat bandPicture() {
  cv::Mat picture(kRows, kCols, CV_8UC3, cv::Scalar(35, 35, 35));
  cv::rectangle(picture, cv::Rect(290, 40, 60, 400), cv::Scalar(210, 210, 210), cv::FILLED);
  return picture;
}

// The strokes of a sweep, in picture pixels (y down): the first stroke's press and release,
// the second stroke's click and the third stroke's click.
struct Strokes {
  QPoint press, release, second, third;
};

Strokes strokesFor(int type) {
  switch (type) {
    case PrimitiveBox:
      return {{290, 420}, {330, 432}, {366, 415}, {366, 203}};
    case PrimitiveSphere:
      return {{290, 300}, {350, 300}, {320, 270}, {}};
    default:
      return {{290, 420}, {350, 420}, {320, 429}, {320, 220}};
  }
}

// The typical road through the real main window: open a picture, sweep each primitive, select,
// copy, paste, delete and take a screenshot, with every modal window answered.
class MainWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    answerer = std::make_unique<ModalAnswerer>([this](QWidget* modal) { answer(modal); });
    window = std::make_unique<MainWindow>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    // The first paint reports Xvfb's software renderer in a box.
    for (int i = 0; i < 300 && answerer->seen.isEmpty(); ++i) QTest::qWait(10);
    picturePath = directory.filePath("band.png");
    ASSERT_TRUE(cv::imwrite(picturePath.toStdString(), bandPicture()));
    window->openImageFile(picturePath);
    settle();
    canvas = window->canvas;
    core = canvas->core;
  }

  void answer(QWidget* modal) {
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      dialog->selectFile(screenshotName);
      static_cast<QDialog*>(dialog)->accept();
      return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      QAbstractButton* button = box->button(QMessageBox::Yes);
      if (!button) button = box->button(QMessageBox::Ok);
      if (button) return button->click();
    }
    modal->hide();
  }

  void settle() {
    for (int i = 0; i < 5; ++i) {
      QApplication::processEvents();
      QTest::qWait(5);
    }
  }

  // A picture pixel (y down) as a position in the main window.
  QPoint at(QPoint picturePixel) {
    const int left = (canvas->widgetWidth - kCols) / 2;
    const int top = canvas->widgetHeight - (canvas->widgetHeight - kRows) / 2 - kRows;
    return canvas->mapTo(window.get(), picturePixel + QPoint(left, top));
  }
  QWindow* handle() { return window->windowHandle(); }
  void move(QPoint pixel) {
    QTest::mouseMove(handle(), at(pixel));
    settle();
  }
  void press(QPoint pixel) { QTest::mousePress(handle(), Qt::LeftButton, {}, at(pixel)); }
  void release(QPoint pixel) {
    QTest::mouseRelease(handle(), Qt::LeftButton, {}, at(pixel));
    settle();
  }
  void click(QPoint pixel) {
    move(pixel);
    press(pixel);
    release(pixel);
  }

  void rightClick(QPoint pixel) {
    QTest::mouseClick(handle(), Qt::RightButton, {}, at(pixel));
    settle();
  }

  // Where the mesh's outline runs in the picture under the default camera: the first and last
  // picture columns of its rings' projected vertices, each averaged over the rings.
  std::pair<double, double> columnsCoveredBy(const OVMesh* mesh) {
    canvas->update();
    settle();
    canvas->makeCurrent();
    const int left = (canvas->widgetWidth - kCols) / 2;
    const size_t rings = mesh->columns.front().size();
    double lowSum = 0, highSum = 0;
    for (size_t r = 0; r < rings; ++r) {
      double low = 1e9, high = -1e9;
      for (const std::vector<int>& column : mesh->columns) {
        const OpenMesh::Vec3d p(mesh->point(OVMesh::VertexHandle(column[r])));
        const double x = core->viewport->project(p)[0] - left;
        low = std::min(low, x);
        high = std::max(high, x);
      }
      lowSum += low;
      highSum += high;
    }
    return {lowSum / rings, highSum / rings};
  }

  bool toolBarsEnabled() {
    return window->ui.modelingToolbar->isEnabled() && window->ui.modeToolBar->isEnabled() &&
           window->ui.actionModeling->isEnabled();
  }

  // Sweeps the active primitive with mouse events; reports the tool bars' state mid-sweep.
  void sweep(int type, bool& enabledDuringSweep) {
    const Strokes s = strokesFor(type);
    move(s.press);
    press(s.press);
    move((s.press + s.release) / 2);
    enabledDuringSweep = toolBarsEnabled();
    move(s.release);
    release(s.release);
    move(s.second);
    click(s.second);
    if (type == PrimitiveSphere) return;
    move((s.second + s.third) / 2);
    move(s.third);
    click(s.third);
  }

  QString hint() { return window->hintLabel->text(); }
  void key(int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
    QTest::keyClick(window.get(), static_cast<Qt::Key>(key), modifiers);
    settle();
  }

  std::unique_ptr<ModalAnswerer> answerer;
  std::unique_ptr<MainWindow> window;
  QTemporaryDir directory;
  QString picturePath;
  QString screenshotName;
  QGLWindow* canvas = nullptr;
  ov::Orvane* core = nullptr;
};

TEST_F(MainWindowTest, StartsInModelingModeWithTheCylinderOverThePicture) {
  EXPECT_TRUE(window->ui.actionModeling->isChecked());
  EXPECT_TRUE(window->ui.actionModelCylinder->isChecked());
  EXPECT_TRUE(window->ui.actionViewEdge->isChecked());
  EXPECT_TRUE(window->ui.actionViewFlat->isChecked());
  EXPECT_TRUE(window->ui.actionPicNormal->isChecked());
  EXPECT_TRUE(window->ui.actionSnapPen->isChecked());
  EXPECT_EQ(core->activeMesh->type, PrimitiveCylinder);
  ASSERT_EQ(core->picture.size(), cv::Size(kCols, kRows));
  EXPECT_EQ(canvas->displayedPicture.size(), cv::Size(kCols, kRows));
  EXPECT_EQ(hint(), "Ready. ");
  // The picture enabled the commands that need one.
  for (QAction* action : {window->ui.actionScreenshot, window->ui.actionSetBackground, window->ui.actionSaveBorder})
    EXPECT_TRUE(action->isEnabled()) << action->objectName().toStdString();
}

TEST_F(MainWindowTest, SweepsEachPrimitiveIntoTheSceneAndProtectsTheModesMeanwhile) {
  struct Step {
    QAction* action;
    int type;
  };
  const Step steps[] = {{window->ui.actionModelCylinder, PrimitiveCylinder},
                        {window->ui.actionModelBox, PrimitiveBox},
                        {window->ui.actionModelSphere, PrimitiveSphere}};
  std::vector<int> ids;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.type);
    if (!step.action->isChecked()) step.action->trigger();
    ASSERT_EQ(core->activeMesh->type, step.type);
    const size_t before = core->meshes.size();
    bool enabledDuringSweep = true;
    sweep(step.type, enabledDuringSweep);
    EXPECT_FALSE(enabledDuringSweep);
    EXPECT_TRUE(toolBarsEnabled());
    ASSERT_EQ(core->meshes.size(), before + 1);
    EXPECT_EQ(core->meshes.back()->type, step.type);
    EXPECT_TRUE(core->meshes.back()->visible);
    EXPECT_EQ(core->activeMesh->type, step.type);
    EXPECT_FALSE(core->activeMesh->visible);
    EXPECT_EQ(hint(), "Ready. ");
    ids.push_back(core->meshes.back()->id);
  }

  key(Qt::Key_A);
  EXPECT_EQ(hint(), QString("Ready. Selected Mesh(es): #%1 #%2 #%3 ").arg(ids[0]).arg(ids[1]).arg(ids[2]));
}

TEST_F(MainWindowTest, ScreenshotShowsTheMeshOverThePicture) {
  bool enabled = true;
  sweep(PrimitiveCylinder, enabled);
  ASSERT_EQ(core->meshes.size(), 1u);
  // No extension given: the chosen filter's suffix is added.
  screenshotName = directory.filePath("shot");
  window->ui.actionScreenshot->trigger();
  settle();
  const cv::Mat shot = cv::imread((screenshotName + ".png").toStdString(), cv::IMREAD_COLOR);
  ASSERT_FALSE(shot.empty());
  ASSERT_EQ(shot.size(), cv::Size(kCols, kRows));
  // The outline of the mesh is drawn over the band; elsewhere the picture shows unchanged.
  cv::Mat difference;
  cv::absdiff(shot, bandPicture(), difference);
  cv::Mat channels[3];
  cv::split(difference, channels);
  const cv::Mat changed = (channels[0] > 40) | (channels[1] > 40) | (channels[2] > 40);
  const cv::Rect aroundMesh(250, 150, 140, 320);
  EXPECT_GT(cv::countNonZero(changed(aroundMesh)), 200);
  EXPECT_EQ(cv::countNonZero(changed) - cv::countNonZero(changed(aroundMesh)), 0);
}

TEST_F(MainWindowTest, CopyPasteSelectAllAndDeleteThroughTheShortcuts) {
  bool enabled = true;
  sweep(PrimitiveCylinder, enabled);
  ASSERT_EQ(core->meshes.size(), 1u);
  OVMesh* source = core->meshes[0];

  key(Qt::Key_A);
  key(Qt::Key_C);
  ASSERT_EQ(canvas->clipboard.size(), 1u);
  OVMesh* copy = canvas->clipboard[0];
  EXPECT_FALSE(copy->visible);
  EXPECT_FALSE(canvas->displayState(source).selected);

  key(Qt::Key_V);
  EXPECT_TRUE(canvas->clipboard.empty());
  EXPECT_TRUE(copy->visible);
  EXPECT_TRUE(canvas->displayState(copy).selected);
  EXPECT_EQ(hint(), QString("Ready. Selected Mesh(es): #%1 ").arg(copy->id));
  // A second paste has nothing left to paste.
  key(Qt::Key_V);
  EXPECT_EQ(core->meshes.size(), 2u);

  key(Qt::Key_Delete, Qt::NoModifier);
  ASSERT_EQ(core->meshes, std::vector<OVMesh*>{source});
  EXPECT_EQ(canvas->displayStates.size(), 1u);
  EXPECT_EQ(canvas->displayStates.count(source), 1u);
  EXPECT_EQ(hint(), "Ready. ");

  // The same commands through the actions.
  window->ui.actionSelectAll->trigger();
  window->ui.actionCopy->trigger();
  window->ui.actionPaste->trigger();
  EXPECT_EQ(core->meshes.size(), 2u);
  window->ui.actionDelete->trigger();
  EXPECT_EQ(core->meshes.size(), 1u);
}

TEST_F(MainWindowTest, UncheckingTheChosenPrimitiveFallsBackToTheCylinder) {
  window->ui.actionModelBox->trigger();
  EXPECT_EQ(core->activeMesh->type, PrimitiveBox);
  EXPECT_FALSE(window->ui.actionModelCylinder->isChecked());
  window->ui.actionModelBox->trigger();  // unchecks the box
  EXPECT_FALSE(window->ui.actionModelBox->isChecked());
  EXPECT_TRUE(window->ui.actionModelCylinder->isChecked());
  EXPECT_EQ(core->activeMesh->type, PrimitiveCylinder);
  window->ui.actionModelCylinder->trigger();  // the checked cylinder stays checked
  EXPECT_TRUE(window->ui.actionModelCylinder->isChecked());
  EXPECT_EQ(core->activeMesh->type, PrimitiveCylinder);
}

TEST_F(MainWindowTest, StatusFieldsShowCoordinatesAndFieldOfView) {
  struct Case {
    int x, y;
    const char* text;
  };
  const Case cases[] = {{-1, 120, "-, - Pixels"}, {5, -1, "-, - Pixels"}, {0, 0, "0, 0 Pixels"}, {639, 479, "639, 479 Pixels"}};
  for (const Case& c : cases) {
    window->updateDisplayCoord(c.x, c.y);
    EXPECT_EQ(window->coordLabel->text(), c.text);
  }
  window->updateDisplayFov(45);
  EXPECT_EQ(window->fovLabel->text(), "FovY: 45.0 deg");
  window->updateDisplayFov(12.649);
  EXPECT_EQ(window->fovLabel->text(), "FovY: 12.6 deg");
}

// The digit shortcuts choose the modes: each installs its tool and shows its tool bars; border
// editing shows the edge picture and locks the picture views until another mode is chosen.
TEST_F(MainWindowTest, TheModeShortcutsInstallEachModesToolAndToolBars) {
  struct Case {
    QAction* action;
    int kind;
    bool modelingToolBar, borderToolBar, pictureViews;
  };
  const Case cases[] = {{window->ui.actionManipulating, ToolManipulating, false, false, true},
                        {window->ui.actionViewing, ToolViewing, false, false, true},
                        {window->ui.actionBordering, ToolBorderEditing, false, true, false},
                        {window->ui.actionModeling, ToolModeling, true, false, true},
                        {window->ui.actionBordering, ToolBorderEditing, false, true, false},
                        {window->ui.actionViewing, ToolViewing, false, false, true}};
  QActionGroup* pictureViews = window->ui.actionPicNormal->actionGroup();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action->objectName().toStdString());
    ASSERT_TRUE(c.action->isEnabled());
    key(QKeySequence(c.action->shortcut())[0], Qt::NoModifier);
    EXPECT_TRUE(c.action->isChecked());
    ASSERT_NE(canvas->currentTool, nullptr);
    EXPECT_EQ(canvas->currentTool->kind, c.kind);
    EXPECT_EQ(window->ui.modelingToolbar->isVisible(), c.modelingToolBar);
    EXPECT_EQ(window->ui.borderToolBar->isVisible(), c.borderToolBar);
    EXPECT_EQ(pictureViews->isEnabled(), c.pictureViews);
    EXPECT_TRUE(c.kind != ToolBorderEditing || window->ui.actionPicBorder->isChecked());
  }
}

// The border editor's road through the main window: on a picture without edges, two edges drawn
// by hand with the pen are confirmed, the next sweep snaps its outline to them, and the saved
// border file brings them back when the picture is opened again.
TEST_F(MainWindowTest, HandDrawnEdgesAreSnappedToSavedAndReloaded) {
  const QString plain = directory.filePath("plain.png");
  ASSERT_TRUE(cv::imwrite(plain.toStdString(), cv::Mat(kRows, kCols, CV_8UC3, cv::Scalar::all(40))));
  window->openImageFile(plain);
  settle();
  ASSERT_EQ(cv::countNonZero(core->getLabelMap()), 0);
  bool enabled = true;
  sweep(PrimitiveCylinder, enabled);
  ASSERT_EQ(core->meshes.size(), 1u);
  const std::pair<double, double> unsnapped = columnsCoveredBy(core->meshes[0]);

  // Two edges just outside the first stroke's ends (columns 290 and 350).
  key(QKeySequence(window->ui.actionBordering->shortcut())[0], Qt::NoModifier);
  ASSERT_EQ(canvas->currentTool->kind, ToolBorderEditing);
  for (const int column : {286, 354}) {
    click({column, 40});
    click({column, 440});
    move({column + 30, 300});
    rightClick({column + 30, 300});
  }
  window->ui.actionConfirmBorder->trigger();
  EXPECT_EQ(core->borderSource, BorderFromEdgeImage);
  cv::Mat drawn;
  cv::flip(canvas->borderEditImage, drawn, 0);
  EXPECT_EQ(cv::countNonZero(drawn.col(286)), 401);
  EXPECT_EQ(cv::countNonZero(drawn.col(354)), 401);
  EXPECT_EQ(cv::countNonZero(drawn), 802);
  const cv::Mat confirmed = core->getLabelMap() > 0;

  key(QKeySequence(window->ui.actionModeling->shortcut())[0], Qt::NoModifier);
  sweep(PrimitiveCylinder, enabled);
  ASSERT_EQ(core->meshes.size(), 2u);
  const std::pair<double, double> snapped = columnsCoveredBy(core->meshes[1]);
  EXPECT_NEAR(unsnapped.first, 290, 1.5);
  EXPECT_NEAR(unsnapped.second, 350, 1.5);
  EXPECT_NEAR(snapped.first, 286, 1.5);
  EXPECT_NEAR(snapped.second, 354, 1.5);

  window->ui.actionSaveBorder->trigger();
  settle();
  EXPECT_TRUE(answerer->seen.contains("Border Saved|Border file successfully saved!"));
  window->openImageFile(plain);
  settle();
  EXPECT_EQ(core->borderSource, BorderFromFile);
  EXPECT_EQ(cv::countNonZero((core->getLabelMap() > 0) != confirmed), 0);
}

TEST_F(MainWindowTest, TheBorderToolBarChoosesThePenOrTheEraser) {
  key(QKeySequence(window->ui.actionBordering->shortcut())[0], Qt::NoModifier);
  ASSERT_EQ(canvas->currentTool->kind, ToolBorderEditing);
  EXPECT_TRUE(window->ui.actionSnapPen->isChecked());
  EXPECT_EQ(canvas->borderSubMode, 0);
  window->ui.actionEraser->trigger();
  EXPECT_FALSE(window->ui.actionSnapPen->isChecked());
  EXPECT_EQ(canvas->borderSubMode, 1);
  window->ui.actionSnapPen->trigger();
  EXPECT_FALSE(window->ui.actionEraser->isChecked());
  EXPECT_EQ(canvas->borderSubMode, 0);
  for (QAction* action : {window->ui.actionSnapPen, window->ui.actionEraser, window->ui.actionConfirmBorder})
    EXPECT_TRUE(action->isEnabled()) << action->objectName().toStdString();
}

TEST_F(MainWindowTest, BorderEditingNeedsAPicture) {
  // A picture that cannot be read leaves the canvas without one.
  const QString broken = directory.filePath("broken.png");
  {
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
  }
  window->openImageFile(broken);
  settle();
  ASSERT_TRUE(core->getPicture().empty());
  EXPECT_FALSE(window->ui.actionBordering->isEnabled());
  key(QKeySequence(window->ui.actionBordering->shortcut())[0], Qt::NoModifier);
  EXPECT_TRUE(window->ui.actionModeling->isChecked());
  EXPECT_EQ(canvas->currentTool->kind, ToolModeling);
  // A readable picture brings it back.
  window->openImageFile(picturePath);
  settle();
  EXPECT_TRUE(window->ui.actionBordering->isEnabled());
}

}  // namespace
