#include "QGLWindow.h"

#include "ModalAnswerer.h"
#include "orvane.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <fstream>
#include <memory>

namespace {

// A scene mesh that the core can copy: a box with one vertex.
OVMesh* addMesh(ov::Orvane* core) {
  auto* mesh = new OVMesh(PrimitiveNone);
  mesh->type = PrimitiveBox;
  mesh->add_vertex(OVMesh::Point(0, 0, 0));
  mesh->visible = true;
  core->meshes.push_back(mesh);
  return mesh;
}

bool inScene(ov::Orvane* core, OVMesh* mesh) {
  const auto meshes = core->getMeshes();
  return std::find(meshes.begin(), meshes.end(), mesh) != meshes.end();
}

// A picture, top row first as read from a file, with a distinct colour per pixel.
cv::Mat numberedPicture(int cols, int rows) {
  cv::Mat picture(rows, cols, CV_8UC3);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) picture.at<cv::Vec3b>(y, x) = cv::Vec3b(x % 256, y % 256, 40 + x / 256 + 4 * (y / 256));
  return picture;
}

// Clicks the button of a message box, or answers a save dialog with a file and a filter.
class Answers {
public:
  QList<QMessageBox::StandardButton> buttons;  // for the message boxes, in turn; then Ok / Yes
  QString file;                                // for the save dialog; empty rejects it
  QString filter;

  void operator()(QWidget* modal) {
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      if (file.isEmpty()) {
        dialog->reject();
        return;
      }
      if (!filter.isEmpty()) chooseFilter(dialog);
      dialog->selectFile(file);
      static_cast<QDialog*>(dialog)->accept();
      return;
    }
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box) return modal->hide();
    QAbstractButton* button = nullptr;
    if (!buttons.isEmpty()) button = box->button(buttons.takeFirst());
    if (!button) button = box->button(QMessageBox::Ok);
    if (!button) button = box->button(QMessageBox::Yes);
    button->click();
  }

private:
  // As the user does: keys on the file type box.
  void chooseFilter(QFileDialog* dialog) {
    auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(types, nullptr);
    const int wanted = types->findText(filter);
    ASSERT_GE(wanted, 0);
    while (types->currentIndex() < wanted) QTest::keyClick(types, Qt::Key_Down);
  }
};

class CommandsTest : public ::testing::Test {
protected:
  void SetUp() override {
    answerer = std::make_unique<ModalAnswerer>([this](QWidget* modal) { answers(modal); });
    canvas = std::make_unique<QGLWindow>();
  }

  void showAt(int w, int h) {
    canvas->resize(w, h);
    canvas->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas.get()));
    for (int i = 0; i < 200 && (canvas->widgetWidth != w || canvas->widgetHeight != h); ++i) QTest::qWait(10);
    ASSERT_EQ(canvas->widgetHeight, h);
    // The software renderer's warning comes first; forget it.
    for (int i = 0; i < 100 && answerer->seen.isEmpty(); ++i) QTest::qWait(10);
    answerer->seen.clear();
  }

  std::string writePicture(const QString& name, const cv::Mat& picture) {
    const std::string path = directory.filePath(name).toStdString();
    cv::imwrite(path, picture);
    return path;
  }

  Answers answers;
  std::unique_ptr<ModalAnswerer> answerer;
  std::unique_ptr<QGLWindow> canvas;
  QTemporaryDir directory;
};

TEST_F(CommandsTest, StatusTextListsTheSelectedMeshes) {
  QSignalSpy status(canvas.get(), &QGLWindow::statusChanged);
  OVMesh* a = addMesh(canvas->core);
  OVMesh* b = addMesh(canvas->core);
  OVMesh* c = addMesh(canvas->core);
  a->id = 3;
  b->id = 5;
  c->id = 7;
  canvas->updateStatusText();
  canvas->displayState(c).selected = true;
  canvas->displayState(a).selected = true;
  canvas->updateStatusText();
  ASSERT_EQ(status.count(), 2);
  EXPECT_EQ(status[0][0].toString(), "Ready. ");
  EXPECT_EQ(status[1][0].toString(), "Ready. Selected Mesh(es): #3 #7 ");
}

