#include "MainWindow.h"

#include "AbstractTool.h"
#include "CannyParamWidget.h"
#include "ConstraintWindow.h"
#include "FileSizeLimit.h"
#include "GLTestContext.h"
#include "ModalAnswerer.h"
#include "QGLWindow.h"
#include "SettingsWindow.h"
#include "SweepTool.h"
#include "TemporaryWorkingDirectory.h"
#include "orvane.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Stands for the desktop's browser: records the pages it is asked to open.
class UrlCatcher : public QObject {
  Q_OBJECT
public:
  QList<QUrl> opened;
public slots:
  void open(const QUrl& url) { opened << url; }
};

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
    canvas = window->canvas;
    core = canvas->core;
    waitForEdgeWindow();
    settle();
  }

  // The picture has no border file: the answerer confirms the edge window it opens.
  void waitForEdgeWindow() {
    ASSERT_TRUE(waitUntilHidden(canvas->edgeWindow));
  }

  void answer(QWidget* modal) {
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      if (screenshotName.isEmpty()) return dialog->reject();
      chooseFile(dialog, screenshotName);
      return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      const bool decline = (declineEdgeFile && box->windowTitle() == "Edge found") ||
                           (declineQuit && box->windowTitle() == "Exit");
      QAbstractButton* button = box->button(decline ? QMessageBox::No : QMessageBox::Yes);
      if (!button) button = box->button(QMessageBox::Ok);
      if (button) return button->click();
    }
    if (holdEdgeWindow && qobject_cast<CannyParamWidget*>(modal)) return;
    ModalAnswerer::answerDefault(modal);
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
  void sweep(int type, bool& enabledDuringSweep) { sweep(type, strokesFor(type), enabledDuringSweep); }
  void sweep(int type, const Strokes& s, bool& enabledDuringSweep) {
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

  // Sweeps a cylinder into the empty scene and copies it with the shortcuts; returns the swept mesh.
  OVMesh* sweepAndCopyACylinder() {
    bool enabled = true;
    sweep(PrimitiveCylinder, enabled);
    EXPECT_EQ(core->meshes.size(), 1u);
    if (core->meshes.empty()) return nullptr;
    key(Qt::Key_A);
    key(Qt::Key_C);
    EXPECT_EQ(canvas->clipboard.size(), 1u);
    return core->meshes[0];
  }

  QString hint() { return window->hintLabel->text(); }
  // Shortcuts reach only the active window: after a closed edge window or message box the X server
  // may not have given the focus back yet when the machine is busy.
  void key(int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), static_cast<Qt::Key>(key), modifiers);
    settle();
  }

  // The window reads and writes its settings file in the working directory.
  TemporaryWorkingDirectory workingDirectory;
  std::unique_ptr<ModalAnswerer> answerer;
  std::unique_ptr<MainWindow> window;
  QTemporaryDir directory;
  QString picturePath;
  QString screenshotName;
  bool holdEdgeWindow = false;   // the edge window is left to the test
  bool declineEdgeFile = false;  // "Edge found" is answered No
  bool declineQuit = false;      // "Exit" is answered No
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
  // With a picture open and no sweep in progress, every command of the window is offered.
  const QList<QAction*> actions = window->findChildren<QAction*>(QRegularExpression("^action"));
  EXPECT_EQ(actions.size(), 42);
  for (QAction* action : actions) EXPECT_TRUE(action->isEnabled()) << action->objectName().toStdString();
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

