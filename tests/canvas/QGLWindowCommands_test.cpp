/*
 * Drives the canvas widget's user commands end to end under GoogleTest, and checks what they do to
 * the canvas, its ov::Orvane core, its signals and the message boxes they raise. Most tests use
 * the CommandsTest fixture, which builds a canvas and a ModalAnswerer that hands the modal windows
 * it meets to an Answers object. A test fills Answers with the buttons, file name or filter it
 * wants, runs a command, then reads the answerer's seen list of "title|text" entries, QSignalSpy
 * counts and the core's maps and meshes. Helpers write generated pictures into a temporary folder
 * and push meshes straight into the core. Tests that need a painted scene with swept cylinders use
 * ToolTestCanvas instead.
 */
#include "QGLWindow.h"

#include "CannyParamWidget.h"
#include "ConstraintWindow.h"
#include "FailingFileSystemCall.h"
#include "FailingMatAllocator.h"
#include "FileSizeLimit.h"
#include "ModalAnswerer.h"
#include "ToolTestCanvas.h"
#include "orvane.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QFileDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_2_0>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace {

using Vec3 = OpenMesh::Vec3d;

// A scene mesh that the core can copy: a box with one vertex.
OVMesh* addMesh(ov::Orvane* core) {
  // Built without a template and relabelled as a box afterwards, so it carries the box type but
  // has no geometry beyond the single vertex added next.
  auto* mesh = new OVMesh(PrimitiveNone);
  mesh->type = PrimitiveBox;
  mesh->add_vertex(OVMesh::Point(0, 0, 0));
  mesh->visible = true;
  // The raw pointer goes straight into the core's list, bypassing every canvas command; the tests
  // never delete these meshes themselves.
  core->meshes.push_back(mesh);
  return mesh;
}

// The cylinder template, about 0.4 wide and 0.35 high, upright and centred on centre, with its
// three rings built; a visible scene mesh when scene is set, else only the core's active mesh.
OVMesh* placedCylinder(ov::Orvane* core, const OpenMesh::Vec3d& centre, bool scene = true) {
  // setPrimitiveType hands back the core's active mesh built from the cylinder template; the steps
  // below shape it before it is committed.
  OVMesh* mesh = core->setPrimitiveType(PrimitiveCylinder);
  // The translation moves the template's centroid onto centre, and the 0.01 scale on each axis
  // gives the size named above.
  mesh->setTransform(centre - mesh->centroid, {0.01, 0.01, 0.01}, unitAxes(), true);
  mesh->rebuildRings();
  // Adds a ring at mid-axis with the first ring's radius, the third of the three rings; side faces
  // are built after it so they span all of them.
  mesh->insertRing(mesh->axisLength / 2, mesh->ringRadii[0]);
  mesh->buildSideFaces();
  mesh->visible = true;
  // Without the commit the mesh stays only the active mesh being swept, which the depth pass test
  // uses to check that such a mesh is not drawn.
  if (scene) core->commitActiveMesh();
  return mesh;
}

// Compares pointers, not geometry, against the core's mesh list, so a copy counts as in the scene
// only if that very object was added.
bool inScene(ov::Orvane* core, OVMesh* mesh) {
  const auto meshes = core->getMeshes();
  return std::find(meshes.begin(), meshes.end(), mesh) != meshes.end();
}

// A dark picture with a light square: Canny finds its outline.
cv::Mat squarePicture(int cols, int rows) {
  cv::Mat picture(rows, cols, CV_8UC3, cv::Scalar(30, 30, 30));
  // The square starts a quarter in from the left and top and is half the size: for 64 x 48 it
  // covers columns 16 to 47 and rows 12 to 35.
  cv::rectangle(picture, cv::Rect(cols / 4, rows / 4, cols / 2, rows / 2), cv::Scalar(220, 220, 220), cv::FILLED);
  return picture;
}

// A picture, top row first as read from a file, with a distinct colour per pixel.
cv::Mat numberedPicture(int cols, int rows) {
  cv::Mat picture(rows, cols, CV_8UC3);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) picture.at<cv::Vec3b>(y, x) = cv::Vec3b(x % 256, y % 256, 40 + x / 256 + 4 * (y / 256));
  return picture;
}

// Clicks the button of a message box, or answers a save dialog with a file and a filter; other
// windows (the edge window) get the default answer.
class Answers {
public:
  // Taken from the front, one per message box. When the list is empty or the box lacks the button,
  // Ok is tried, then Yes; a popped button the box lacks is still used up.
  QList<QMessageBox::StandardButton> buttons;  // for the message boxes, in turn; then Ok / Yes
  // Set to a full path; the dialog is given it as the chosen file.
  QString file;                                // for the save dialog; empty rejects it
  // The exact text of the file type entry to pick; empty leaves the dialog's current type.
  QString filter;
  // Matched against the box's whole text and cleared once used, so only the first matching box is
  // dismissed.
  QString dismiss;      // the text of a box to dismiss instead: with Escape, or with the close button
  // Chooses the window's close over an Escape key press when dismissing.
  bool byClose = false;

  // File dialogs are handled first, then message boxes; any other modal window, such as the edge
  // window, goes to ModalAnswerer::answerDefault.
  void operator()(QWidget* modal) {
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      // An empty file name rejects the dialog, which the canvas sees as a cancelled save.
      if (file.isEmpty()) {
        dialog->reject();
        return;
      }
      // The file type is picked before the file name is entered, as a user would.
      if (!filter.isEmpty()) chooseFilter(dialog);
      chooseFile(dialog, file);
      return;
    }
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box) return ModalAnswerer::answerDefault(modal);
    // Dismissing skips the button list entirely, so a queued button stays for the next box.
    if (!dismiss.isEmpty() && box->text() == dismiss) {
      dismiss.clear();
      if (byClose)
        box->close();
      else
        QTest::keyClick(box, Qt::Key_Escape);
      return;
    }
    QAbstractButton* button = nullptr;
    // Example: with buttons {No} and a box offering only Ok, No is popped, finds no button, and Ok
    // is clicked instead.
    if (!buttons.isEmpty()) button = box->button(buttons.takeFirst());
    if (!button) button = box->button(QMessageBox::Ok);
    if (!button) button = box->button(QMessageBox::Yes);
    button->click();
  }

private:
  // As the user does: keys on the file type box.
  void chooseFilter(QFileDialog* dialog) {
    // The file type combo box that Qt's widget-based file dialog names fileTypeCombo.
    auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(types, nullptr);
    const int wanted = types->findText(filter);
    // An ASSERT failure returns from this void helper at once. Only Down is pressed below, so the
    // wanted entry must lie at or after the current one.
    ASSERT_GE(wanted, 0);
    while (types->currentIndex() < wanted) QTest::keyClick(types, Qt::Key_Down);
  }
};

// Each test gets a fresh canvas, answerer and temporary folder; nothing carries over between
// tests.
class CommandsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Created before the canvas so it is in place for any box the canvas raises from then on; the
    // lambda reads answers at call time, so a test may change answers between commands.
    answerer = std::make_unique<ModalAnswerer>([this](QWidget* modal) { answers(modal); });
    canvas = std::make_unique<QGLWindow>();
  }

  // Needed by tests that read the framebuffer or project points, because those depend on the
  // widget's real size.
  void showAt(int w, int h) {
    canvas->resize(w, h);
    canvas->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas.get()));
    // Waits up to two seconds for the canvas to record the new size, which arrives after the
    // window is exposed; only the height is then asserted.
    for (int i = 0; i < 200 && (canvas->widgetWidth != w || canvas->widgetHeight != h); ++i) QTest::qWait(10);
    ASSERT_EQ(canvas->widgetHeight, h);
    // The software renderer's warning comes first; forget it.
    for (int i = 0; i < 100 && answerer->seen.isEmpty(); ++i) QTest::qWait(10);
    answerer->seen.clear();
  }

  // Waits until the answerer has confirmed the edge window that a picture load opens.
  void waitForEdgeWindow() {
    // The answerer confirms the edge window a picture load opens; until it is hidden the border
    // maps are not final.
    ASSERT_TRUE(waitUntilHidden(canvas->edgeWindow));
  }

  std::string writePicture(const QString& name, const cv::Mat& picture) {
    const std::string path = directory.filePath(name).toStdString();
    // The format follows the name's extension, and the write's result is not checked here; a bad
    // write shows up later when the load fails.
    cv::imwrite(path, picture);
    return path;
  }

  // Declared before the answerer, and so destroyed after it, which keeps the lambda's target alive
  // for the answerer's whole life.
  Answers answers;
  std::unique_ptr<ModalAnswerer> answerer;
  // Destroyed before the answerer, so boxes raised while the canvas goes down can still be
  // answered.
  std::unique_ptr<QGLWindow> canvas;
  QTemporaryDir directory;
};

// Ids are set by hand to show that the status text prints ids and not list positions.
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
  // c is selected before a, but the text lists #3 before #7: it follows the scene order, not the
  // order of selection.
  canvas->updateStatusText();
  ASSERT_EQ(status.count(), 2);
  EXPECT_EQ(status[0][0].toString(), "Ready. ");
  EXPECT_EQ(status[1][0].toString(), "Ready. Selected Mesh(es): #3 #7 ");
}