TEST_F(CommandsTest, PictureViewsShowTheCoreMapsBottomRowFirst) {
  cv::Mat picture = numberedPicture(6, 4);
  canvas->core->picture = picture;
  canvas->core->backgroundPicture = cv::Mat(4, 6, CV_8UC3, cv::Scalar(9, 8, 7));
  cv::Mat labels(4, 6, CV_32SC1, cv::Scalar(0));
  labels.at<int>(0, 0) = 5;
  labels.at<int>(1, 2) = 517;
  labels.at<int>(3, 5) = 6;
  canvas->core->labelMap = labels;

  canvas->viewPicNormal(true);
  ASSERT_EQ(canvas->displayedPicture.size(), picture.size());
  EXPECT_EQ(canvas->displayedPicture.at<cv::Vec3b>(0, 1), picture.at<cv::Vec3b>(3, 1));
  picture.at<cv::Vec3b>(3, 1) = cv::Vec3b(1, 1, 1);
  EXPECT_NE(canvas->displayedPicture.at<cv::Vec3b>(0, 1), cv::Vec3b(1, 1, 1)) << "shares the core's pixels";

  canvas->viewPicBackground(true);
  EXPECT_EQ(canvas->displayedPicture.at<cv::Vec3b>(2, 2), cv::Vec3b(9, 8, 7));

  canvas->viewPicEdge(true);
  ASSERT_EQ(canvas->displayedPicture.type(), CV_8UC1);
  EXPECT_EQ(cv::countNonZero(canvas->displayedPicture), 3);
  EXPECT_EQ(canvas->displayedPicture.at<uchar>(1, 2), 255);

  canvas->viewPicLabeled(true);
  ASSERT_EQ(canvas->displayedPicture.type(), CV_8UC3);
  const auto& colour5 = canvas->labelColours[5];
  EXPECT_EQ(canvas->displayedPicture.at<cv::Vec3b>(0, 0), cv::Vec3b(colour5[0], colour5[1], colour5[2]));
  EXPECT_EQ(canvas->displayedPicture.at<cv::Vec3b>(1, 2), canvas->displayedPicture.at<cv::Vec3b>(0, 0));
  EXPECT_NE(canvas->displayedPicture.at<cv::Vec3b>(3, 5), canvas->displayedPicture.at<cv::Vec3b>(0, 0));
  EXPECT_EQ(canvas->displayedPicture.at<cv::Vec3b>(2, 2), cv::Vec3b(0, 0, 0));

  const cv::Mat shown = canvas->displayedPicture;
  canvas->viewPicNormal(false);
  canvas->viewPicEdge(false);
  EXPECT_EQ(canvas->displayedPicture.data, shown.data) << "a view acts only when switched on";
}

TEST_F(CommandsTest, ViewsReadThePreviewFormOfTheLabelMap) {
  canvas->core->picture = numberedPicture(3, 2);
  cv::Mat preview(2, 3, CV_8UC1, cv::Scalar(0));
  preview.at<uchar>(1, 1) = 255;
  canvas->core->labelMap = preview;
  canvas->viewPicEdge(true);
  EXPECT_EQ(canvas->displayedPicture.at<uchar>(1, 1), 255);
  canvas->viewPicLabeled(true);
  const auto& colour = canvas->labelColours[255];
  EXPECT_EQ(canvas->displayedPicture.at<cv::Vec3b>(1, 1), cv::Vec3b(colour[0], colour[1], colour[2]));
  canvas->enterBorderMode();
  EXPECT_EQ(canvas->borderEditImage.at<uchar>(1, 1), 255);
}