// With the background view already chosen, the answer to an assigned texture still shows the
// background afresh: the one the fill has just written.
TEST_F(MainWindowTest, AnAssignedTextureShowsShadedMeshesOverTheNewBackground) {
  bool enabled = true;
  sweep(PrimitiveCylinder, enabled);
  ASSERT_EQ(core->meshes.size(), 1u);
  window->ui.actionPicBackground->setChecked(true);
  const cv::Mat unfilled = canvas->displayedPicture.clone();
  ASSERT_TRUE(canvas->runBackgroundFill(core->getMeshes()));
  ASSERT_EQ(cv::norm(canvas->displayedPicture, unfilled, cv::NORM_INF), 0.0) << "not shown yet";

  emit canvas->textureAssigned();
  EXPECT_TRUE(window->ui.actionViewFull->isChecked());
  EXPECT_TRUE(canvas->renderSettings.drawFaces);
  EXPECT_FALSE(canvas->renderSettings.drawEdges);
  EXPECT_TRUE(window->ui.actionPicBackground->isChecked());
  cv::Mat filled;
  cv::flip(core->getBackground(), filled, 0);
  EXPECT_EQ(cv::norm(canvas->displayedPicture, filled, cv::NORM_INF), 0.0);
  EXPECT_GT(cv::norm(filled, unfilled, cv::NORM_L1), 0.0);
}

TEST_F(MainWindowTest, CopyPasteSelectAllAndDeleteThroughTheShortcuts) {
  OVMesh* source = sweepAndCopyACylinder();
  ASSERT_NE(source, nullptr);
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

// The band picture with a faint second band between columns 100 and 140, whose edges Canny finds
// at threshold 30 but not at 100.
cv::Mat bandsPicture() {
  cv::Mat picture = bandPicture();
  cv::rectangle(picture, cv::Rect(100, 40, 40, 400), cv::Scalar(75, 75, 75), cv::FILLED);
  return picture;
}

// The preview picture of the edge window, 8-bit grey.
cv::Mat previewOf(const CannyParamWidget* edges) {
  const QImage image =
      edges->ui.perviewLabel->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_Grayscale8);
  return cv::Mat(image.height(), image.width(), CV_8UC1, const_cast<uchar*>(image.constBits()),
                 static_cast<size_t>(image.bytesPerLine()))
      .clone();
}

TEST_F(MainWindowTest, EdgeWindowAfterOpeningAPictureGivesTheEdgesTheSweepSnapsTo) {
  holdEdgeWindow = true;
  const QString path = directory.filePath("bands.png");
  ASSERT_TRUE(cv::imwrite(path.toStdString(), bandsPicture()));
  window->openImageFile(path);
  settle();
  CannyParamWidget* edges = canvas->edgeWindow;
  ASSERT_TRUE(edges->isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), edges);
  EXPECT_EQ(edges->windowTitle(), "Border Detection");
  EXPECT_EQ(edges->ui.stackedWidget->currentIndex(), 0);
  EXPECT_TRUE(edges->ui.cannyRadioButton->isChecked());
  EXPECT_EQ(edges->ui.horizontalSlider->value(), 30);
  const cv::Mat at30 = previewOf(edges);
  ASSERT_EQ(at30.size(), cv::Size(kCols, kRows));
  EXPECT_GT(cv::countNonZero(at30(cv::Rect(95, 100, 10, 300))), 250) << "the faint band's left edge";
  EXPECT_GT(cv::countNonZero(at30(cv::Rect(285, 100, 10, 300))), 250) << "the band's left edge";
  edges->ui.horizontalSlider->setValue(100);
  const cv::Mat at100 = previewOf(edges);
  EXPECT_EQ(cv::countNonZero(at100(cv::Rect(95, 100, 10, 300))), 0) << "the faint band is gone";
  EXPECT_GT(cv::countNonZero(at100(cv::Rect(285, 100, 10, 300))), 250);
  QTest::mouseClick(edges->ui.buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
  settle();
  EXPECT_FALSE(edges->isVisible());
  EXPECT_TRUE(core->labelsValid);
  EXPECT_EQ(core->borderSource, BorderCannyLabelled);
  cv::Mat labelled;
  cv::flip(core->labelMap > 0, labelled, 0);
  EXPECT_EQ(cv::countNonZero(labelled(cv::Rect(95, 100, 10, 300))), 0) << "the edges of threshold 100";
  EXPECT_GT(cv::countNonZero(labelled(cv::Rect(285, 100, 10, 300))), 250);

  // A cylinder drawn narrower than the band snaps to the band's edges, columns 290 and 349.
  const Strokes narrow{{300, 420}, {340, 420}, {320, 429}, {320, 220}};
  move(narrow.press);
  press(narrow.press);
  move(narrow.release);
  release(narrow.release);
  click(narrow.second);
  move(narrow.third);
  click(narrow.third);
  ASSERT_EQ(core->meshes.size(), 1u);
  canvas->makeCurrent();
  canvas->setupProjection();
  int left = kCols, right = 0;
  const OVMesh* mesh = core->meshes[0];
  for (const auto vertex : mesh->vertices()) {
    const OVMesh::Point p = mesh->point(vertex);
    const cv::Point pixel = core->viewport->projectToImage(OpenMesh::Vec3d(p[0], p[1], p[2]), nullptr);
    left = std::min(left, pixel.x);
    right = std::max(right, pixel.x);
  }
  EXPECT_NEAR(left, 290, 3);
  EXPECT_NEAR(right, 349, 3);
}