// The canvas keeps its displayed picture bottom row first, as OpenGL draws it, while the core's
// picture is top row first.
TEST_F(CommandsTest, PictureViewsShowTheCoreMapsBottomRowFirst) {
  cv::Mat picture = numberedPicture(6, 4);
  canvas->core->picture = picture;
  canvas->core->backgroundPicture = cv::Mat(4, 6, CV_8UC3, cv::Scalar(9, 8, 7));
  cv::Mat labels(4, 6, CV_32SC1, cv::Scalar(0));
  // The label map is indexed as the displayed picture is, so these cells keep their row and column
  // in the edge view below.
  labels.at<int>(0, 0) = 5;
  // 517 lies 512 above label 5 and is expected to get label 5's colour below, so colours repeat
  // rather than grow with the label.
  labels.at<int>(1, 2) = 517;
  labels.at<int>(3, 5) = 6;
  canvas->core->labelMap = labels;

  canvas->viewPicNormal(true);
  ASSERT_EQ(canvas->displayedPicture.size(), picture.size());
  // Displayed row 0 is the picture's row 3, its last: a 4-row picture flipped top to bottom.
  EXPECT_EQ(canvas->displayedPicture.at<cv::Vec3b>(0, 1), picture.at<cv::Vec3b>(3, 1));
  picture.at<cv::Vec3b>(3, 1) = cv::Vec3b(1, 1, 1);
  // Changing the core's pixel afterwards leaves the view alone, which shows the view holds its own
  // pixels.
  EXPECT_NE(canvas->displayedPicture.at<cv::Vec3b>(0, 1), cv::Vec3b(1, 1, 1)) << "shares the core's pixels";

  canvas->viewPicBackground(true);
  EXPECT_EQ(canvas->displayedPicture.at<cv::Vec3b>(2, 2), cv::Vec3b(9, 8, 7));

  canvas->viewPicEdge(true);
  ASSERT_EQ(canvas->displayedPicture.type(), CV_8UC1);
  // Every nonzero label becomes 255 and label 0 stays 0, giving the three set cells.
  EXPECT_EQ(cv::countNonZero(canvas->displayedPicture), 3);
  EXPECT_EQ(canvas->displayedPicture.at<uchar>(1, 2), 255);

  canvas->viewPicLabeled(true);
  ASSERT_EQ(canvas->displayedPicture.type(), CV_8UC3);
  const auto& colour5 = canvas->labelColours[5];
  EXPECT_EQ(canvas->displayedPicture.at<cv::Vec3b>(0, 0), cv::Vec3b(colour5[0], colour5[1], colour5[2]));
  EXPECT_EQ(canvas->displayedPicture.at<cv::Vec3b>(1, 2), canvas->displayedPicture.at<cv::Vec3b>(0, 0));
  EXPECT_NE(canvas->displayedPicture.at<cv::Vec3b>(3, 5), canvas->displayedPicture.at<cv::Vec3b>(0, 0));
  // Label 0 shows as black rather than through the colour table.
  EXPECT_EQ(canvas->displayedPicture.at<cv::Vec3b>(2, 2), cv::Vec3b(0, 0, 0));

  const cv::Mat shown = canvas->displayedPicture;
  canvas->viewPicNormal(false);
  canvas->viewPicEdge(false);
  // Comparing the data pointer shows that switching a view off neither rebuilds nor clears the
  // displayed picture.
  EXPECT_EQ(canvas->displayedPicture.data, shown.data) << "a view acts only when switched on";
}

// An 8-bit label map, the form it has while Canny edges are only previewed, is read by every view
// and by border editing.
TEST_F(CommandsTest, ViewsReadThePreviewFormOfTheLabelMap) {
  canvas->core->picture = numberedPicture(3, 2);
  cv::Mat preview(2, 3, CV_8UC1, cv::Scalar(0));
  preview.at<uchar>(1, 1) = 255;
  canvas->core->labelMap = preview;
  canvas->viewPicEdge(true);
  EXPECT_EQ(canvas->displayedPicture.at<uchar>(1, 1), 255);
  canvas->viewPicLabeled(true);
  // The 8-bit value 255 is used directly as a label, picking its colour from the same table.
  const auto& colour = canvas->labelColours[255];
  EXPECT_EQ(canvas->displayedPicture.at<cv::Vec3b>(1, 1), cv::Vec3b(colour[0], colour[1], colour[2]));
  canvas->enterBorderMode();
  EXPECT_EQ(canvas->borderEditImage.at<uchar>(1, 1), 255);
}

TEST_F(CommandsTest, CommandsWithoutPictureShowNothingAndDoNotThrow) {
  canvas->displayedPicture = cv::Mat(3, 3, CV_8UC1, cv::Scalar(7));
  for (auto view : {&QGLWindow::viewPicNormal, &QGLWindow::viewPicEdge, &QGLWindow::viewPicLabeled,
                    &QGLWindow::viewPicBackground}) {
    // Refilled before each view so that an emptied picture can only come from that view.
    canvas->displayedPicture = cv::Mat(3, 3, CV_8UC1, cv::Scalar(7));
    EXPECT_NO_THROW((canvas.get()->*view)(true));
    EXPECT_TRUE(canvas->displayedPicture.empty());
  }
  EXPECT_NO_THROW(canvas->enterBorderMode());
  EXPECT_TRUE(canvas->borderEditImage.empty());
  EXPECT_NO_THROW(canvas->composeBorderPicture());
  EXPECT_NO_THROW(canvas->confirmBorder());
  // Confirming a border with no picture leaves the core without a label map.
  EXPECT_TRUE(canvas->core->labelMap.empty());
}

TEST_F(CommandsTest, BorderPictureIsTheDarkenedPictureWithWhiteEdges) {
  cv::Mat picture(2, 3, CV_8UC3, cv::Scalar(100, 13, 250));
  picture.at<cv::Vec3b>(0, 0) = cv::Vec3b(12, 0, 255);
  canvas->core->picture = picture;
  cv::Mat labels(2, 3, CV_32SC1, cv::Scalar(0));
  // Label map row 0 is the picture's bottom row, so this cell matches picture row 1, column 2.
  labels.at<int>(0, 2) = 1;  // bottom row, as the picture's row 1
  canvas->core->labelMap = labels;
  canvas->enterBorderMode();
  ASSERT_EQ(canvas->borderEditImage.type(), CV_8UC1);
  EXPECT_EQ(canvas->borderEditImage.at<uchar>(0, 2), 255);
  const cv::Mat& shown = canvas->displayedPicture;
  ASSERT_EQ(shown.type(), CV_8UC3);
  // Darkened to 20 %: (12, 0, 255) gives (2.4, 0, 51), shown at displayed row 1 because the 2-row
  // picture is flipped.
  EXPECT_EQ(shown.at<cv::Vec3b>(1, 0), cv::Vec3b(2, 0, 51));   // the picture's top row, at 20 %
  // (100, 13, 250) at 20 % is (20, 2.6, 50); the middle channel rounds to 3, not down to 2.
  EXPECT_EQ(shown.at<cv::Vec3b>(0, 1), cv::Vec3b(20, 3, 50));  // 2.6 rounds up
  // A labelled cell is drawn white over the darkened picture.
  EXPECT_EQ(shown.at<cv::Vec3b>(0, 2), cv::Vec3b(255, 255, 255));
}

TEST_F(CommandsTest, ConfirmBorderHandsTheEditedEdgesToTheCore) {
  canvas->core->picture = numberedPicture(8, 6);
  canvas->borderEditImage = cv::Mat(6, 8, CV_8UC1, cv::Scalar(0));
  // A horizontal edge along row 1 from column 1 to 6; the core must turn it into labels.
  cv::line(canvas->borderEditImage, {1, 1}, {6, 1}, 255);
  canvas->confirmBorder();
  EXPECT_EQ(canvas->core->borderSource, BorderFromEdgeImage);
  ASSERT_EQ(canvas->core->labelMap.type(), CV_32SC1);
  // The cell in the middle of the drawn line gets a positive label in the 32-bit map.
  EXPECT_GT(canvas->core->labelMap.at<int>(1, 3), 0);
}

TEST_F(CommandsTest, CopyHidesTheCopiesAndPasteShowsThemSelectedOnce) {
  OVMesh* a = addMesh(canvas->core);
  OVMesh* b = addMesh(canvas->core);
  canvas->displayState(b).selected = true;
  // Copying adds a hidden copy of each selected mesh to the scene at once, gives it a new id and
  // deselects the original.
  canvas->copyModel();
  ASSERT_EQ(canvas->clipboard.size(), 1u);
  OVMesh* copy = canvas->clipboard[0];
  EXPECT_TRUE(inScene(canvas->core, copy));
  EXPECT_FALSE(copy->visible);
  EXPECT_FALSE(canvas->displayState(b).selected);
  EXPECT_NE(copy->id, b->id);

  canvas->selectAll();
  // selectAll picks visible meshes only, so the hidden copy stays out of the selection.
  EXPECT_EQ(canvas->selectedMeshes(), (std::vector<OVMesh*>{a, b})) << "a hidden copy is never selected";

  QSignalSpy status(canvas.get(), &QGLWindow::statusChanged);
  // Pasting shows the copies, makes them the whole selection, empties the clipboard and updates
  // the status once.
  canvas->pasteModel();
  EXPECT_TRUE(copy->visible);
  EXPECT_EQ(canvas->selectedMeshes(), std::vector<OVMesh*>{copy});
  EXPECT_TRUE(canvas->clipboard.empty());
  EXPECT_EQ(status.count(), 1);
  // With the clipboard empty a second paste raises no status and adds no mesh, leaving the three
  // meshes.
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
  // Rebuilding the display states also drops clipboard entries whose mesh the core no longer has,
  // so the later paste cannot reach a deleted mesh.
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
  // A copy with nothing selected still empties the clipboard and removes the earlier hidden copy
  // from the scene and from the display states.
  canvas->copyModel();  // a is no longer selected
  EXPECT_TRUE(canvas->clipboard.empty());
  EXPECT_EQ(canvas->core->getMeshes(), std::vector<OVMesh*>{a});
  EXPECT_EQ(canvas->displayStates.size(), 1u);
}

TEST_F(CommandsTest, DeleteSelectedRemovesMeshesStatesAndConstraints) {
  OVMesh* a = addMesh(canvas->core);
  OVMesh* b = addMesh(canvas->core);
  OVMesh* c = addMesh(canvas->core);
  // Each constraint names one selected mesh, so both must go with the deletion even though c
  // stays.
  canvas->core->constraints.push_back(ConstraintRecord{Parallelism, {a, c}, {}});
  canvas->core->constraints.push_back(ConstraintRecord{Orthogonality, {b, c}, {}});
  canvas->constraintWindow->refreshTable();
  ASSERT_EQ(canvas->constraintWindow->ui.consTableWidget->rowCount(), 2);
  canvas->displayState(a).selected = true;
  canvas->displayState(b).selected = true;
  // A highlight on c, which the deletion must reset once the constraint table has no rows.
  canvas->displayState(c).highlight = 2;
  QSignalSpy status(canvas.get(), &QGLWindow::statusChanged);
  canvas->deleteSelected();
  EXPECT_EQ(canvas->core->getMeshes(), std::vector<OVMesh*>{c});
  ASSERT_EQ(canvas->displayStates.size(), 1u);
  // The constraint window shows the shortened list, and with it no row, so nothing is highlighted.
  EXPECT_EQ(canvas->displayStates.at(c).highlight, -1);
  EXPECT_TRUE(canvas->core->constraints.empty());
  EXPECT_EQ(canvas->constraintWindow->ui.consTableWidget->rowCount(), 0);
  ASSERT_EQ(status.count(), 1);
  EXPECT_EQ(status[0][0].toString(), "Ready. ");
  canvas->deleteSelected();
  // A deletion with nothing selected changes nothing and raises no status signal.
  EXPECT_EQ(status.count(), 1) << "nothing selected: nothing to do";
}