TEST_F(CommandsTest, CommandsWithoutPictureShowNothingAndDoNotThrow) {
  canvas->displayedPicture = cv::Mat(3, 3, CV_8UC1, cv::Scalar(7));
  for (auto view : {&QGLWindow::viewPicNormal, &QGLWindow::viewPicEdge, &QGLWindow::viewPicLabeled,
                    &QGLWindow::viewPicBackground}) {
    canvas->displayedPicture = cv::Mat(3, 3, CV_8UC1, cv::Scalar(7));
    EXPECT_NO_THROW((canvas.get()->*view)(true));
    EXPECT_TRUE(canvas->displayedPicture.empty());
  }
  EXPECT_NO_THROW(canvas->enterBorderMode());
  EXPECT_TRUE(canvas->borderEditImage.empty());
  EXPECT_NO_THROW(canvas->composeBorderPicture());
  EXPECT_NO_THROW(canvas->confirmBorder());
  EXPECT_TRUE(canvas->core->labelMap.empty());
}

TEST_F(CommandsTest, BorderPictureIsTheDarkenedPictureWithWhiteEdges) {
  cv::Mat picture(2, 3, CV_8UC3, cv::Scalar(100, 13, 250));
  picture.at<cv::Vec3b>(0, 0) = cv::Vec3b(12, 0, 255);
  canvas->core->picture = picture;
  cv::Mat labels(2, 3, CV_32SC1, cv::Scalar(0));
  labels.at<int>(0, 2) = 1;  // bottom row, as the picture's row 1
  canvas->core->labelMap = labels;
  canvas->enterBorderMode();
  ASSERT_EQ(canvas->borderEditImage.type(), CV_8UC1);
  EXPECT_EQ(canvas->borderEditImage.at<uchar>(0, 2), 255);
  const cv::Mat& shown = canvas->displayedPicture;
  ASSERT_EQ(shown.type(), CV_8UC3);
  EXPECT_EQ(shown.at<cv::Vec3b>(1, 0), cv::Vec3b(2, 0, 51));   // the picture's top row, at 20 %
  EXPECT_EQ(shown.at<cv::Vec3b>(0, 1), cv::Vec3b(20, 3, 50));  // 2.6 rounds up
  EXPECT_EQ(shown.at<cv::Vec3b>(0, 2), cv::Vec3b(255, 255, 255));
}

TEST_F(CommandsTest, ConfirmBorderHandsTheEditedEdgesToTheCore) {
  canvas->core->picture = numberedPicture(8, 6);
  canvas->borderEditImage = cv::Mat(6, 8, CV_8UC1, cv::Scalar(0));
  cv::line(canvas->borderEditImage, {1, 1}, {6, 1}, 255);
  canvas->confirmBorder();
  EXPECT_EQ(canvas->core->borderSource, BorderFromEdgeImage);
  ASSERT_EQ(canvas->core->labelMap.type(), CV_32SC1);
  EXPECT_GT(canvas->core->labelMap.at<int>(1, 3), 0);
}

TEST_F(CommandsTest, CopyHidesTheCopiesAndPasteShowsThemSelectedOnce) {
  OVMesh* a = addMesh(canvas->core);
  OVMesh* b = addMesh(canvas->core);
  canvas->displayState(b).selected = true;
  canvas->copyModel();
  ASSERT_EQ(canvas->clipboard.size(), 1u);
  OVMesh* copy = canvas->clipboard[0];
  EXPECT_TRUE(inScene(canvas->core, copy));
  EXPECT_FALSE(copy->visible);
  EXPECT_FALSE(canvas->displayState(b).selected);
  EXPECT_NE(copy->id, b->id);

  canvas->selectAll();
  EXPECT_EQ(canvas->selectedMeshes(), (std::vector<OVMesh*>{a, b})) << "a hidden copy is never selected";

  QSignalSpy status(canvas.get(), &QGLWindow::statusChanged);
  canvas->pasteModel();
  EXPECT_TRUE(copy->visible);
  EXPECT_EQ(canvas->selectedMeshes(), std::vector<OVMesh*>{copy});
  EXPECT_TRUE(canvas->clipboard.empty());
  EXPECT_EQ(status.count(), 1);
  canvas->pasteModel();
  EXPECT_EQ(status.count(), 1) << "a second paste does nothing";
  EXPECT_EQ(canvas->core->getMeshes().size(), 3u);
}