TEST_F(MainWindowTest, DecliningAFoundBorderFileOpensTheEdgeWindow) {
  ASSERT_TRUE(core->saveBorder());
  holdEdgeWindow = true;
  declineEdgeFile = true;
  answerer->seen.clear();
  window->openImageFile(picturePath);
  settle();
  EXPECT_TRUE(answerer->seen.contains("Edge found|A previous drawn edge file is found. Do you want to load it?"));
  ASSERT_TRUE(canvas->edgeWindow->isVisible());
  EXPECT_FALSE(canvas->edgeWindow->emitOnConfirm);
  EXPECT_EQ(core->borderSource, BorderCannyPreview);
  QTest::mouseClick(canvas->edgeWindow->ui.buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
  EXPECT_EQ(core->borderSource, BorderCannyLabelled);
  EXPECT_TRUE(core->labelsValid);
}

TEST_F(MainWindowTest, EdgeRevertOpensTheEdgeWindowWhoseOkEntersBorderEditing) {
  EXPECT_TRUE(window->ui.actionEdgeRevert->isEnabled());
  holdEdgeWindow = true;
  window->ui.actionEdgeRevert->trigger();
  ASSERT_TRUE(canvas->edgeWindow->isVisible());
  EXPECT_TRUE(canvas->edgeWindow->emitOnConfirm);
  canvas->borderEditImage.release();
  QTest::mouseClick(canvas->edgeWindow->ui.buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
  EXPECT_FALSE(canvas->edgeWindow->isVisible());
  ASSERT_EQ(canvas->borderEditImage.size(), cv::Size(kCols, kRows));
  EXPECT_GT(cv::countNonZero(canvas->borderEditImage), 0);
  EXPECT_EQ(canvas->displayedPicture.type(), CV_8UC3) << "the border picture";
}

TEST_F(MainWindowTest, PictureThatCannotBeReadLeavesTheWindowAsItWas) {
  bool enabled = true;
  sweep(PrimitiveCylinder, enabled);
  ASSERT_EQ(core->meshes.size(), 1u);
  window->ui.actionPicBorder->trigger();
  const cv::Mat shown = canvas->displayedPicture;
  const QString notPicture = directory.filePath("notes.png");
  {
    QFile file(notPicture);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture\n");
  }
  answerer->seen.clear();
  window->openImageFile(notPicture);
  settle();
  EXPECT_EQ(answerer->seen, QStringList{"Load Image|The picture could not be read.\nIt is not a PNG, JPEG or BMP "
                                        "picture."});
  EXPECT_EQ(core->meshes.size(), 1u);
  EXPECT_EQ(core->getPicturePath(), picturePath.toStdString());
  EXPECT_TRUE(window->ui.actionPicBorder->isChecked()) << "the view stays";
  EXPECT_EQ(canvas->displayedPicture.data, shown.data);
  for (QAction* action : {window->ui.actionScreenshot, window->ui.actionSetBackground, window->ui.actionSaveBorder})
    EXPECT_TRUE(action->isEnabled()) << action->objectName().toStdString();
}

TEST_F(MainWindowTest, SceneCommandsWaitWhileASweepIsInProgress) {
  OVMesh* source = sweepAndCopyACylinder();
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(canvas->clipboard.size(), 1u);
  ASSERT_TRUE(canvas->selectedMeshes().empty());

  // The first stroke of a second sweep, beside the first mesh.
  const QPoint start(120, 300), end(180, 300);
  move(start);
  press(start);
  move((start + end) / 2);
  auto* tool = dynamic_cast<SweepTool*>(canvas->currentTool);
  ASSERT_NE(tool, nullptr);
  ASSERT_EQ(tool->stage, SweepTool::FirstStroke);
  const QString sweeping = hint();
  answerer->seen.clear();
  const struct {
    QAction* action;
    int key;
    Qt::KeyboardModifiers modifiers;
  } commands[] = {{window->ui.actionSelectAll, Qt::Key_A, Qt::ControlModifier},
                  {window->ui.actionPaste, Qt::Key_V, Qt::ControlModifier},
                  {window->ui.actionCopy, Qt::Key_C, Qt::ControlModifier},
                  {window->ui.actionDelete, Qt::Key_Delete, Qt::NoModifier},
                  {window->ui.actionResnap, Qt::Key_R, Qt::NoModifier},
                  {window->ui.actionOpenImage, Qt::Key_O, Qt::ControlModifier}};
  for (const auto& command : commands) {
    SCOPED_TRACE(command.action->objectName().toStdString());
    EXPECT_FALSE(command.action->isEnabled());
    key(command.key, command.modifiers);
    EXPECT_EQ(tool->stage, SweepTool::FirstStroke);
    EXPECT_EQ(hint(), sweeping);
    EXPECT_TRUE(canvas->selectedMeshes().empty());
    EXPECT_EQ(canvas->clipboard.size(), 1u);
    EXPECT_EQ(core->meshes.size(), 2u);
    EXPECT_TRUE(answerer->seen.isEmpty()) << answerer->seen.join(";").toStdString();
  }

  // Escape ends the sweep, and the commands work again.
  release(end);
  QTest::keyClick(canvas, Qt::Key_Escape);
  settle();
  ASSERT_EQ(tool->stage, SweepTool::Idle);
  for (const auto& command : commands) EXPECT_TRUE(command.action->isEnabled()) << command.action->objectName().toStdString();
  key(Qt::Key_A);
  EXPECT_EQ(canvas->selectedMeshes(), std::vector<OVMesh*>{source});
}

TEST_F(MainWindowTest, UserManualSaysWhetherThePageWasOpened) {
  const QDir programFolder(QCoreApplication::applicationDirPath());
  const QString manual = programFolder.filePath("manual/index.html");
  // Without the page beside the program, the box says where it belongs.
  if (!QFileInfo::exists(manual)) {
    answerer->seen.clear();
    window->ui.actionUserManual->trigger();
    ASSERT_EQ(answerer->seen.size(), 1);
    EXPECT_EQ(answerer->seen.last(),
              "User Manual|The user manual was not found. It belongs at " + QDir::toNativeSeparators(manual) + ".");
  }

  // The page, made for the test when the build has none beside this test program.
  const bool made = !QFileInfo::exists(manual);
  if (made) {
    ASSERT_TRUE(programFolder.mkpath("manual"));
    QFile page(manual);
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html></html>");
  }
  const auto removeMade = [&] {
    if (made) QDir(programFolder.filePath("manual")).removeRecursively();
  };

  // No browser to start: the box gives the page's path.
  const QByteArray path = qgetenv("PATH"), desktop = qgetenv("XDG_CURRENT_DESKTOP");
  qputenv("PATH", directory.path().toLocal8Bit());
  qunsetenv("XDG_CURRENT_DESKTOP");
  answerer->seen.clear();
  window->ui.actionUserManual->trigger();
  qputenv("PATH", path);
  if (!desktop.isEmpty()) qputenv("XDG_CURRENT_DESKTOP", desktop);
  ASSERT_EQ(answerer->seen.size(), 1);
  EXPECT_EQ(answerer->seen[0], "User Manual|No web browser could be started for the user manual. You can open it "
                               "yourself: " + QDir::toNativeSeparators(manual));

  // A browser that opens the page: the usual box.
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("file", &catcher, "open");
  answerer->seen.clear();
  window->ui.actionUserManual->trigger();
  QDesktopServices::unsetUrlHandler("file");
  removeMade();
  EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(QDir::toNativeSeparators(manual))});
  EXPECT_EQ(answerer->seen, QStringList{"User Manual|Please find your desired information from the opened website."});
}