TEST_F(CommandsTest, LoadingAPictureDeletesTheClipboardCopiesEvenWhenModelsAreKept) {
  const std::string path = writePicture("mug.png", numberedPicture(64, 48));
  OVMesh* a = addMesh(canvas->core);
  canvas->displayState(a).selected = true;
  canvas->copyModel();
  ASSERT_EQ(canvas->clipboard.size(), 1u);
  // The first box is the notice about copies left in the buffer, the second the keep-models
  // question, answered Yes.
  answers.buttons = {QMessageBox::Ok, QMessageBox::Yes};  // buffer notice, keep the models
  canvas->loadImage(path);
  waitForEdgeWindow();
  ASSERT_GE(answerer->seen.size(), 2);
  EXPECT_TRUE(answerer->seen[0].startsWith("Load Image|There is still meshes left in your buffer."));
  EXPECT_EQ(answerer->seen[1], "Load Image|Keep existing models?");
  // The copies go even though the models are kept; only the original mesh and its display state
  // remain.
  EXPECT_TRUE(canvas->clipboard.empty());
  EXPECT_EQ(canvas->core->getMeshes(), std::vector<OVMesh*>{a});
  EXPECT_EQ(canvas->displayStates.size(), 1u);
}

TEST_F(CommandsTest, LoadImageKeepsThePrimitiveAndFitsTheCanvas) {
  const std::string path = writePicture("cup.png", numberedPicture(320, 200));
  canvas->core->setPrimitiveType(PrimitiveNone);
  // Changed on the active mesh itself after setPrimitiveType, to show that the load keeps the
  // active mesh's type rather than reapplying the core's primitive setting.
  canvas->core->activeMesh->type = PrimitiveSphere;  // the active mesh's type is what counts
  addMesh(canvas->core);
  QSignalSpy loaded(canvas.get(), &QGLWindow::firstImageLoaded);
  QSignalSpy status(canvas.get(), &QGLWindow::statusChanged);
  // No drops the scene's meshes and their display states.
  answers.buttons = {QMessageBox::No};  // drop the models
  canvas->loadImage(path);
  waitForEdgeWindow();
  EXPECT_EQ(loaded.count(), 1);
  EXPECT_GE(status.count(), 1);
  EXPECT_TRUE(canvas->core->getMeshes().empty());
  EXPECT_TRUE(canvas->displayStates.empty());
  EXPECT_EQ(canvas->core->activeMesh->type, PrimitiveSphere);
  // The canvas's minimum size becomes the picture's size, 320 x 200.
  EXPECT_EQ(canvas->minimumSize(), QSize(320, 200));
  EXPECT_EQ(canvas->core->getPicture().cols, 320);
}

TEST_F(CommandsTest, LoadImageAsksAboutAnEdgeFileFoundBesideThePicture) {
  const std::string path = writePicture("box.png", numberedPicture(40, 30));
  canvas->loadImage(path);
  waitForEdgeWindow();
  // Writes a border file beside the picture, so the next loads of the same path find one.
  ASSERT_TRUE(canvas->core->saveBorder());
  // Yes keeps the file's edges; No opens the edge window, whose Ok takes the picture's own edges.
  const struct {
    QMessageBox::StandardButton answer;
    int source;
    QStringList seen;
  } cases[] = {
      {QMessageBox::Yes, BorderFromFile, {"Edge found|A previous drawn edge file is found. Do you want to load it?"}},
      {QMessageBox::No,
       BorderCannyLabelled,
       {"Edge found|A previous drawn edge file is found. Do you want to load it?", "Border Detection|"}},
  };
  for (const auto& c : cases) {
    answerer->seen.clear();
    answers.buttons = {c.answer};
    // Spies made per case, so each count belongs to one load.
    QSignalSpy loaded(canvas.get(), &QGLWindow::firstImageLoaded);
    QSignalSpy confirmed(canvas->edgeWindow, &CannyParamWidget::edgeConfirmed);
    EXPECT_TRUE(canvas->loadImage(path));
    waitForEdgeWindow();
    EXPECT_EQ(canvas->core->borderSource, c.source);
    EXPECT_TRUE(canvas->core->labelsValid);
    EXPECT_EQ(answerer->seen, c.seen);
    EXPECT_EQ(loaded.count(), 1);
    // On the load path the edge window's Ok labels the edges without emitting edgeConfirmed.
    EXPECT_EQ(confirmed.count(), 0) << "confirming after a load does not enter border editing";
  }
}

TEST_F(CommandsTest, PictureWithoutBorderFileOpensTheEdgeWindowOnItsCannyPage) {
  const std::string path = writePicture("jug.png", numberedPicture(64, 48));
  // Answered only when the test says so: the window is shown while loadImage returns.
  answerer.reset();
  // Leaves the edge window on another method and page, so the load must be seen to reset it.
  canvas->edgeWindow->ui.onlineRadioButton->click();
  canvas->edgeWindow->ui.stackedWidget->setCurrentIndex(2);
  QSignalSpy loaded(canvas.get(), &QGLWindow::firstImageLoaded);
  // loadImage returns while the modal edge window is still open; the test answers it by hand
  // below.
  ASSERT_TRUE(canvas->loadImage(path));
  CannyParamWidget* edges = canvas->edgeWindow;
  EXPECT_TRUE(edges->isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), edges);
  EXPECT_EQ(loaded.count(), 1);
  EXPECT_FALSE(edges->emitOnConfirm);
  EXPECT_TRUE(edges->ui.cannyRadioButton->isChecked());
  EXPECT_EQ(edges->ui.stackedWidget->currentIndex(), 0);
  // After a load the window shows the Canny page, with threshold 30, and does not emit on confirm.
  EXPECT_EQ(edges->cannyThreshold, 30);
  // The preview state: plain Canny edges, top row first, until Ok.
  EXPECT_FALSE(canvas->core->labelsValid);
  EXPECT_EQ(canvas->core->borderSource, BorderCannyPreview);
  // Clicking Ok ends the preview: the labels become valid and the source becomes Canny-labelled.
  edges->ui.buttonBox->button(QDialogButtonBox::Ok)->click();
  EXPECT_FALSE(edges->isVisible());
  EXPECT_TRUE(canvas->core->labelsValid);
  EXPECT_EQ(canvas->core->borderSource, BorderCannyLabelled);
}

TEST_F(CommandsTest, RecalcBorderEntersBorderEditingOnOkAndLoadPictureCalcBorderDoesNot) {
  const std::string path = writePicture("pan.png", squarePicture(64, 48));
  canvas->loadImage(path);
  waitForEdgeWindow();
  // From here the edge window stays open until the test clicks Ok.
  answerer.reset();
  const struct {
    void (QGLWindow::*command)();
    bool entersBorderEditing;
  } cases[] = {{&QGLWindow::recalcBorder, true}, {&QGLWindow::loadPictureCalcBorder, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entersBorderEditing);
    // Emptied before each command so that a filled image can only come from it.
    canvas->borderEditImage.release();
    canvas->displayedPicture.release();
    QSignalSpy confirmed(canvas->edgeWindow, &CannyParamWidget::edgeConfirmed);
    (canvas.get()->*c.command)();
    ASSERT_TRUE(canvas->edgeWindow->isVisible());
    // recalcBorder asks the edge window to emit edgeConfirmed on Ok, which enters border editing;
    // loadPictureCalcBorder does not.
    EXPECT_EQ(canvas->edgeWindow->emitOnConfirm, c.entersBorderEditing);
    canvas->edgeWindow->ui.buttonBox->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(confirmed.count(), c.entersBorderEditing ? 1 : 0);
    // Border editing shows the darkened picture with the confirmed edges in white.
    EXPECT_EQ(canvas->borderEditImage.empty(), !c.entersBorderEditing);
    EXPECT_EQ(canvas->displayedPicture.empty(), !c.entersBorderEditing);
    if (c.entersBorderEditing) {
      cv::Mat expected;
      // compare writes 255 where a label is positive and 0 elsewhere, so a zero largest difference
      // means the edit image is exactly the labelled cells in white.
      cv::compare(canvas->core->labelMap, 0, expected, cv::CMP_GT);
      EXPECT_EQ(cv::norm(canvas->borderEditImage, expected, cv::NORM_INF), 0);
      // Guards against both maps being empty: the square's outline must give some labelled cells.
      EXPECT_GT(cv::countNonZero(expected), 0);
      EXPECT_EQ(canvas->displayedPicture.type(), CV_8UC3);
    }
  }
}