TEST_F(CommandsTest, ClipboardForgetsCopiesTheCoreHasDeleted) {
  OVMesh* a = addMesh(canvas->core);
  canvas->displayState(a).selected = true;
  canvas->copyModel();
  ASSERT_EQ(canvas->clipboard.size(), 1u);
  canvas->core->deleteMesh(canvas->clipboard[0]);
  canvas->rebuildDisplayStates();
  EXPECT_TRUE(canvas->clipboard.empty());
  canvas->pasteModel();
  EXPECT_EQ(canvas->core->getMeshes(), std::vector<OVMesh*>{a});
}

TEST_F(CommandsTest, CopyWithNothingSelectedStillDropsThePreviousCopies) {
  OVMesh* a = addMesh(canvas->core);
  canvas->displayState(a).selected = true;
  canvas->copyModel();
  ASSERT_EQ(canvas->clipboard.size(), 1u);
  canvas->copyModel();  // a is no longer selected
  EXPECT_TRUE(canvas->clipboard.empty());
  EXPECT_EQ(canvas->core->getMeshes(), std::vector<OVMesh*>{a});
  EXPECT_EQ(canvas->displayStates.size(), 1u);
}

TEST_F(CommandsTest, DeleteSelectedRemovesMeshesStatesAndConstraints) {
  OVMesh* a = addMesh(canvas->core);
  OVMesh* b = addMesh(canvas->core);
  OVMesh* c = addMesh(canvas->core);
  canvas->core->constraints.push_back(ConstraintRecord{Parallelism, {a, c}, {}});
  canvas->core->constraints.push_back(ConstraintRecord{Orthogonality, {b, c}, {}});
  canvas->displayState(a).selected = true;
  canvas->displayState(b).selected = true;
  canvas->displayState(c).highlight = 2;
  QSignalSpy status(canvas.get(), &QGLWindow::statusChanged);
  canvas->deleteSelected();
  EXPECT_EQ(canvas->core->getMeshes(), std::vector<OVMesh*>{c});
  ASSERT_EQ(canvas->displayStates.size(), 1u);
  EXPECT_EQ(canvas->displayStates.at(c).highlight, 2);
  EXPECT_TRUE(canvas->core->constraints.empty());
  ASSERT_EQ(status.count(), 1);
  EXPECT_EQ(status[0][0].toString(), "Ready. ");
  canvas->deleteSelected();
  EXPECT_EQ(status.count(), 1) << "nothing selected: nothing to do";
}

TEST_F(CommandsTest, LoadingAPictureDeletesTheClipboardCopiesEvenWhenModelsAreKept) {
  const std::string path = writePicture("mug.png", numberedPicture(64, 48));
  OVMesh* a = addMesh(canvas->core);
  canvas->displayState(a).selected = true;
  canvas->copyModel();
  ASSERT_EQ(canvas->clipboard.size(), 1u);
  answers.buttons = {QMessageBox::Ok, QMessageBox::Yes};  // buffer notice, keep the models
  canvas->loadImage(path);
  ASSERT_GE(answerer->seen.size(), 2);
  EXPECT_TRUE(answerer->seen[0].startsWith("Load Image|There is still meshes left in your buffer."));
  EXPECT_EQ(answerer->seen[1], "Load Image|Keep existing models?");
  EXPECT_TRUE(canvas->clipboard.empty());
  EXPECT_EQ(canvas->core->getMeshes(), std::vector<OVMesh*>{a});
  EXPECT_EQ(canvas->displayStates.size(), 1u);
}