TEST_F(MainWindowTest, AboutThisSoftwareNamesTheProgramAndItsManual) {
  answerer->seen.clear();
  window->ui.actionAbout_This_Software->trigger();
  ASSERT_EQ(answerer->seen.size(), 1);
  const QString about = answerer->seen[0];
  EXPECT_TRUE(about.startsWith("About This Software|<p>Orvane 1.0 beta")) << about.toStdString();
  EXPECT_TRUE(about.contains("User manual") && about.contains("manual/index.html")) << about.toStdString();
  EXPECT_FALSE(about.contains("@")) << "no contact address that leads nowhere";
}

// There is no project file: every way of closing the window asks before the meshes are lost, and
// No keeps the window and the scene.
TEST_F(MainWindowTest, QuittingWithMeshesAsksFirst) {
  const QString question =
      "Exit|The meshes of this scene are lost when Orvane quits: it keeps no project file. File > Export selected "
      "meshes writes them as OBJ files. Quit anyway?";
  bool enabled = true;
  sweep(PrimitiveCylinder, enabled);
  ASSERT_EQ(core->meshes.size(), 1u);
  const struct {
    const char* name;
    std::function<void()> close;
  } ways[] = {{"File > Exit", [this] { window->ui.actionExit->trigger(); }},
              {"Ctrl+W", [this] { key(Qt::Key_W); }},
              {"the window's close button", [this] { window->close(); }}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    for (const bool quit : {false, true}) {
      answerer->seen.clear();
      declineQuit = !quit;
      way.close();
      settle();
      EXPECT_EQ(answerer->seen, QStringList{question});
      EXPECT_EQ(window->isVisible(), !quit);
      EXPECT_EQ(core->meshes.size(), 1u);
    }
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  // With nothing to lose the window closes at once.
  window->ui.actionSelectAll->trigger();
  window->ui.actionDelete->trigger();
  ASSERT_TRUE(core->meshes.empty());
  answerer->seen.clear();
  window->ui.actionExit->trigger();
  settle();
  EXPECT_TRUE(answerer->seen.isEmpty()) << answerer->seen.join(";").toStdString();
  EXPECT_FALSE(window->isVisible());
}

OpenMesh::Vec3d axisDirection(const OVMesh* mesh) {
  const OpenMesh::Vec3d axis = mesh->ringCentres[mesh->straightRings - 1] - mesh->ringCentres.front();
  return axis / axis.norm();
}

TEST_F(MainWindowTest, ConstraintWindowRelatesTheSelectionAndOptimizeEnforcesIt) {
  initGlutOnce();  // the shown window makes the canvas label the axes
  bool enabled = true;
  sweep(PrimitiveCylinder, enabled);
  // A second cylinder to the right whose axis leans about 10 degrees away from the first's.
  sweep(PrimitiveCylinder, {{420, 420}, {480, 420}, {450, 429}, {490, 220}}, enabled);
  ASSERT_EQ(core->meshes.size(), 2u);
  OVMesh *a = core->meshes[0], *b = core->meshes[1];
  const double before = cross(axisDirection(a), axisDirection(b)).sqrnorm();
  ASSERT_GT(before, 1e-2);

  key(Qt::Key_A);
  ASSERT_TRUE(window->ui.actionConstraintWindow->isEnabled());
  ASSERT_TRUE(window->ui.actionOptimize->isEnabled());
  window->ui.actionConstraintWindow->trigger();
  settle();
  ConstraintWindow* constraints = canvas->constraintWindow;
  ASSERT_TRUE(constraints->isVisible());
  EXPECT_TRUE(canvas->constraintWindowVisible);
  QTest::mouseClick(constraints->ui.consParallelismButton, Qt::LeftButton);
  ASSERT_EQ(core->constraints.size(), 1u);
  EXPECT_EQ(constraints->ui.consTableWidget->rowCount(), 1);

  const OpenMesh::Vec3d startB = b->ringCentres.front();
  window->ui.actionOptimize->trigger();
  settle();
  EXPECT_LT(cross(axisDirection(a), axisDirection(b)).sqrnorm(), 0.05 * before);
  EXPECT_GT((b->ringCentres.front() - startB).norm(), 1e-4) << "the mesh was not moved";
  EXPECT_EQ(core->constraints.size(), 1u);

  // The window's close button unchecks the action, which hides the window and the axes.
  constraints->close();
  settle();
  EXPECT_FALSE(window->ui.actionConstraintWindow->isChecked());
  EXPECT_FALSE(constraints->isVisible());
  EXPECT_FALSE(canvas->constraintWindowVisible);
}

TEST_F(MainWindowTest, AssignTextureShowsTheTexturedMeshAndExportWritesIt) {
  for (QAction* action : {window->ui.actionTexture, window->ui.actionExportSelected})
    EXPECT_TRUE(action->isEnabled()) << action->objectName().toStdString();
  bool enabled = true;
  sweep(PrimitiveCylinder, enabled);
  ASSERT_EQ(core->meshes.size(), 1u);
  OVMesh* mesh = core->meshes[0];
  window->ui.actionSelectAll->trigger();
  window->ui.actionTexture->trigger();
  settle();
  EXPECT_NE(mesh->textureId, -1);
  EXPECT_TRUE(window->ui.actionViewFull->isChecked());
  EXPECT_TRUE(window->ui.actionPicBackground->isChecked());

  screenshotName = directory.filePath("models");
  answerer->seen.clear();
  window->ui.actionExportSelected->trigger();
  settle();
  EXPECT_EQ(answerer->seen, (QStringList{"Save File|", "Export Mesh|Mesh Exported Successfully."}));
  EXPECT_TRUE(QFileInfo::exists(directory.filePath("models.obj")));
  EXPECT_TRUE(QFileInfo::exists(directory.filePath("models.mtl")));
  EXPECT_TRUE(QFileInfo::exists(directory.filePath(QString("models_tex_%1.jpg").arg(mesh->id))));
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

// The settings file through the real main window: what it holds reaches the core at start-up,
// the settings action opens the dialog, and the anti-aliasing switch is kept for the next start.
class MainWindowSettingsTest : public ::testing::Test {
protected:
  // Message boxes get Ok and are recorded; the settings window, modal while shown, is left open;
  // the edge window gets its Ok.
  void answer(QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      boxes << box->windowTitle() + "|" + box->text();
      box->button(QMessageBox::Ok)->click();
    } else if (!qobject_cast<SettingsWindow*>(modal)) {
      ModalAnswerer::answerDefault(modal);
    }
  }

  void settle(int rounds = 5) {
    for (int i = 0; i < rounds; ++i) {
      QApplication::processEvents();
      QTest::qWait(5);
    }
  }

  // A new main window, shown and painted, with the band picture loaded.
  void start() {
    window = std::make_unique<MainWindow>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The first paint reports Xvfb's software renderer in a box.
    for (int i = 0; i < 300 && boxes.isEmpty(); ++i) QTest::qWait(10);
    settle();
  }

  void loadPicture() {
    const std::string path = (workingDirectory.path() / "band.png").string();
    ASSERT_TRUE(cv::imwrite(path, bandPicture()));
    window->openImageFile(QString::fromStdString(path));
    settle();
  }

  // Sweeps a straight cylinder over the band with the mouse and returns its number of rings.
  int sweptRings() {
    QGLWindow* canvas = window->canvas;
    const Strokes s = strokesFor(PrimitiveCylinder);
    auto at = [&](QPoint pixel) {
      const int left = (canvas->widgetWidth - kCols) / 2;
      const int top = canvas->widgetHeight - (canvas->widgetHeight - kRows) / 2 - kRows;
      return canvas->mapTo(window.get(), pixel + QPoint(left, top));
    };
    QWindow* handle = window->windowHandle();
    auto move = [&](QPoint pixel) {
      QTest::mouseMove(handle, at(pixel));
      settle();
    };
    auto click = [&](QPoint pixel) {
      move(pixel);
      QTest::mousePress(handle, Qt::LeftButton, {}, at(pixel));
      QTest::mouseRelease(handle, Qt::LeftButton, {}, at(pixel));
      settle();
    };
    move(s.press);
    QTest::mousePress(handle, Qt::LeftButton, {}, at(s.press));
    move((s.press + s.release) / 2);
    move(s.release);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, at(s.release));
    settle();
    click(s.second);
    move((s.second + s.third) / 2);
    click(s.third);
    const std::vector<OVMesh*> meshes = canvas->core->getMeshes();
    if (meshes.size() != 1) {
      ADD_FAILURE() << meshes.size() << " meshes after the sweep";
      return -1;
    }
    return static_cast<int>(meshes[0]->straightRings);
  }

  std::string fileWith(const char* sampleFrequency, const char* antiAlias) {
    return std::string("<Settings><Modeling><Straight><IR>0.1</IR><ORB>1.2</ORB><ORO>1.7</ORO><SF>") +
           sampleFrequency +
           "</SF></Straight><Bend><OR>2</OR><SF>10</SF><MBA>30</MBA></Bend></Modeling>"
           "<Texture><General><TE>true</TE><TL>5</TL></General></Texture>"
           "<Edge><SnapPen><Threshold>20</Threshold><ACB>true</ACB></SnapPen><COB><IP>127.0.0.1:2938</IP></COB>"
           "</Edge><Meta><AA>" +
           antiAlias + "</AA></Meta></Settings>\n";
  }

  TemporaryWorkingDirectory workingDirectory;
  QStringList boxes;
  ModalAnswerer answerer{[this](QWidget* modal) { answer(modal); }};
  std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowSettingsTest, TheFilesSampleFrequencySpacesTheRingsOfTheNextSweep) {
  // The same strokes with the built-in 5 pixels, then with 10 from the file: the ring count is
  // one more than the axis length over the spacing, truncated, so the gaps halve, rounded down.
  start();
  loadPicture();
  const int ringsAtFive = sweptRings();
  EXPECT_GT(ringsAtFive, 20);

  window.reset();
  workingDirectory.write("settings.xml", fileWith("10", "false"));
  start();
  EXPECT_DOUBLE_EQ(window->canvas->core->sampleFrequency, 10);
  loadPicture();
  const int ringsAtTen = sweptRings();
  EXPECT_EQ(ringsAtTen - 1, (ringsAtFive - 1) / 2) << ringsAtFive << " rings at 5 px, " << ringsAtTen << " at 10";
}