TEST_F(CommandsTest, LoadImageTellsInTheStatusBarWhyABorderFileBesideThePictureWasIgnored) {
  const std::string path = writePicture("box.png", numberedPicture(40, 30));
  const struct {
    const char* bytes;
    const char* reason;
  } cases[] = {{"2\n1\n1\n-1 5 \n3 30 \n", "none of its points lies inside the picture"},
               {"2\n1\nmany\n", "the pixel count of curve 2 is not a number"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    // Overwritten for each case beside the picture; the load must read and reject it.
    std::ofstream(directory.filePath("box.ovborder").toStdString(), std::ios::binary) << c.bytes;
    answerer->seen.clear();
    QSignalSpy status(canvas.get(), &QGLWindow::statusChanged);
    // Captured so the reader's complaints do not clutter the test output; the text is discarded.
    testing::internal::CaptureStderr();
    canvas->loadImage(path);
    testing::internal::GetCapturedStderr();
    waitForEdgeWindow();
    // Nothing to offer: the edge window gives the picture's own edges, and the last word in the
    // status bar says why.
    EXPECT_EQ(answerer->seen, QStringList{"Border Detection|"});
    EXPECT_EQ(canvas->core->borderSource, BorderCannyLabelled);
    ASSERT_GE(status.count(), 1);
    EXPECT_EQ(status.last()[0].toString().toStdString(),
              QString("The border file box.ovborder was ignored: %1.").arg(c.reason).toStdString());
  }
  // A picture whose border file was read leaves the usual text.
  ASSERT_TRUE(canvas->core->saveBorder());
  QSignalSpy status(canvas.get(), &QGLWindow::statusChanged);
  canvas->loadImage(path);
  ASSERT_GE(status.count(), 1);
  EXPECT_EQ(status.last()[0].toString().toStdString(), "Ready. ");
}

TEST_F(CommandsTest, UnreadablePictureIsReportedWithItsReasonAndChangesNothing) {
  const std::string good = writePicture("good.png", numberedPicture(64, 48));
  std::vector<uchar> bytes;
  cv::imencode(".png", numberedPicture(64, 48), bytes);
  const std::string truncated = directory.filePath("truncated.png").toStdString();
  // Half of a valid PNG, cut in its image data.
  std::ofstream(truncated, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size() / 2);
  const std::string text = directory.filePath("notes.png").toStdString();
  std::ofstream(text) << "not a picture\n";
  const std::string empty = directory.filePath("empty.png").toStdString();
  // An empty file, created and closed at once.
  std::ofstream{empty};
  const std::string missing = directory.filePath("missing.png").toStdString();
  cv::imencode(".jpg", numberedPicture(64, 48), bytes);
  const std::string cut = directory.filePath("cut.jpg").toStdString();
  // A whole JPEG header but its last 100 bytes dropped.
  std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size() - 100);
  // The header of a PNG of 100000 x 100000 pixels.
  const std::string huge = directory.filePath("huge.png").toStdString();
  std::ofstream(huge, std::ios::binary) << std::string(
      "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x01\x86\xa0\x00\x01\x86\xa0\x08\x02\x00\x00\x00", 29);
  // Cut short half way through its picture data, its end marker put back: the image library would
  // open it, its lower part grey.
  const std::string jpeg(bytes.begin(), bytes.end());
  const std::string cutBack = directory.filePath("cut-back.jpg").toStdString();
  // Keeps the bytes up to halfway between the searched marker and the file's end, so the header
  // survives and only picture data are lost, then appends the two-byte marker.
  std::ofstream(cutBack, std::ios::binary) << jpeg.substr(0, (jpeg.find("\xff\xda") + jpeg.size()) / 2) << "\xff\xd9";
  // Other formats under a PNG name, which the image library would decode by their content: a
  // whole TIFF, and a PPM header of 30000 x 30000 pixels, for which it would reserve 2.7 GB.
  cv::imencode(".tiff", numberedPicture(64, 48), bytes);
  const std::string tiff = directory.filePath("tiff.png").toStdString();
  std::ofstream(tiff, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::string ppm = directory.filePath("ppm.png").toStdString();
  std::ofstream(ppm, std::ios::binary) << "P6\n30000 30000\n255\n" << std::string(64, '\x80');

  // A good load first, so the test can show that a failed load keeps everything from it.
  canvas->loadImage(good);
  waitForEdgeWindow();
  OVMesh* kept = addMesh(canvas->core);
  canvas->displayState(kept).selected = true;
  canvas->copyModel();
  ASSERT_EQ(canvas->clipboard.size(), 1u);
  OVMesh* copy = canvas->clipboard[0];
  canvas->viewPicNormal(true);
  // A camera position no load would give, so any reset of the view shows.
  canvas->eye = QVector3D(1, 1, 1);
  const cv::Mat picture = canvas->core->getPicture();
  const cv::Mat labels = canvas->core->getLabelMap();
  const cv::Mat shown = canvas->displayedPicture;
  const QSize minimum = canvas->minimumSize();
  const int primitive = canvas->core->activeMesh->type;
  const QString notRead = "Load Image|The picture could not be read.\n";
  const QString notAPicture = notRead + "It is not a picture the image library can read, or it is damaged.";
  // Text, empty, TIFF and PPM files under a PNG name share this message: the format is judged by
  // content before any decoding.
  const QString notAnOpenedFormat = notRead + "It is not a PNG, JPEG or BMP picture.";
  const std::pair<std::string, QString> cases[] = {
      {missing, notRead + "The file does not exist."},
      {truncated, notAPicture},
      {text, notAnOpenedFormat},
      {empty, notAnOpenedFormat},
      {tiff, notAnOpenedFormat},
      {ppm, notAnOpenedFormat},
      {directory.path().toStdString(), notRead + "It is not a regular file."},
      {cut, notRead + "The JPEG file ends before its picture does: it was cut short."},
      {cutBack, notRead + "The JPEG file's picture data end before its picture does: it was cut short."},
      {huge, notRead + "At 100000 x 100000 pixels it needs about 640.0 GB of memory, and "},
  };
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path);
    answerer->seen.clear();
    QSignalSpy loaded(canvas.get(), &QGLWindow::firstImageLoaded);
    EXPECT_FALSE(canvas->loadImage(path));
    EXPECT_EQ(loaded.count(), 0);
    // Asked nothing: the picture is read before the clipboard notice and the question.
    ASSERT_EQ(answerer->seen.size(), 1);
    EXPECT_TRUE(answerer->seen[0].startsWith(message)) << answerer->seen[0].toStdString();
    // Equal data pointers show the core kept the very same picture and label map rather than
    // reloading them.
    EXPECT_EQ(canvas->core->getPicture().data, picture.data);
    EXPECT_EQ(canvas->core->getPicturePath(), good);
    EXPECT_EQ(canvas->core->getLabelMap().data, labels.data);
    EXPECT_TRUE(canvas->core->labelsValid);
    // The hidden copy is still in the scene and on the clipboard; a failed read deletes nothing.
    EXPECT_EQ(canvas->core->getMeshes(), (std::vector<OVMesh*>{kept, copy}));
    EXPECT_EQ(canvas->clipboard, std::vector<OVMesh*>{copy});
    EXPECT_EQ(canvas->core->activeMesh->type, primitive);
    EXPECT_EQ(canvas->displayedPicture.data, shown.data);
    EXPECT_EQ(canvas->minimumSize(), minimum);
    EXPECT_EQ(canvas->eye, QVector3D(1, 1, 1));
    EXPECT_FALSE(canvas->edgeWindow->isVisible());
  }
}

// After the question, the core resets its scene before it makes the new maps: when they cannot be
// had, the canvas shows no picture (the core has none) and the models are kept as asked.
TEST_F(CommandsTest, APictureWhoseMapsCannotBeMadeLeavesTheCanvasWithoutAPicture) {
  const std::string first = writePicture("first.png", numberedPicture(64, 48));
  const std::string second = writePicture("second.png", numberedPicture(60, 40));
  canvas->loadImage(first);
  waitForEdgeWindow();
  OVMesh* kept = addMesh(canvas->core);
  canvas->displayState(kept).selected = true;
  canvas->viewPicNormal(true);
  answerer->seen.clear();
  // Yes keeps kept, so the failure after the question must not lose it.
  answers.buttons = {QMessageBox::Yes};  // keep the models
  QSignalSpy loaded(canvas.get(), &QGLWindow::firstImageLoaded);
  {
    // The 60 x 40 picture's 7200 bytes can be had, its 32-bit maps of 9600 bytes not.
    FailingMatAllocator outOfMemory(8000);
    // The allocator's limit lasts only for this load; the load after the block runs without it.
    EXPECT_FALSE(canvas->loadImage(second));
  }
  EXPECT_EQ(answerer->seen, (QStringList{"Load Image|Keep existing models?",
                                         "Load Image|The picture could not be opened.\nThere is not enough memory "
                                         "to find its edges."}));
  EXPECT_EQ(loaded.count(), 0);
  // The core has cleared its picture, and the canvas follows: no displayed picture and a minimum
  // size of 0 x 0.
  EXPECT_TRUE(canvas->core->getPicture().empty());
  EXPECT_TRUE(canvas->displayedPicture.empty());
  EXPECT_EQ(canvas->minimumSize(), QSize(0, 0));
  EXPECT_EQ(canvas->core->getMeshes(), std::vector<OVMesh*>{kept});
  // The kept mesh is still selected, showing its display state survived the reset.
  EXPECT_EQ(canvas->selectedMeshes(), std::vector<OVMesh*>{kept});
  EXPECT_FALSE(canvas->edgeWindow->isVisible());
  // The next picture opens as usual.
  answers.buttons = {QMessageBox::Yes};
  // Yes again, this time with enough memory: the load succeeds and the 60-column picture is shown.
  EXPECT_TRUE(canvas->loadImage(second));
  waitForEdgeWindow();
  EXPECT_EQ(canvas->core->getPicture().cols, 60);
}

TEST_F(CommandsTest, EscapeOrClosingTheKeepModelsQuestionCancelsTheOpen) {
  const std::string first = writePicture("first.png", numberedPicture(64, 48));
  const std::string second = writePicture("second.png", numberedPicture(32, 24));
  canvas->loadImage(first);
  waitForEdgeWindow();
  OVMesh* kept = addMesh(canvas->core);
  OVMesh* other = addMesh(canvas->core);
  canvas->displayState(other).selected = true;
  canvas->copyModel();
  ASSERT_EQ(canvas->clipboard.size(), 1u);
  OVMesh* copy = canvas->clipboard[0];
  const cv::Mat picture = canvas->core->getPicture();
  for (bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Escape" : "close button");
    answerer->seen.clear();
    // Ok answers the clipboard notice; the second box is the question dismissed below.
    answers.buttons = {QMessageBox::Ok};  // the clipboard notice
    answers.dismiss = "Keep existing models?";
    answers.byClose = !escape;
    QSignalSpy loaded(canvas.get(), &QGLWindow::firstImageLoaded);
    // Dismissing the question is a cancel, not a No: the load returns false and keeps everything.
    EXPECT_FALSE(canvas->loadImage(second));
    EXPECT_EQ(answerer->seen.size(), 2);
    EXPECT_EQ(answerer->seen.value(1), "Load Image|Keep existing models?");
    EXPECT_EQ(loaded.count(), 0);
    // The scene, copy included, and the old picture stay as they were.
    EXPECT_EQ(canvas->core->getMeshes(), (std::vector<OVMesh*>{kept, other, copy}));
    EXPECT_EQ(canvas->clipboard, std::vector<OVMesh*>{copy});
    EXPECT_EQ(canvas->core->getPicture().data, picture.data);
    EXPECT_FALSE(canvas->edgeWindow->isVisible());
  }
  // No still drops them.
  answers.buttons = {QMessageBox::Ok, QMessageBox::No};
  EXPECT_TRUE(canvas->loadImage(second));
  waitForEdgeWindow();
  EXPECT_TRUE(canvas->core->getMeshes().empty());
  EXPECT_EQ(canvas->core->getPicture().cols, 32);
}

TEST_F(CommandsTest, OnlyHiddenCopiesInTheSceneAskNothingAboutKeepingModels) {
  const std::string path = writePicture("mug.png", numberedPicture(64, 48));
  OVMesh* a = addMesh(canvas->core);
  canvas->displayState(a).selected = true;
  canvas->copyModel();
  // The original is gone, so the scene holds only the hidden copy and there is no visible model to
  // keep.
  canvas->core->deleteMesh(a);
  canvas->rebuildDisplayStates();
  ASSERT_EQ(canvas->clipboard.size(), 1u);
  canvas->loadImage(path);
  waitForEdgeWindow();
  ASSERT_GE(answerer->seen.size(), 1);
  EXPECT_TRUE(answerer->seen[0].startsWith("Load Image|There is still meshes left in your buffer."));
  // The notice still comes, but the keep-models question is skipped and the copy is dropped.
  EXPECT_FALSE(answerer->seen.contains("Load Image|Keep existing models?"));
  EXPECT_TRUE(canvas->core->getMeshes().empty());
}