TEST_F(CommandsTest, LoadImageKeepsThePrimitiveAndFitsTheCanvas) {
  const std::string path = writePicture("cup.png", numberedPicture(320, 200));
  canvas->core->setPrimitiveType(PrimitiveNone);
  canvas->core->activeMesh->type = PrimitiveSphere;  // the active mesh's type is what counts
  addMesh(canvas->core);
  QSignalSpy loaded(canvas.get(), &QGLWindow::firstImageLoaded);
  QSignalSpy status(canvas.get(), &QGLWindow::statusChanged);
  answers.buttons = {QMessageBox::No};  // drop the models
  canvas->loadImage(path);
  EXPECT_EQ(loaded.count(), 1);
  EXPECT_GE(status.count(), 1);
  EXPECT_TRUE(canvas->core->getMeshes().empty());
  EXPECT_TRUE(canvas->displayStates.empty());
  EXPECT_EQ(canvas->core->activeMesh->type, PrimitiveSphere);
  EXPECT_EQ(canvas->minimumSize(), QSize(320, 200));
  EXPECT_EQ(canvas->core->getPicture().cols, 320);
}

TEST_F(CommandsTest, LoadImageAsksAboutAnEdgeFileFoundBesideThePicture) {
  const std::string path = writePicture("box.png", numberedPicture(40, 30));
  canvas->loadImage(path);
  ASSERT_TRUE(canvas->core->saveBorder());
  // Yes keeps the file's edges; No takes the picture's own edges instead.
  const struct {
    QMessageBox::StandardButton answer;
    int source;
  } cases[] = {{QMessageBox::Yes, BorderFromFile}, {QMessageBox::No, BorderCannyLabelled}};
  for (const auto& c : cases) {
    answerer->seen.clear();
    answers.buttons = {c.answer};
    QSignalSpy loaded(canvas.get(), &QGLWindow::firstImageLoaded);
    canvas->loadImage(path);
    EXPECT_EQ(canvas->core->borderSource, c.source);
    EXPECT_TRUE(canvas->core->labelsValid);
    EXPECT_EQ(answerer->seen, QStringList{"Edge found|A previous drawn edge file is found. Do you want to load it?"});
    EXPECT_EQ(loaded.count(), 1);
  }
}

TEST_F(CommandsTest, UnreadablePictureIsReportedAndNothingElseHappens) {
  const std::string good = writePicture("good.png", numberedPicture(64, 48));
  std::vector<uchar> bytes;
  cv::imencode(".png", numberedPicture(64, 48), bytes);
  const std::string truncated = directory.filePath("truncated.png").toStdString();
  std::ofstream(truncated, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size() / 2);
  const std::string text = directory.filePath("notes.png").toStdString();
  std::ofstream(text) << "not a picture\n";
  const std::string empty = directory.filePath("empty.png").toStdString();
  std::ofstream{empty};
  const std::string missing = directory.filePath("missing.png").toStdString();

  for (const std::string& path : {missing, truncated, text, empty}) {
    SCOPED_TRACE(path);
    canvas->loadImage(good);
    canvas->viewPicNormal(true);
    canvas->widgetHeight = 400;
    canvas->eye = QVector3D(1, 1, 1);
    answerer->seen.clear();
    QSignalSpy loaded(canvas.get(), &QGLWindow::firstImageLoaded);
    EXPECT_NO_THROW(canvas->loadImage(path));
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_EQ(answerer->seen, QStringList{"Load Image|The picture could not be read."});
    EXPECT_TRUE(canvas->core->getPicture().empty());
    EXPECT_TRUE(canvas->displayedPicture.empty());
    EXPECT_EQ(canvas->minimumSize(), QSize(0, 0));
    EXPECT_EQ(canvas->eye, QVector3D(0, 0, 5));
  }
}