TEST_F(MainWindowSettingsTest, TheSettingsActionOpensTheDialogWithTheValuesInEffect) {
  workingDirectory.write("settings.xml", fileWith("12", "false"));
  start();
  EXPECT_TRUE(window->ui.actionSettings->isEnabled());
  SettingsWindow* dialog = window->settingsWindow;
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->parent(), window.get());
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->ui.StraiSFSpinBox->value(), 12);

  // A value changed elsewhere since start-up shows as it is now.
  window->canvas->core->maxBendAngle = 70;
  dialog->ui.tabWidget->setCurrentIndex(1);
  window->ui.actionSettings->trigger();
  settle();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->ui.tabWidget->currentIndex(), 0);
  EXPECT_EQ(dialog->ui.bendMBASpin->value(), 70);
  dialog->hide();
}

TEST_F(MainWindowSettingsTest, TheAntiAliasingSwitchAsksForARestartAndTheNextStartReadsIt) {
  workingDirectory.write("settings.xml", fileWith("10", "false"));
  start();
  QAction* antiAlias = window->ui.actionOrthographicMode;
  EXPECT_TRUE(antiAlias->isEnabled());
  EXPECT_FALSE(antiAlias->isChecked());
  boxes.clear();
  antiAlias->trigger();
  settle();
  EXPECT_EQ(boxes, QStringList{"Enable / Disable Anti-aliasing|Your changes will take effect until you restart the "
                               "application."});
  // Rewritten with the new flag and the values loaded at start-up.
  EXPECT_NE(workingDirectory.read("settings.xml").find("<AA>true</AA>"), std::string::npos);
  EXPECT_NE(workingDirectory.read("settings.xml").find("<SF>10</SF>"), std::string::npos);

  window.reset();
  antiAliasSetting = false;
  boxes.clear();
  window = std::make_unique<MainWindow>();
  // Read before the canvas was made, and shown by the switch without the canvas's slot having
  // run (it would have asked for a restart).
  EXPECT_TRUE(antiAliasSetting);
  EXPECT_TRUE(window->ui.actionOrthographicMode->isChecked());
  EXPECT_DOUBLE_EQ(window->canvas->core->sampleFrequency, 10);

  // The canvas asked for anti-aliasing, which Xvfb's software renderer cannot give: its first
  // paint says so, turns the request off, and the file is rewritten without it.
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  for (int i = 0; i < 300 && boxes.size() < 2; ++i) QTest::qWait(10);
  EXPECT_EQ(boxes.filter("Enable / Disable Anti-aliasing").size(), 0);
  EXPECT_TRUE(boxes.contains("Anti-aliasing Warning|The software implementation of OpenGL does not support "
                             "Anti-aliasing. The settings will be turned off on next launch."))
      << boxes.join("\n").toStdString();
  EXPECT_FALSE(window->canvas->antiAliasRequested);
  const std::string file = workingDirectory.read("settings.xml");
  EXPECT_NE(file.find("<AA>false</AA>"), std::string::npos) << file;
  EXPECT_NE(file.find("<SF>10</SF>"), std::string::npos) << file;
  antiAliasSetting = false;
}