TEST_F(CommandsTest, BackgroundThatCannotBeReadOrHasAnotherSizeIsRefused) {
  const std::string path = writePicture("mug.png", numberedPicture(50, 60));
  canvas->loadImage(path);
  waitForEdgeWindow();
  const cv::Mat background = canvas->core->getBackground();
  const QSize minimum = canvas->minimumSize();
  answerer->seen.clear();
  canvas->setBackgroundImage(directory.filePath("missing.jpg"));
  // 90 x 20 against the loaded 50 x 60 picture: refused, and the message gives both sizes.
  canvas->setBackgroundImage(QString::fromStdString(writePicture("wide.png", numberedPicture(90, 20))));
  EXPECT_EQ(answerer->seen, (QStringList{"Load Background|Load failed!\nThe file does not exist.",
                                         "Load Background|Load failed!\nThe background picture is 90 x 20 pixels; it "
                                         "must have the picture's size, 50 x 60 pixels."}));
  // Refusals keep the old background's pixels, checked by data pointer, and the canvas size.
  EXPECT_EQ(canvas->core->getBackground().data, background.data);
  EXPECT_EQ(canvas->minimumSize(), minimum);
  // Other formats under a PNG name, of the picture's size and of 30000 x 30000 pixels, are not
  // decoded.
  answerer->seen.clear();
  std::vector<uchar> tiff;
  // Halved pixel values, so the picture differs from the one already loaded.
  ASSERT_TRUE(cv::imencode(".tiff", numberedPicture(50, 60) / 2, tiff));
  const std::string tiffPath = directory.filePath("tiff.png").toStdString();
  std::ofstream(tiffPath, std::ios::binary).write(reinterpret_cast<const char*>(tiff.data()), tiff.size());
  const std::string ppmPath = directory.filePath("ppm.png").toStdString();
  std::ofstream(ppmPath, std::ios::binary) << "P6\n30000 30000\n255\n" << std::string(64, '\x80');
  for (const std::string& file : {tiffPath, ppmPath}) canvas->setBackgroundImage(QString::fromStdString(file));
  EXPECT_EQ(answerer->seen, (QStringList{"Load Background|Load failed!\nIt is not a PNG, JPEG or BMP picture.",
                                         "Load Background|Load failed!\nIt is not a PNG, JPEG or BMP picture."}));
  EXPECT_EQ(canvas->core->getBackground().data, background.data);
  answerer->seen.clear();
  // A same-size PNG of the halved picture raises no box and replaces the background exactly.
  canvas->setBackgroundImage(QString::fromStdString(writePicture("other.png", numberedPicture(50, 60) / 2)));
  EXPECT_TRUE(answerer->seen.isEmpty());
  EXPECT_EQ(cv::norm(canvas->core->getBackground(), numberedPicture(50, 60) / 2, cv::NORM_INF), 0);
}

TEST_F(CommandsTest, SavingABorderWithoutLabelsShowsNoConfirmation) {
  canvas->core->picture = numberedPicture(4, 4);
  canvas->core->labelMap = cv::Mat(4, 4, CV_8UC1, cv::Scalar(0));
  // A map marked invalid: the save must not claim success.
  canvas->core->labelsValid = false;
  testing::internal::CaptureStderr();
  canvas->saveCurrentBorder();
  testing::internal::GetCapturedStderr();
  // Gives a queued box time to appear before checking that none did.
  QTest::qWait(50);
  EXPECT_TRUE(answerer->seen.isEmpty());
}

TEST_F(CommandsTest, ScreenshotWithoutPictureIsRefused) {
  canvas->doScreenshot();
  EXPECT_EQ(answerer->seen, QStringList{"Capture Screenshot|No picture is loaded. Cannot capture screenshots."});
}