TEST_F(CommandsTest, BackgroundThatCannotBeReadIsReported) {
  canvas->setBackgroundImage(directory.filePath("missing.jpg"));
  EXPECT_EQ(answerer->seen, QStringList{"Load Background|Load failed!"});
  const std::string path = writePicture("wide.png", numberedPicture(90, 20));
  canvas->core->picture = numberedPicture(50, 60);
  canvas->setBackgroundImage(QString::fromStdString(path));
  EXPECT_EQ(canvas->minimumSize(), QSize(90, 60));
}

TEST_F(CommandsTest, SavingABorderWithoutLabelsShowsNoConfirmation) {
  canvas->core->picture = numberedPicture(4, 4);
  canvas->core->labelMap = cv::Mat(4, 4, CV_8UC1, cv::Scalar(0));
  canvas->core->labelsValid = false;
  testing::internal::CaptureStderr();
  canvas->saveCurrentBorder();
  testing::internal::GetCapturedStderr();
  QTest::qWait(50);
  EXPECT_TRUE(answerer->seen.isEmpty());
}

TEST_F(CommandsTest, ScreenshotWithoutPictureIsRefused) {
  canvas->doScreenshot();
  EXPECT_EQ(answerer->seen, QStringList{"Capture Screenshot|No picture is loaded. Cannot capture screenshots."});
}

// The crop is the picture exactly, also when the height difference is odd.
TEST_F(CommandsTest, ScreenshotSavesThePictureAreaWithTheFiltersSuffix) {
  showAt(701, 501);
  const cv::Mat picture = numberedPicture(320, 240);
  canvas->core->picture = picture;
  canvas->viewPicNormal(true);
  struct Case {
    QString typed, filter, written;
  };
  const Case cases[] = {{"plain", "", "plain.png"},
                        {"photo", "JPEG image (*.jpg)", "photo.jpg"},
                        {"odd.xyz", "Bitmap image (*.bmp)", "odd.xyz.bmp"},
                        {"kept.bmp", "", "kept.bmp"}};
  for (const Case& c : cases) {
    answers.file = directory.filePath(c.typed);
    answers.filter = c.filter;
    answerer->seen.clear();
    canvas->doScreenshot();
    const QString written = directory.filePath(c.written);
    ASSERT_TRUE(QFileInfo::exists(written)) << written.toStdString();
    EXPECT_EQ(answerer->seen.filter("Capture Screenshot").size(), 0);
    if (!c.written.endsWith(".jpg")) {
      const cv::Mat shot = cv::imread(written.toStdString());
      ASSERT_EQ(shot.size(), picture.size());
      EXPECT_EQ(cv::norm(shot, picture, cv::NORM_INF), 0) << written.toStdString();
    }
  }
}

// The canvas draws only the part in view of a scroll area; the screenshot still holds the whole
// picture.
TEST_F(CommandsTest, ScreenshotOfACanvasScrolledPartlyOutOfViewHoldsTheWholePicture) {
  QScrollArea area;
  area.setWidgetResizable(true);
  area.resize(260, 200);
  canvas->setMinimumSize(640, 480);
  area.setWidget(canvas.get());
  area.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
  for (int i = 0; i < 200 && canvas->widgetWidth != 640; ++i) QTest::qWait(10);
  area.horizontalScrollBar()->setValue(200);
  area.verticalScrollBar()->setValue(150);
  const cv::Mat picture = numberedPicture(640, 480);
  canvas->core->picture = picture;
  canvas->viewPicNormal(true);
  QTest::qWait(50);
  answers.file = directory.filePath("whole.png");
  canvas->doScreenshot();
  area.takeWidget();  // the canvas stays the test's
  const cv::Mat shot = cv::imread(directory.filePath("whole.png").toStdString());
  ASSERT_EQ(shot.size(), picture.size());
  EXPECT_EQ(cv::norm(shot, picture, cv::NORM_INF), 0);
}