// The switch's save comes from outside the dialog: a failed one is told all the same, and the file
// keeps what the last save wrote.
TEST_F(MainWindowSettingsTest, AnAntiAliasingChangeThatCannotBeSavedIsTold) {
  workingDirectory.write("settings.xml", fileWith("10", "false"));
  start();
  boxes.clear();
  {
    const FileSizeLimit limit(64);
    window->ui.actionOrthographicMode->trigger();
  }
  for (int i = 0; i < 300 && boxes.filter("Settings|").isEmpty(); ++i) QTest::qWait(10);
  EXPECT_TRUE(boxes.contains("Settings|The settings could not be saved to \"settings.xml\" in the working folder. "
                             "They are in effect until the program ends; the file keeps the settings saved before.\n"
                             "settings.xml: File too large"))
      << boxes.join("\n").toStdString();
  EXPECT_EQ(workingDirectory.read("settings.xml"), fileWith("10", "false"));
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

TEST_F(MainWindowTest, PictureCommandsNeedAPicture) {
  // A window that has shown no picture yet.
  window = std::make_unique<MainWindow>();
  canvas = window->canvas;
  core = canvas->core;
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  window->activateWindow();
  settle();
  // Each of these works on the picture (or its edges) and has nothing to work on yet.
  const std::vector<QAction*> pictureCommands = {window->ui.actionBordering, window->ui.actionTexture,
                                                 window->ui.actionScreenshot, window->ui.actionSetBackground,
                                                 window->ui.actionSaveBorder};
  const auto expectEnabled = [&](bool enabled) {
    for (QAction* action : pictureCommands)
      EXPECT_EQ(action->isEnabled(), enabled) << action->objectName().toStdString();
  };
  expectEnabled(false);
  key(QKeySequence(window->ui.actionBordering->shortcut())[0], Qt::NoModifier);
  EXPECT_TRUE(window->ui.actionModeling->isChecked());
  EXPECT_EQ(canvas->currentTool->kind, ToolModeling);
  // A file that cannot be read brings no picture either.
  const QString broken = directory.filePath("broken.png");
  {
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
  }
  window->openImageFile(broken);
  settle();
  ASSERT_TRUE(core->getPicture().empty());
  expectEnabled(false);
  // A readable picture does.
  window->openImageFile(picturePath);
  waitForEdgeWindow();
  settle();
  expectEnabled(true);
}

}  // namespace

#include "MainWindow_test.moc"