// The crop is the picture exactly, also when the height difference is odd.
TEST_F(CommandsTest, ScreenshotSavesThePictureAreaWithTheFiltersSuffix) {
  // With a 320 x 240 picture the width and height differences, 381 and 261, are both odd, so
  // centring cannot split them evenly.
  showAt(701, 501);
  const cv::Mat picture = numberedPicture(320, 240);
  canvas->core->picture = picture;
  canvas->viewPicNormal(true);
  struct Case {
    QString typed, filter, written;
  };
  // Without a suffix and with the default type, .png is added; a type other than the name's suffix
  // has its own suffix appended, as odd.xyz becomes odd.xyz.bmp; a suffix matching the default
  // type is kept.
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
    // JPEG is lossy, so only its existence is checked.
    if (!c.written.endsWith(".jpg")) {
      const cv::Mat shot = cv::imread(written.toStdString());
      ASSERT_EQ(shot.size(), picture.size());
      // A zero largest difference means the crop holds the picture pixel for pixel, without a row
      // or column of border.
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
  // Larger than the area, so the area scrolls and only part of the canvas is in view.
  canvas->setMinimumSize(640, 480);
  area.setWidget(canvas.get());
  area.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
  for (int i = 0; i < 200 && canvas->widgetWidth != 640; ++i) QTest::qWait(10);
  // Scrolled to the middle, so both the left and top of the picture lie out of view.
  area.horizontalScrollBar()->setValue(200);
  area.verticalScrollBar()->setValue(150);
  const cv::Mat picture = numberedPicture(640, 480);
  canvas->core->picture = picture;
  canvas->viewPicNormal(true);
  // Lets the area paint the scrolled canvas before the shot is taken.
  QTest::qWait(50);
  answers.file = directory.filePath("whole.png");
  canvas->doScreenshot();
  // QScrollArea deletes its widget when destroyed; taking it back leaves the canvas to the
  // fixture's unique_ptr alone.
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
  EXPECT_EQ(answerer->seen.filter("Capture Screenshot"),
            QStringList{"Capture Screenshot|The screenshot could not be saved.\n" +
                        directory.filePath("no/such/folder/shot.png") + ": No such file or directory"});
  // With an empty name the dialog is rejected, so the screenshot is cancelled without a box.
  answers.file.clear();  // cancelled: nothing written, nothing shown
  answerer->seen.clear();
  canvas->doScreenshot();
  EXPECT_EQ(answerer->seen.filter("Capture Screenshot").size(), 0);
}

// A disk that fills during a save (a file size limit here) is told, and the file saved before
// keeps every byte.
TEST_F(CommandsTest, ASaveThatCannotBeCompletedKeepsTheFileThereAndIsTold) {
  showAt(400, 300);
  ov::Orvane& core = *canvas->core;
  core.picture = numberedPicture(100, 80);
  core.picturePath = directory.filePath("pic.png").toStdString();
  canvas->viewPicNormal(true);
  // Replaces the label map with one curve along row 40 of the given length, marking it valid.
  const auto labelCurve = [&core](int length) {
    core.labelMap = cv::Mat::zeros(80, 100, CV_32SC1);
    core.labelMap.row(40).colRange(0, length).setTo(1);
    core.labelsValid = true;
  };
  // Returns the file's bytes, or empty bytes when it cannot be opened.
  const auto bytes = [this](const QString& name) {
    QFile file(directory.filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  const struct {
    const char* name;
    QString file;
    std::function<void()> save;
    // Without a change the second save would write the same bytes, and keeping the old file could
    // not be told from a successful rewrite.
    std::function<void()> change;  // what the second save writes differs from the first
    QString told;
  } cases[] = {
      {"screenshot", "shot.png", [this] { canvas->doScreenshot(); },
       [this, &core] {
         core.picture = squarePicture(100, 80);
         canvas->viewPicNormal(true);
       },
       "Capture Screenshot|The screenshot could not be saved.\n" + directory.filePath("shot.png") + ": File too large"},
      {"border file", "pic.ovborder", [this] { canvas->saveCurrentBorder(); }, [&] { labelCurve(90); },
       "Save Border|The border file could not be written. The border file already there is unchanged.\n" +
           directory.filePath("pic.ovborder") + ": File too large"},
  };
  // A 60-pixel curve for the first border save; the second writes 90 pixels.
  labelCurve(60);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answers.file = directory.filePath(c.file);
    testing::internal::CaptureStderr();
    c.save();
    const QByteArray saved = bytes(c.file);
    // The first save must exceed 200 bytes so that the limit of 128 bytes cuts the second save
    // short.
    ASSERT_GT(saved.size(), 200);
    c.change();
    answerer->seen.clear();
    {
      // Active only for the second save; the limit ends with the block.
      const FileSizeLimit limit(128);
      c.save();
    }
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(answerer->seen.contains(c.told)) << answerer->seen.join(";").toStdString();
    // The file written first is untouched, byte for byte.
    EXPECT_EQ(bytes(c.file), saved);
    // No temporary or partial file is left beside it in the folder.
    EXPECT_EQ(QDir(directory.path()).entryList(QDir::Files), QStringList{c.file})
        << "nothing left beside it";
    // Removed so the next case's folder listing holds only its own file.
    QFile::remove(directory.filePath(c.file));
  }
}

// A 100 x 80 picture whose label map holds one curve, ready for a border save.
void giveOneLabelledCurve(ov::Orvane& core) {
  core.picture = numberedPicture(100, 80);
  core.labelMap = cv::Mat::zeros(80, 100, CV_32SC1);
  core.labelMap.row(40).colRange(0, 60).setTo(1);
  core.labelsValid = true;
}

// A border save that fails says why in the system's words, and what stood at the border file's
// path stays as it was, with nothing beside it.
TEST_F(CommandsTest, ABorderSaveThatFailsTellsWhy) {
  namespace fs = std::filesystem;
  ov::Orvane& core = *canvas->core;
  giveOneLabelledCurve(core);
  // The folder is emptied before each case, so each sees only what its prepare step made.
  const fs::path folder = directory.path().toStdString();
  const std::string tooLong(247, 'n');  // its border file's name has 256 bytes
  using Call = FailingFileSystemCall;
  const struct {
    const char* name;
    std::string picture;
    std::function<void()> prepare;
    // The failure is injected only around the save, so preparing and reading the folder run
    // normally.
    Call::Call failing;  // a call of the system that fails, with ENOSPC for a write, else EIO
    std::string reason;  // after the path it concerns
  } cases[] = {
      {"a full disk", "pic.png", [&] { std::ofstream(folder / "pic.ovborder") << "old"; }, Call::Write,
       (folder / "pic.ovborder").string() + ": No space left on device"},
      {"a disk that fails to keep the bytes", "pic.png", [&] { std::ofstream(folder / "pic.ovborder") << "old"; },
       Call::Fsync, (folder / "pic.ovborder").string() + ": Input/output error"},
      {"a link to the full device", "pic.png", [&] { fs::create_symlink("/dev/full", folder / "pic.ovborder"); },
       Call::None, "/dev/full: not a plain file"},
      {"links in a loop", "pic.png", [&] { fs::create_symlink("pic.ovborder", folder / "pic.ovborder"); },
       Call::None, (folder / "pic.ovborder").string() + ": Too many levels of symbolic links"},
      {"a folder in the way", "pic.png", [&] { fs::create_directories(folder / "pic.ovborder" / "inside"); },
       Call::None, (folder / "pic.ovborder").string() + ": Is a directory"},
      {"a name too long", tooLong + ".png", [] {}, Call::None,
       (folder / (tooLong + ".ovborder")).string() + ": File name too long"},
  };
  // The names in the folder, with the bytes of the plain files among them (links are not followed).
  const auto contents = [&folder] {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
      // Every entry gets a placeholder first; only plain files, judged without following links,
      // get their bytes in its place.
      std::string& bytes = found[entry.path().filename().string()] = "(not a plain file)";
      if (!fs::is_regular_file(entry.symlink_status())) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    return found;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left, links and folders included.
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
    core.picturePath = (folder / c.picture).string();
    c.prepare();
    // A snapshot from after prepare, so the save must leave exactly this behind, names and bytes
    // alike.
    const auto before = contents();
    answerer->seen.clear();
    testing::internal::CaptureStderr();
    {
      // Write failures report ENOSPC, the others EIO, matching the texts expected above.
      const Call failing(c.failing, c.failing == Call::Write ? ENOSPC : EIO);
      canvas->saveCurrentBorder();
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(answerer->seen,
              QStringList{QString::fromStdString("Save Border|The border file could not be written. The border file "
                                                 "already there is unchanged.\n" + c.reason)});
    // The folder is as before: no partial file, no temporary file, and no link or folder changed.
    EXPECT_EQ(contents(), before);
  }
}

// A border file whose name is as long as a folder takes, or that a link names before it is there,
// is saved with the same bytes as any other.
TEST_F(CommandsTest, BorderFilesWithTheLongestNamesOrBehindLinksAreSaved) {
  namespace fs = std::filesystem;
  ov::Orvane& core = *canvas->core;
  giveOneLabelledCurve(core);
  const fs::path folder = directory.path().toStdString();
  const auto bytes = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  core.picturePath = (folder / "reference.png").string();
  // A save through the core directly gives the bytes every other save must match.
  ASSERT_TRUE(core.saveBorder());
  const std::string reference = bytes(folder / "reference.ovborder");
  fs::create_directories(folder / "saved");
  // A relative link to a file in saved that does not exist yet; the save must create the file
  // behind it.
  fs::create_symlink("saved/linked.ovborder", folder / "linked.ovborder");
  const std::string longest(246, 'p');  // a 250-byte picture name, a 255-byte border file name
  const struct {
    const char* name;
    std::string picture;
    fs::path written;
  } cases[] = {{"the longest name", longest + ".png", folder / (longest + ".ovborder")},
               {"a link to a file not there yet", "linked.png", folder / "saved" / "linked.ovborder"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core.picturePath = (folder / c.picture).string();
    answerer->seen.clear();
    canvas->saveCurrentBorder();
    EXPECT_EQ(answerer->seen, QStringList{"Border Saved|Border file successfully saved!"});
    EXPECT_EQ(bytes(c.written), reference);
  }
  // The link itself still points where it did.
  EXPECT_EQ(fs::read_symlink(folder / "linked.ovborder"), "saved/linked.ovborder");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  // Only the expected names: no temporary file is left in the folder by either save.
  EXPECT_EQ(names, (std::set<std::string>{"reference.ovborder", longest + ".ovborder", "linked.ovborder", "saved"}));
}

TEST_F(CommandsTest, AntiAliasSwitchTellsOnlyAboutAChangeFromTheStart) {
  ASSERT_FALSE(canvas->antiAliasAtStart);
  QSignalSpy changed(canvas.get(), &QGLWindow::plsChanged);
  // Turning the switch on differs from the start setting, so a box says the change takes effect
  // after a restart.
  canvas->onSwitchOrthographic(true);
  EXPECT_TRUE(canvas->antiAliasRequested);
  EXPECT_EQ(answerer->seen,
            QStringList{"Enable / Disable Anti-aliasing|Your changes will take effect until you restart the application."});
  answerer->seen.clear();
  // Back to the start setting: nothing to restart for, so no box.
  canvas->onSwitchOrthographic(false);
  EXPECT_FALSE(canvas->antiAliasRequested);
  EXPECT_TRUE(answerer->seen.isEmpty());
  // plsChanged is emitted for both switches, whether or not a box was shown.
  EXPECT_EQ(changed.count(), 2);
}

TEST_F(CommandsTest, RenderSwitchesSetTheDrawFlags) {
  // Off shows faces without edges; on shows edges without faces.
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
  // Turning the pen off first shows that switching to the eraser is what sets the sub-mode.
  canvas->penBorder(false);
  canvas->eraseBorder(true);
  EXPECT_EQ(canvas->borderSubMode, 1);
  canvas->eraseBorder(false);
  canvas->penBorder(true);
  // Sub-mode 1 is the eraser and 0 the pen.
  EXPECT_EQ(canvas->borderSubMode, 0);
}

TEST_F(CommandsTest, ResnapWithNothingSelectedTellsTheUser) {
  showAt(400, 300);
  // A camera position away from the reset one.
  canvas->eye = QVector3D(2, 2, 2);
  canvas->doResnap();
  EXPECT_EQ(answerer->seen,
            QStringList{"Resnap Selected|You have to select at least one model to resnap its boundary."});
  // The view is reset to (0, 0, 5) even though nothing is selected and nothing is resnapped.
  EXPECT_EQ(canvas->eye, QVector3D(0, 0, 5));
}

TEST_F(CommandsTest, ResnapRebuildsTheSelectedMeshesAndConsumesTheBendNormal) {
  showAt(400, 300);
  auto* bent = new OVMesh(PrimitiveCylinder);
  auto* straight = new OVMesh(PrimitiveCylinder);
  for (OVMesh* mesh : {bent, straight}) {
    // A unit scale, so resetting the placement cannot move the vertices through scaling.
    mesh->scale = OpenMesh::Vec3d(1, 1, 1);
    mesh->visible = true;
    canvas->core->meshes.push_back(mesh);
    canvas->displayState(mesh).selected = true;
  }
  bent->bendNormal = OpenMesh::Vec3d(0, 0, 1);
  // Applies the placement after the bend normal is set; false is passed where placedCylinder
  // passes true.
  bent->setTransform(bent->translation, bent->scale, bent->rotation, false);
  const OVMesh::Point placed = bent->point(OVMesh::VertexHandle(0));
  // Moves vertex 0 off its place, so only a rebuild from the template puts it back.
  bent->set_point(OVMesh::VertexHandle(0), placed + OVMesh::Point(1, 2, 3));
  canvas->doResnap();
  EXPECT_TRUE(answerer->seen.isEmpty());
  // Resnap consumes the bend normal of each selected mesh, bent or not.
  EXPECT_EQ(bent->bendNormal, OpenMesh::Vec3d(0, 0, 0));
  EXPECT_EQ(straight->bendNormal, OpenMesh::Vec3d(0, 0, 0));
  EXPECT_EQ(bent->point(OVMesh::VertexHandle(0)), placed) << "vertices rebuilt from the template";
}

// Optimize re-places the constrained meshes; those that have a texture are textured again in their new
// place, the others keep theirs.
TEST(CanvasOptimize, TexturesTheMovedTexturedMeshesAgain) {
  ToolTestCanvas view;
  OVMesh* left = view.addCylinder(250, 450, 36, 200);
  OVMesh* right = view.addCylinder(550, 450, 36, 160);
  OVMesh* apart = view.addCylinder(400, 300, 30, 100);
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  ASSERT_NE(apart, nullptr);
  QGLWindow& canvas = *view.canvas;
  for (OVMesh* mesh : {left, right, apart}) canvas.displayState(mesh).selected = true;
  // Message boxes offering No get No, so the texturing does not fill the background; other windows
  // get the default answer.
  view.answerer.setAnswer([](QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->button(QMessageBox::No))
      box->button(QMessageBox::No)->click();  // no background fill
    else
      ModalAnswerer::answerDefault(modal);
  });
  canvas.addTexture();
  // Kept to show that moved meshes get new textures and the unconstrained mesh keeps its own.
  const int leftTexture = left->textureId, rightTexture = right->textureId, apartTexture = apart->textureId;
  ASSERT_NE(leftTexture, -1);
  ASSERT_NE(rightTexture, -1);
  // Only left and right are constrained, so only they can move.
  canvas.core->addConstraint(Parallelism, {left, right});
  ASSERT_EQ(canvas.core->constraints.size(), 1u);

  canvas.doOptimize();
  // The texture queries below need the canvas's GL context current.
  canvas.makeCurrent();
  for (const auto& [mesh, before] : {std::pair{left, leftTexture}, std::pair{right, rightTexture}}) {
    EXPECT_NE(mesh->textureId, before);
    EXPECT_TRUE(canvas.gl->glIsTexture(mesh->textureId));
    // The old texture name is no longer a texture, so retexturing deletes the previous one.
    EXPECT_FALSE(canvas.gl->glIsTexture(before));
  }
  EXPECT_EQ(apart->textureId, apartTexture);
  // The framebuffer object used while texturing is released afterwards.
  EXPECT_EQ(canvas.fbo, nullptr);
}

// What an Optimize did is told in the status bar, and what it left alone is as it was.
TEST(CanvasOptimize, TellsInTheStatusBarWhatItDid) {
  ToolTestCanvas view;
  QGLWindow& canvas = *view.canvas;
  ov::Orvane* core = canvas.core;
  OVMesh* a = view.addCylinder(250, 450, 36, 200);
  OVMesh* b = view.addCylinder(420, 450, 36, 180);
  OVMesh* c = view.addCylinder(600, 420, 30, 120);
  ASSERT_TRUE(a && b && c);
  // Switching the primitive to sphere makes the anchors below build a sphere.
  core->setPrimitiveType(PrimitiveSphere);
  const int H = canvas.widgetHeight;
  // Window points with y measured from the bottom: H minus a distance from the top. The four
  // points lie around (700, H - 110).
  core->anchors = {OpenMesh::Vec2d(700, H - 150), OpenMesh::Vec2d(660, H - 110), OpenMesh::Vec2d(700, H - 70),
                   OpenMesh::Vec2d(740, H - 110)};
  core->confirmAnchor(true);
  OVMesh* sphere = core->meshes.back();
  ASSERT_EQ(sphere->type, PrimitiveSphere);
  QSignalSpy status(&canvas, &QGLWindow::statusChanged);
  // The number of boxes so far, to show that Optimize adds none.
  const int boxes = view.answerer.seen.size();
  const auto optimize = [&]() -> std::string {
    status.clear();
    // Captured to keep the optimiser's printing out of the test output.
    testing::internal::CaptureStdout();
    canvas.doOptimize();
    testing::internal::GetCapturedStdout();
    // The last status message, or empty when none was sent.
    return status.isEmpty() ? std::string() : status.last().at(0).toString().toStdString();
  };
  const auto pointsOf = [](const OVMesh* mesh) {
    std::vector<OVMesh::Point> points;
    for (auto v : mesh->vertices()) points.push_back(mesh->point(v));
    return points;
  };
  const auto before = pointsOf(a);

  EXPECT_EQ(optimize(), "Optimize: there are no constraints to enforce; nothing was moved.");
  // A constraint between a cylinder and a sphere relates no two swept boxes or cylinders.
  core->addConstraint(Parallelism, {a, sphere});
  testing::internal::CaptureStderr();
  EXPECT_EQ(optimize(), "Optimize: no constraint relates two swept boxes or cylinders of the scene; nothing was moved.");
  EXPECT_EQ(pointsOf(a), before);
  // A mesh parallel to itself holds trivially; the sphere constraint is counted as left out.
  core->addConstraint(Parallelism, {a, a});
  EXPECT_EQ(optimize(), "Optimize: every constraint holds. 1 constraint(s) naming a sphere or a mesh without an axis "
                        "were left out.");
  // Removes both earlier constraints, by index, before adding three that cannot all hold.
  core->removeConstraints({0, 1});
  core->addConstraint(Parallelism, {a, b});
  core->addConstraint(Parallelism, {b, c});
  // a parallel to b and b to c makes a parallel to c, which contradicts a orthogonal to c.
  core->addConstraint(Orthogonality, {a, c});
  const std::string unmet = optimize();
  // rfind from position 0 returning 0 means the status starts with this text; the rest may add
  // counts.
  EXPECT_EQ(unmet.rfind("Optimize: the constraints could not all be met; nothing was moved.", 0), 0u) << unmet;
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(view.answerer.seen.size(), boxes) << "no message box";
}

TEST(CanvasOptimize, StatusTellsOfInnerMinimisationsThatFoundNoMinimum) {
  const struct {
    int failed;
    bool met;
    const char* status;
  } cases[] = {
      {0, true, "Optimize: every constraint holds."},
      {1, true, "Optimize: every constraint holds. 1 inner minimisation(s) stopped before finding a minimum."},
      {2, true, "Optimize: every constraint holds. 2 inner minimisation(s) stopped before finding a minimum."},
      {3, false,
       "Optimize: the constraints could not all be met; nothing was moved. 3 inner minimisation(s) stopped before "
       "finding a minimum."},
  };
  for (const auto& c : cases) {
    // The status is built from the outcome alone, without running an optimisation.
    ConstraintOutcome outcome;
    outcome.records = 2;
    outcome.outerIterations = 3;
    outcome.relationsMet = c.met;
    outcome.failedMinimisations = c.failed;
    EXPECT_EQ(QGLWindow::optimizeStatus(outcome).toStdString(), c.status) << c.failed;
  }
}

// The command puts each selected mesh back to its placement, fits its rings to the picture's edges again
// and rebuilds its bend from the bend path: what the sweep built, whatever happened to the rings since.
TEST(CanvasResnap, FitsTheRingsToTheEdgesAgainAndRebuildsTheBend) {
  ToolTestCanvas view;
  // A profile a little wider than the band between widget columns 384 and 444, which its rings snap to.
  OVMesh* straight = view.addCylinder(414, 450, 36, 200);
  OVMesh* bent = view.addCylinder(294, 450, 36, 120);
  ASSERT_NE(straight, nullptr);
  ASSERT_NE(bent, nullptr);
  ov::Orvane* core = view.canvas->core;
  // The top ring's centre in window coordinates, from which the bend path below starts.
  const Vec3 top = core->viewport->project(bent->ringCentres.back());
  // Three points each farther right and up from the top ring, giving the axis a bend.
  bent->bendPath = {{top[0] + 6, top[1] + 20}, {top[0] + 16, top[1] + 38}, {top[0] + 30, top[1] + 52}};
  // Sweeps the axis along the bend path; the check after it shows one ring is added per path
  // point.
  core->resweepAxis(bent, true);
  const std::vector<double> radii = straight->ringRadii;
  const std::vector<Vec3> centres = bent->ringCentres;
  ASSERT_EQ(centres.size(), bent->straightRings + 3);
  // The snapped rings differ from the profile's radius.
  ASSERT_GT(std::fabs(radii[radii.size() / 2] / radii[0] - 1), 1e-3);

  // Rings spoilt, as later edits could leave them; the bend dropped.
  for (size_t j = 0; j < straight->ringRadii.size(); ++j) straight->scaleRing(static_cast<int>(j), 1.3 * radii[j]);
  // Rebuilding the rings drops the bend, so resnap must rebuild it from the bend path.
  bent->rebuildRings();
  for (OVMesh* mesh : {straight, bent}) view.canvas->displayState(mesh).selected = true;
  view.canvas->doResnap();

  ASSERT_EQ(straight->ringRadii.size(), radii.size());
  // Radii must match to a billionth of the first ring's radius, so the refit gives the same rings.
  for (size_t j = 0; j < radii.size(); ++j) EXPECT_NEAR(straight->ringRadii[j], radii[j], 1e-9 * radii[0]) << j;
  ASSERT_EQ(bent->ringCentres.size(), centres.size());
  // Only the bend rings are checked, from straightRings onward.
  for (size_t i = bent->straightRings; i < centres.size(); ++i)
    EXPECT_LT((bent->ringCentres[i] - centres[i]).norm(), 1e-9) << "bend ring " << i;
}

TEST_F(CommandsTest, AssignTextureWithNothingSelectedTellsTheUser) {
  QSignalSpy assigned(canvas.get(), &QGLWindow::textureAssigned);
  canvas->addTexture();
  EXPECT_EQ(answerer->seen, QStringList{"Assign Texture|You have to select at least one model to which texture could "
                                        "be assigned."});
  // No textureAssigned signal when nothing is textured.
  EXPECT_EQ(assigned.count(), 0);
}

// Answered No, every selected mesh is textured and announced; answered Yes, the background is filled
// behind them as well and textureAssigned comes once, after the fill.
TEST_F(CommandsTest, AssignTextureTexturesEverySelectedMeshAndAnnouncesEachOrTheFill) {
  showAt(800, 600);
  ov::Orvane* core = canvas->core;
  const cv::Mat picture = numberedPicture(480, 360);
  const struct {
    QMessageBox::StandardButton answer;
    int announced;
    bool filled;
  } cases[] = {{QMessageBox::No, 2, false}, {QMessageBox::Yes, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filled);
    // Loads straight into the core; false is passed where ToolTestCanvas's loads are not shown.
    ASSERT_TRUE(core->loadImage(writePicture("numbered.png", picture), false));
    canvas->viewPicNormal(true);
    OVMesh* left = placedCylinder(core, {-0.5, 0, 0});
    OVMesh* right = placedCylinder(core, {0.5, 0, 0});
    OVMesh* unselected = placedCylinder(core, {0, 0.5, 0});
    // Gives the meshes committed straight into the core their display states before they are
    // selected.
    canvas->rebuildDisplayStates();
    canvas->displayState(left).selected = canvas->displayState(right).selected = true;
    QSignalSpy assigned(canvas.get(), &QGLWindow::textureAssigned);
    answerer->seen.clear();
    // The answer to the Patch-Match question decides whether the background is filled.
    answers.buttons = {c.answer};
    canvas->addTexture();
    EXPECT_EQ(answerer->seen, QStringList{"Remove foreground|Do you want to use Patch-Match algorithm to remove "
                                          "the foreground? This may take a while."});
    // No: one textureAssigned per selected mesh, two here. Yes: one, after the fill.
    EXPECT_EQ(assigned.count(), c.announced);
    EXPECT_EQ(canvas->fbo, nullptr);
    canvas->makeCurrent();
    for (OVMesh* mesh : {left, right}) {
      EXPECT_TRUE(canvas->gl->glIsTexture(mesh->textureId));
      EXPECT_TRUE(mesh->has_halfedge_texcoords2D());
      // The core keeps one texture entry per textured mesh, keyed by its id.
      EXPECT_EQ(core->meshTextures.count(mesh->id), 1u);
    }
    EXPECT_NE(left->textureId, right->textureId);
    // The unselected mesh stays untextured, and the core holds exactly two entries.
    EXPECT_EQ(unselected->textureId, -1);
    EXPECT_EQ(core->meshTextures.size(), 2u);
    // The background differs from the picture exactly when it was filled.
    EXPECT_EQ(cv::norm(core->getBackground(), picture, cv::NORM_INF) > 0, c.filled);
  }
}

// The depth pass holds the scene's meshes and not the mesh being swept; while anti-aliasing is on it
// is drawn into a framebuffer object of its own.
TEST_F(CommandsTest, DepthPassDrawsTheSceneMeshesOnly) {
  showAt(600, 400);
  ov::Orvane* core = canvas->core;
  placedCylinder(core, {-0.4, 0, 0});
  // The active mesh, not committed to the scene; the depth pass must leave it out.
  placedCylinder(core, {0.4, 0, 0}, false);  // the active mesh
  for (const bool antiAlias : {false, true}) {
    SCOPED_TRACE(antiAlias);
    canvas->antiAliasAtStart = antiAlias;
    canvas->makeCurrent();
    // The projection must be set up in the current context before the pass projects or reads
    // depth.
    canvas->setupProjection();
    canvas->renderDepthPass();
    // A framebuffer object of its own exists only while anti-aliasing was on at start.
    ASSERT_EQ(canvas->fbo != nullptr, antiAlias);
    // Projects a world point to a window pixel and reads the depth there.
    const auto depthAt = [&](const OpenMesh::Vec3d& world) {
      return core->viewport->readDepth(cv::Point(static_cast<int>(core->viewport->project(world)[0]),
                                                 static_cast<int>(core->viewport->project(world)[1])));
    };
    EXPECT_LT(depthAt({-0.4, 0, 0}), 0.99);
    // Depth 1.0, the cleared value: the active mesh was not drawn.
    EXPECT_EQ(depthAt({0.4, 0, 0}), 1.0);
    unsigned char colour[3] = {1, 1, 1};
    // The widget's centre lies between the two cylinders; the colour starts at 1s so a read that
    // writes nothing would fail the check.
    canvas->gl->glReadPixels(300, 200, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, colour);
    EXPECT_EQ(colour[0] + colour[1] + colour[2], 0);
    canvas->releaseDepthPass();
    // Releasing the pass drops its framebuffer object.
    EXPECT_EQ(canvas->fbo, nullptr);
  }
  // Reset so the setting does not stay true after the test.
  canvas->antiAliasAtStart = false;
}

// Drawn only over a mesh's window bounds, the depth pass gives, wherever one of the mesh's
// vertices is seen, the depth of the whole pass, and leaves the rest of the frame's depth as it
// was.
TEST_F(CommandsTest, DepthPassOverAMeshsBoundsGivesTheSceneDepthWhereTheMeshIsSeen) {
  showAt(600, 400);
  ov::Orvane* core = canvas->core;
  // Above the middle, so that the bounds are not the same seen upside down.
  OVMesh* mesh = placedCylinder(core, {-0.4, 0.3, 0});
  // Nearer to the eye, so it may cover part of the mesh and the pass must show its depth there
  // too.
  placedCylinder(core, {-0.1, 0.4, 0.6});  // another scene mesh, nearer
  canvas->makeCurrent();
  canvas->setupProjection();
  const auto depthAt = [&](const cv::Point& pixel) { return core->viewport->readDepth(pixel); };
  std::vector<cv::Point> seen;
  for (const OpenMesh::VertexHandle vertex : mesh->vertices()) {
    // Each vertex's window pixel, to compare the full and partial passes at the same places.
    const OpenMesh::Vec3d window = core->viewport->project(vertexPosition(*mesh, vertex.idx()));
    seen.emplace_back(static_cast<int>(window[0]), static_cast<int>(window[1]));
  }
  canvas->renderDepthPass();
  std::vector<double> whole;
  for (const cv::Point& pixel : seen) whole.push_back(depthAt(pixel));
  // At least one vertex is seen with the scene's depth, so the comparison is not over cleared
  // depth alone.
  ASSERT_LT(*std::min_element(whole.begin(), whole.end()), 0.99);

  // Fills the depth buffer with 0.25, a value no pass writes, then restores the normal clear value
  // of 1.
  canvas->gl->glClearDepth(0.25);
  canvas->gl->glClear(GL_DEPTH_BUFFER_BIT);
  canvas->gl->glClearDepth(1);
  const cv::Rect bounds = canvas->windowBounds(mesh);
  canvas->renderDepthPass(bounds);
  // Inside the bounds the partial pass gives the same depths as the full pass, nearer mesh
  // included.
  for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(depthAt(seen[i]), whole[i]) << "vertex " << i;
  // Keeps the probe two pixels left of the bounds inside the window.
  ASSERT_GT(bounds.x, 2);
  // Two pixels outside the bounds, at mid-height on either side, the 0.25 is untouched.
  EXPECT_FLOAT_EQ(depthAt({bounds.x - 2, bounds.y + bounds.height / 2}), 0.25f);
  EXPECT_FLOAT_EQ(depthAt({bounds.br().x + 2, bounds.y + bounds.height / 2}), 0.25f);
  canvas->releaseDepthPass();
}

TEST_F(CommandsTest, ResnapTexturesTheTexturedSelectedMeshesAgain) {
  showAt(800, 600);
  ov::Orvane* core = canvas->core;
  ASSERT_TRUE(core->loadImage(writePicture("numbered.png", numberedPicture(480, 360)), false));
  canvas->viewPicNormal(true);
  OVMesh* textured = placedCylinder(core, {-0.5, 0, 0});
  OVMesh* plain = placedCylinder(core, {0.5, 0, 0});
  canvas->rebuildDisplayStates();
  canvas->displayState(textured).selected = canvas->displayState(plain).selected = true;
  answers.buttons = {QMessageBox::No};  // no background fill
  canvas->addTexture();
  answerer->seen.clear();
  // Takes the texture off plain by hand, so resnap sees one textured and one plain mesh.
  plain->textureId = -1;
  core->meshTextures.erase(plain->id);
  const int before = textured->textureId;
  canvas->doResnap();
  EXPECT_TRUE(answerer->seen.isEmpty());
  canvas->makeCurrent();
  // The textured mesh gets a new texture and the old name is deleted.
  EXPECT_NE(textured->textureId, before);
  EXPECT_TRUE(canvas->gl->glIsTexture(textured->textureId));
  EXPECT_FALSE(canvas->gl->glIsTexture(before));
  // The plain mesh is not textured by resnap.
  EXPECT_EQ(plain->textureId, -1);
  EXPECT_EQ(core->meshTextures.count(plain->id), 0u);
  EXPECT_EQ(canvas->fbo, nullptr);
}

// The photograph of a can, swept with a cylinder through the real canvas and textured: drawn over a
// black picture, the mesh shows the photograph's colours where it covers the can.
// Where the mesh is drawn in the picture: the box around its vertices as fractions of the picture's
// width and height from its top-left corner.
cv::Rect2d placeInPicture(ToolTestCanvas& view, const OVMesh* mesh) {
  // Paints first so the canvas's picture placement and projection match what is shown.
  view.paint();
  const QGLWindow& canvas = *view.canvas;
  // The picture's top-left corner in the widget; positions below are measured from it.
  const QPoint corner = canvas.pictureTopLeft();
  double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
  for (const auto vertex : mesh->vertices()) {
    const Vec3 window = canvas.core->viewport->project(Vec3(mesh->point(vertex)));
    const double x = (window[0] - corner.x()) / canvas.displayedPicture.cols;
    // Window y counts from the bottom, so it is turned to a row from the top: with height 600,
    // window y 179, corner y 60 and 480 rows, (600 - 1 - 179 - 60) / 480 = 0.75.
    const double y = (canvas.widgetHeight - 1 - window[1] - corner.y()) / canvas.displayedPicture.rows;
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  // Returned as left, top, width and height, all fractions of the picture's size.
  return {left, top, right - left, bottom - top};
}

// Compares all four edges of the two boxes within the tolerance, not only their origins.
void expectSamePlace(const cv::Rect2d& actual, const cv::Rect2d& expected, double tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.br().x, expected.br().x, tolerance);
  EXPECT_NEAR(actual.br().y, expected.br().y, tolerance);
}

// Models kept for a picture of another size keep their place and size in it, and come back to
// where they were with the first picture. Unscaled, the mesh in the lower right of the first
// picture would lie right of a picture half its size.
TEST(KeptModels, KeepTheirPlaceInAPictureOfAnotherSize) {
  ToolTestCanvas view(QSize(800, 600), false, QSize(640, 480));
  OVMesh* mesh = view.addCylinder(600, 420, 40, 160);
  ASSERT_NE(mesh, nullptr);
  const cv::Rect2d first = placeInPicture(view, mesh);
  // The mesh lies in the right quarter of the first picture, so placing it unscaled in a half-size
  // picture would put it outside.
  ASSERT_GT(first.x, 0.75);

  const std::string large = view.canvas->core->getPicturePath();
  const std::string half = view.directory.filePath("half.png").toStdString();
  ASSERT_TRUE(cv::imwrite(half, squarePicture(320, 240)));
  view.answerer.seen.clear();
  ASSERT_TRUE(view.showPicture(half));
  // ToolTestCanvas's answerer gives Yes here, so the mesh is kept.
  ASSERT_TRUE(view.answerer.seen.contains("Load Image|Keep existing models?"));  // answered Yes
  ASSERT_EQ(view.canvas->core->getMeshes(), std::vector<OVMesh*>{mesh});
  const cv::Rect2d second = placeInPicture(view, mesh);
  // Within 2 % of the picture's size in the smaller picture.
  expectSamePlace(second, first, 0.02);
  EXPECT_LT(second.br().x, 1.0) << "inside the picture";
  ASSERT_TRUE(view.showPicture(large));
  // Back with the first picture the place returns within 0.2 %.
  expectSamePlace(placeInPicture(view, mesh), first, 0.002);
}

TEST(TexturedCanvas, MeshShowsThePhotographWhereItCoversTheCan) {
  ToolTestCanvas view(QSize(800, 600));
  QGLWindow& canvas = *view.canvas;
  // The photograph is placed centred in the 800 x 600 widget: (800 - 480) / 2 = 160 and (600 -
  // 360) / 2 = 120.
  ASSERT_TRUE(view.showPicture(ORVANE_TEST_DATA_DIR "/can_photo.png"));
  const cv::Mat photo = canvas.core->getPicture();
  ASSERT_EQ(photo.size(), cv::Size(480, 360));
  // Picture pixel (x, y) from the top is widget pixel (160 + x, 120 + y). The can's foot is an
  // ellipse about picture row 290, its lid one about row 80, its sides columns 180 and 300.
  OVMesh* can = view.addCylinder(400, 410, 56, 196);
  ASSERT_NE(can, nullptr);
  canvas.displayState(can).selected = true;
  canvas.addTexture();
  ASSERT_NE(can->textureId, -1);

  // A selected mesh is outlined, which would change the compared colours.
  canvas.displayState(can).selected = false;  // no outline
  canvas.viewModelEdge(false);
  // A black picture, so any colour seen comes from the mesh's texture.
  canvas.displayedPicture = cv::Mat::zeros(360, 480, CV_8UC3);
  view.paint();
  const QImage frame = canvas.grabFramebuffer().convertToFormat(QImage::Format_RGB888);
  double difference = 0;
  int compared = 0;
  // Every third pixel of the can's middle: 59 rows by 31 columns, 1829 samples.
  for (int y = 100; y <= 275; y += 3)
    for (int x = 195; x <= 285; x += 3, ++compared) {
      const QRgb shown = frame.pixel(160 + x, 120 + y);
      const cv::Vec3b photographed = photo.at<cv::Vec3b>(y, x);
      // OpenCV stores blue, green, red, so photographed[2] is compared with the frame's red; the
      // three differences are averaged per sample.
      difference += (std::abs(qRed(shown) - photographed[2]) + std::abs(qGreen(shown) - photographed[1]) +
                     std::abs(qBlue(shown) - photographed[0])) / 3.0;
    }
  // The mean difference per sample must stay under 12 of 255.
  EXPECT_LT(difference / compared, 12.0);
  // Beside the can the black picture shows: the colours are the mesh's own.
  EXPECT_EQ(frame.pixel(160 + 60, 120 + 180) & 0xffffff, 0u);
}

}  // namespace