TEST_F(CommandsTest, ScreenshotThatCannotBeWrittenIsReported) {
  showAt(400, 300);
  canvas->core->picture = numberedPicture(100, 80);
  canvas->viewPicNormal(true);
  answers.file = directory.filePath("no/such/folder/shot.png");
  canvas->doScreenshot();
  EXPECT_EQ(answerer->seen.filter("Capture Screenshot|The screenshot could not be saved.").size(), 1);
  answers.file.clear();  // cancelled: nothing written, nothing shown
  answerer->seen.clear();
  canvas->doScreenshot();
  EXPECT_EQ(answerer->seen.filter("Capture Screenshot").size(), 0);
}

TEST_F(CommandsTest, AntiAliasSwitchTellsOnlyAboutAChangeFromTheStart) {
  ASSERT_FALSE(canvas->antiAliasAtStart);
  QSignalSpy changed(canvas.get(), &QGLWindow::plsChanged);
  canvas->onSwitchOrthographic(true);
  EXPECT_TRUE(canvas->antiAliasRequested);
  EXPECT_EQ(answerer->seen,
            QStringList{"Enable / Disable Anti-aliasing|Your changes will take effect until you restart the application."});
  answerer->seen.clear();
  canvas->onSwitchOrthographic(false);
  EXPECT_FALSE(canvas->antiAliasRequested);
  EXPECT_TRUE(answerer->seen.isEmpty());
  EXPECT_EQ(changed.count(), 2);
}

TEST_F(CommandsTest, RenderSwitchesSetTheDrawFlags) {
  canvas->viewModelEdge(false);
  EXPECT_TRUE(canvas->renderSettings.drawFaces);
  EXPECT_FALSE(canvas->renderSettings.drawEdges);
  canvas->viewModelEdge(true);
  EXPECT_FALSE(canvas->renderSettings.drawFaces);
  EXPECT_TRUE(canvas->renderSettings.drawEdges);
  canvas->viewSmooth(true);
  EXPECT_TRUE(canvas->renderSettings.smoothShading);
  canvas->showSceneGrid(true);
  EXPECT_TRUE(canvas->showGrid);
  canvas->penBorder(false);
  canvas->eraseBorder(true);
  EXPECT_EQ(canvas->borderSubMode, 1);
  canvas->eraseBorder(false);
  canvas->penBorder(true);
  EXPECT_EQ(canvas->borderSubMode, 0);
}

TEST_F(CommandsTest, ResnapWithNothingSelectedTellsTheUser) {
  showAt(400, 300);
  canvas->eye = QVector3D(2, 2, 2);
  canvas->doResnap();
  EXPECT_EQ(answerer->seen,
            QStringList{"Resnap Selected|You have to select at least one model to resnap its boundary."});
  EXPECT_EQ(canvas->eye, QVector3D(0, 0, 5));
}

TEST_F(CommandsTest, ResnapRebuildsTheSelectedMeshesAndConsumesTheBendNormal) {
  showAt(400, 300);
  auto* bent = new OVMesh(PrimitiveCylinder);
  auto* straight = new OVMesh(PrimitiveCylinder);
  for (OVMesh* mesh : {bent, straight}) {
    mesh->scale = OpenMesh::Vec3d(1, 1, 1);
    mesh->visible = true;
    canvas->core->meshes.push_back(mesh);
    canvas->displayState(mesh).selected = true;
  }
  bent->bendNormal = OpenMesh::Vec3d(0, 0, 1);
  bent->setTransform(bent->translation, bent->scale, bent->rotation, false);
  const OVMesh::Point placed = bent->point(OVMesh::VertexHandle(0));
  bent->set_point(OVMesh::VertexHandle(0), placed + OVMesh::Point(1, 2, 3));
  canvas->doResnap();
  EXPECT_TRUE(answerer->seen.isEmpty());
  EXPECT_EQ(bent->bendNormal, OpenMesh::Vec3d(0, 0, 0));
  EXPECT_EQ(straight->bendNormal, OpenMesh::Vec3d(0, 0, 0));
  EXPECT_EQ(bent->point(OVMesh::VertexHandle(0)), placed) << "vertices rebuilt from the template";
}

}  // namespace
