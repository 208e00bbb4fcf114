/*
 * Sets up the main window around the canvas: it creates the status fields, connects the menu and
 * tool-bar actions to the canvas and to its own slots, groups the actions into exclusive sets and
 * checks the starting ones. Its mode slots switch the canvas tool and the tool bars. Two action
 * lists control enabling: picture actions stay disabled until the first image loads, and
 * sweep-blocked actions are disabled while the canvas protects a sweep. The allowed() check keeps
 * the two rules from undoing each other. The constructor's order matters: the canvas must exist
 * before the settings window, both must exist before the connections, and the starting actions are
 * checked only after connecting, so that each check reaches the canvas.
 */
#include "MainWindow.h"

#include "AbstractTool.h"
#include "ConstraintWindow.h"
#include "QGLWindow.h"
#include "SettingsFile.h"
#include "SettingsWindow.h"
#include "orvane.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>

#include <algorithm>
#include <iostream>

MainWindow::MainWindow() {
  ui.setupUi(this);
  // The canvas chooses its surface format from the flag, so it is read before the canvas exists;
  // the switch is connected later, so checking it here does not run the canvas's slot.
  readAntiAliasSetting();
  if (antiAliasSetting) ui.actionOrthographicMode->setChecked(true);

  // The canvas is created after the flag is read. The settings window needs the canvas, so it
  // comes next.
  canvas = new QGLWindow();
  ui.canvasScrollArea->setWidget(canvas);
  settingsWindow = new SettingsWindow(canvas, this);
  settingsWindow->loadSettings();

  createStatusFields();
  // connectCanvas reaches canvas->constraintWindow and settingsWindow, so it must run after both
  // exist.
  connectCanvas();
  createActionGroups();

  // These checks come after connecting, so each emits toggled to its canvas slot. For example,
  // checking ViewEdge calls viewModelEdge(true), and checking SnapPen calls penBorder(true).
  ui.actionViewFlat->setChecked(true);
  ui.actionViewEdge->setChecked(true);
  ui.actionPicNormal->setChecked(true);
  ui.actionSnapPen->setChecked(true);
  ui.actionModeling->setChecked(true);
  ui.actionModelCylinder->setChecked(true);
  canvas->updateStatusText();

  // These actions stay disabled until onFirstLoadImage.
  for (QAction* action : pictureActions()) action->setEnabled(false);
  showMaximized();
}

std::vector<QAction*> MainWindow::pictureActions() const {
  // Actions that need a loaded picture. allowed() keeps them disabled until one is loaded.
  return {ui.actionBordering, ui.actionTexture, ui.actionScreenshot, ui.actionSetBackground, ui.actionSaveBorder};
}

std::vector<QAction*> MainWindow::sweepBlockedActions() const {
  // Bordering and Texture are also picture actions, so allowed() still keeps them off after a
  // sweep when no picture is loaded.
  return {ui.actionModeling, ui.actionManipulating, ui.actionViewing, ui.actionBordering, ui.actionCopy,
          ui.actionPaste,    ui.actionSelectAll,    ui.actionDelete,  ui.actionResnap,    ui.actionTexture,
          ui.actionOptimize, ui.actionOpenImage};
}

// There is no project file: the meshes live as long as the program.
void MainWindow::closeEvent(QCloseEvent* event) {
  // An empty scene quits without asking. Otherwise the dialog's default button is No, so pressing
  // Enter keeps the window open.
  const bool quit =
      canvas->core->getMeshes().empty() ||
      QMessageBox::question(this, tr("Exit"),
                            tr("The meshes of this scene are lost when Orvane quits: it keeps no project file. File > "
                               "Export selected meshes writes them as OBJ files. Quit anyway?"),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
  if (quit)
    event->accept();
  else
    event->ignore();
}

void MainWindow::createStatusFields() {
  hintLabel = new QLabel(this);
  coordLabel = new QLabel(this);
  fovLabel = new QLabel(this);
  // The hint takes half of the status bar's width and the other two fields a quarter each.
  const int stretch[] = {2, 1, 1};
  int i = 0;
  for (QLabel* label : {hintLabel, coordLabel, fovLabel}) {
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    ui.statusBar->addPermanentWidget(label, stretch[i++]);
  }
}

// Every connection names its signal and slot as member functions, so the compiler checks both.
void MainWindow::connectCanvas() {
  connect(canvas, &QGLWindow::statusChanged, this, &MainWindow::updateHintMessage);
  connect(canvas, &QGLWindow::mouseCoordsChanged, this, &MainWindow::updateDisplayCoord);
  connect(canvas, &QGLWindow::fovYChanged, this, &MainWindow::updateDisplayFov);
  connect(canvas, &QGLWindow::modelingProtected, this, &MainWindow::onModelingProtect);
  connect(canvas, &QGLWindow::firstImageLoaded, this, &MainWindow::onFirstLoadImage);
  // textureAssigned is connected twice. Both slots run, in connection order, on each emission.
  connect(canvas, &QGLWindow::textureAssigned, this, &MainWindow::changeViewFull);
  connect(canvas, &QGLWindow::textureAssigned, this, &MainWindow::forceUpdateBackground);
  connect(ui.actionManipulating, &QAction::toggled, this, &MainWindow::onManipulatingMode);
  connect(ui.actionSetBackground, &QAction::triggered, this, &MainWindow::setBackgroundImg);
  connect(ui.actionSettings, &QAction::triggered, this, &MainWindow::doSettings);
  // The canvas changed the anti-aliasing request: the file is rewritten with it.
  connect(canvas, &QGLWindow::plsChanged, settingsWindow, &SettingsWindow::saveRequested);
  connect(canvas->constraintWindow, &ConstraintWindow::closePressed, this, &MainWindow::constraintClosed);
  connect(ui.actionUserManual, &QAction::triggered, this, &MainWindow::userManual);
  connect(ui.actionAbout_Orvane, &QAction::triggered, this, &MainWindow::aboutOrvane);
  connect(ui.actionAbout_This_Software, &QAction::triggered, this, &MainWindow::aboutThisSoftware);
  connect(ui.actionAbout_Qt, &QAction::triggered, this, &MainWindow::aboutQt);
  connect(ui.actionOpenGLInfo, &QAction::triggered, this, &MainWindow::openGLInfo);

  // The slot's type picks the signal: parameterless canvas slots follow triggered, and slots
  // taking a bool follow toggled with the action's checked state.
  const auto triggers = [this](QAction* action, void (QGLWindow::*slot)()) {
    connect(action, &QAction::triggered, canvas, slot);
  };
  const auto toggles = [this](QAction* action, void (QGLWindow::*slot)(bool)) {
    connect(action, &QAction::toggled, canvas, slot);
  };
  triggers(ui.actionDelete, &QGLWindow::deleteSelected);
  triggers(ui.actionScreenshot, &QGLWindow::doScreenshot);
  toggles(ui.actionViewSmooth, &QGLWindow::viewSmooth);
  toggles(ui.actionViewEdge, &QGLWindow::viewModelEdge);
  toggles(ui.actionSceneGrid, &QGLWindow::showSceneGrid);
  triggers(ui.actionTexture, &QGLWindow::addTexture);
  triggers(ui.actionCopy, &QGLWindow::copyModel);
  triggers(ui.actionPaste, &QGLWindow::pasteModel);
  triggers(ui.actionSelectAll, &QGLWindow::selectAll);
  triggers(ui.actionResnap, &QGLWindow::doResnap);
  toggles(ui.actionConstraintWindow, &QGLWindow::toggleConstraint);
  triggers(ui.actionOptimize, &QGLWindow::doOptimize);
  toggles(ui.actionPicNormal, &QGLWindow::viewPicNormal);
  toggles(ui.actionPicBorder, &QGLWindow::viewPicEdge);
  toggles(ui.actionPicLabeled, &QGLWindow::viewPicLabeled);
  toggles(ui.actionPicBackground, &QGLWindow::viewPicBackground);
  toggles(ui.actionSnapPen, &QGLWindow::penBorder);
  toggles(ui.actionEraser, &QGLWindow::eraseBorder);
  triggers(ui.actionEdgeRevert, &QGLWindow::recalcBorder);
  triggers(ui.actionConfirmBorder, &QGLWindow::confirmBorder);
  triggers(ui.actionSaveBorder, &QGLWindow::saveCurrentBorder);
  triggers(ui.actionExportSelected, &QGLWindow::saveSelectedObject);
  triggers(ui.actionRestoreCamera, &QGLWindow::doRestoreCamera);
  toggles(ui.actionOrthographicMode, &QGLWindow::onSwitchOrthographic);
}

void MainWindow::createActionGroups() {
  // In each group, checking one action unchecks the others, which emits toggled(false) for them.
  // This is how checking ViewFlat turns smoothing off through viewSmooth(false), and how checking
  // ViewFull turns edges off through viewModelEdge(false).
  const std::initializer_list<QAction*> groups[] = {
      {ui.actionModeling, ui.actionManipulating, ui.actionViewing, ui.actionBordering},
      {ui.actionViewSmooth, ui.actionViewFlat},
      {ui.actionViewFull, ui.actionViewEdge},
      {ui.actionPicNormal, ui.actionPicBorder, ui.actionPicLabeled, ui.actionPicBackground},
      {ui.actionSnapPen, ui.actionEraser},
  };
  for (const auto& members : groups) {
    // Each group is parented to the window, so it lives as long as the window does.
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    for (QAction* action : members) group->addAction(action);
  }
}

bool MainWindow::allowed(QAction* action) const {
  const std::vector<QAction*> needing = pictureActions();
  // Actions outside pictureActions are always allowed. Picture actions are allowed only once a
  // picture has loaded.
  return pictureLoaded_ || std::find(needing.begin(), needing.end(), action) == needing.end();
}

void MainWindow::updateHintMessage(const QString& text) { hintLabel->setText(text); }

void MainWindow::updateDisplayCoord(int x, int y) {
  // A -1 in either coordinate shows "-, - Pixels" instead of numbers.
  if (x == -1 || y == -1)
    coordLabel->setText(tr("%1, %2 Pixels").arg("-", "-"));
  else
    coordLabel->setText(tr("%1, %2 Pixels").arg(x).arg(y));
}

// The value is shown with one decimal, so 45.68 appears as 45.7.
void MainWindow::updateDisplayFov(double fovY) { fovLabel->setText(tr("FovY: %1 deg").arg(fovY, 0, 'f', 1)); }

void MainWindow::showModeToolBars(bool modeling, bool border) {
  ui.modelingToolbar->setVisible(modeling);
  ui.borderToolBar->setVisible(border);
}

void MainWindow::enterMode(int kind, bool modelingToolBar) {
  canvas->setToolMode(kind);
  showModeToolBars(modelingToolBar, false);
  // Re-enables the picture-view group, which bordering mode disables.
  ui.actionPicNormal->actionGroup()->setEnabled(true);
}

void MainWindow::onModelingMode(bool checked) {
  if (checked) enterMode(ToolModeling, true);
}

void MainWindow::onManipulatingMode(bool checked) {
  if (checked) enterMode(ToolManipulating, false);
}

void MainWindow::onViewingMode(bool checked) {
  if (checked) enterMode(ToolViewing, false);
}

void MainWindow::onBorderingMode(bool checked) {
  if (!checked) return;
  // The border view is checked before the group is disabled, so bordering always runs with the
  // edge picture shown and it cannot be changed until another mode is entered.
  ui.actionPicBorder->setChecked(true);
  ui.actionPicNormal->actionGroup()->setEnabled(false);
  canvas->setToolMode(ToolBorderEditing);
  showModeToolBars(false, true);
}

bool MainWindow::setExclusivePrimitive(QToolBar* toolBar, QAction* action, QAction* fallback, bool checked) {
  // Unchecking the other actions below re-enters this function through their toggled signals. The
  // guard turns those calls into no-ops, so they neither check the fallback nor change the
  // primitive.
  if (exclusiveGuard) return false;
  // Unchecking the current primitive checks the fallback. If the fallback is the action just
  // unchecked, that re-checks it, and the re-check comes back here with checked true, so one
  // primitive always stays checked.
  if (!checked) {
    fallback->setChecked(true);
    return false;
  }
  exclusiveGuard = true;
  // The tool bar's primitive actions are not in an action group, so exclusivity is kept by hand
  // here.
  for (QAction* other : toolBar->actions())
    if (other != action && other->isChecked()) other->setChecked(false);
  exclusiveGuard = false;
  return true;
}

void MainWindow::choosePrimitive(QAction* action, int type, bool checked) {
  if (!setExclusivePrimitive(ui.modelingToolbar, action, ui.actionModelCylinder, checked)) return;
  // The active mesh is retyped only in modeling mode and only when its type differs, so choosing
  // the current type does not repaint.
  if (canvas->currentTool && canvas->currentTool->kind == ToolModeling && canvas->core->activeMesh->type != type) {
    canvas->core->setPrimitiveType(type);
    canvas->update();
  }
}

void MainWindow::changeModelCylinder(bool checked) { choosePrimitive(ui.actionModelCylinder, PrimitiveCylinder, checked); }

void MainWindow::changeModelBox(bool checked) { choosePrimitive(ui.actionModelBox, PrimitiveBox, checked); }

void MainWindow::changeModelSphere(bool checked) { choosePrimitive(ui.actionModelSphere, PrimitiveSphere, checked); }

void MainWindow::openImage() {
  const QString path =
      QFileDialog::getOpenFileName(this, tr("Select an image file"), QString(), tr("Image Files (*.png *.jpg *.bmp)"));
  // A cancelled dialog returns an empty path, which is echoed and then skipped.
  std::cout << path.toLocal8Bit().constData() << std::endl;
  if (!path.isEmpty()) openImageFile(path);
}

void MainWindow::openImageFile(const QString& path) {
  // Modeling mode is entered before loading, so it stays on even when the load fails.
  ui.actionModeling->setChecked(true);
  // A picture that was not opened leaves the view as it was.
  if (!canvas->loadImage(path.toLocal8Bit().toStdString())) return;
  // Both actions are in one exclusive group, so the group ends with PicNormal checked.
  // PicBackground is toggled on and then off along the way.
  ui.actionPicBackground->setChecked(true);
  ui.actionPicNormal->setChecked(true);
}

void MainWindow::setBackgroundImg() {
  const QString path =
      QFileDialog::getOpenFileName(this, tr("Select an image file"), QString(), tr("Image Files (*.png *.jpg *.bmp)"));
  std::cout << path.toLocal8Bit().constData() << std::endl;
  if (path.isEmpty()) return;
  canvas->setBackgroundImage(path);
  // Here the order is the reverse of openImageFile's, so the group ends with PicBackground
  // checked.
  ui.actionPicNormal->setChecked(true);
  ui.actionPicBackground->setChecked(true);
}

void MainWindow::doSettings() {
  // The widgets are filled before showing, so the dialog opens with the current settings.
  settingsWindow->fillWidgets();
  settingsWindow->show();
}

// Unchecking the action hides the window through the canvas and stops the axes being drawn.
void MainWindow::constraintClosed() { ui.actionConstraintWindow->setChecked(false); }

void MainWindow::changeViewFull() { ui.actionViewFull->setChecked(true); }

void MainWindow::forceUpdateBackground() {
  ui.actionPicNormal->setChecked(true);
  ui.actionPicBackground->setChecked(true);
}

void MainWindow::onModelingProtect(bool protect) {
  // Both tool bars are disabled as a whole while a sweep is protected.
  ui.modelingToolbar->setEnabled(!protect);
  ui.modeToolBar->setEnabled(!protect);
  // The modes and the scene commands also live in the menus and carry shortcuts: a sweep in progress
  // must be left neither by a mode change nor by a command that changes the scene, the selection or
  // the camera under it.
  for (QAction* action : sweepBlockedActions()) action->setEnabled(!protect && allowed(action));
  // The status text is refreshed only when protection ends.
  if (!protect) canvas->updateStatusText();
}

void MainWindow::onFirstLoadImage() {
  // The flag is set first, so allowed() below returns true and every picture action is enabled.
  pictureLoaded_ = true;
  for (QAction* action : pictureActions()) action->setEnabled(allowed(action));
}

// The page is opened first, so that the box can say whether it was.
void MainWindow::userManual() {
  // The manual is expected in a manual folder beside the executable.
  const QString path = QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + "/manual/index.html");
  // A missing file is reported with its full path instead of being sent to the browser.
  if (!QFileInfo::exists(path)) {
    QMessageBox::warning(this, tr("User Manual"), tr("The user manual was not found. It belongs at %1.").arg(path),
                         QMessageBox::Ok);
    return;
  }
  // openUrl returns false when no handler could be started for the file, and the box then shows
  // the path so the user can open it by hand.
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
    QMessageBox::warning(this, tr("User Manual"),
                         tr("No web browser could be started for the user manual. You can open it yourself: %1")
                             .arg(path),
                         QMessageBox::Ok);
    return;
  }
  QMessageBox::information(this, tr("User Manual"), tr("Please find your desired information from the opened website."),
                           QMessageBox::Ok);
}

void MainWindow::aboutOrvane() {
  QMessageBox::about(
      this, tr("About Orvane"),
      tr("<p>Orvane turns objects seen in a single photograph into editable 3D meshes.</p>"
         "<p>Each object is modelled by sweeping a primitive over the picture with three mouse strokes: the first two "
         "strokes lay down the primitive's profile, the third drags the profile along the object's axis, straight or "
         "along a bent path. Depth is recovered from the single view by requiring the profile's edges to be mutually "
         "perpendicular in space.</p>"
         "<p>While the profile travels, the radii of the mesh's rings snap to the edges of the picture, so that the "
         "mesh follows the object's outline.</p>"));
}

void MainWindow::aboutThisSoftware() {
  QMessageBox::about(this, tr("About This Software"),
                     tr("<p>Orvane 1.0 beta, written by the Orvane developers. Its user manual opens from Help "
                        "&gt; User manual; it is the page manual/index.html in the program's folder.</p>"
                        "<p>No constraint is added automatically while modelling: the user adds the constraints and "
                        "runs Optimize.</p>"
                        "<p>The edge map comes from Canny edge detection, GrabCut segmentation or the edge-detection "
                        "service.</p>"
                        "<p>The icons and the splash picture are the project's own artwork.</p>"));
}

// An empty title lets Qt use its default title for the box.
void MainWindow::aboutQt() { QMessageBox::aboutQt(this, QString()); }

void MainWindow::openGLInfo() {
  // The vendor, renderer and version strings are read from the canvas and joined with HTML line
  // breaks, because QMessageBox::about shows rich text.
  const QString text =
      tr("OpenGL Vendor: ") + QString::fromStdString(canvas->glVendor) + "<br>" + tr("OpenGL Renderer: ") +
      QString::fromStdString(canvas->glRenderer) + "<br>" + tr("OpenGL Version: ") +
      QString::fromStdString(canvas->glVersion) + "<br><br>" +
      tr("You can create a file named 'gl.txt' in the same folder with the program to specify the rendering technique "
         "you would like to use. If you are using outdated hardware which does not support OpenGL or are experiencing "
         "compatibility issues, please enter 'software' in 'gl.txt' to use Mesa as your software-based OpenGL "
         "simulator. Otherwise the program will automatically detect suitable hardware as the rendering backend.") +
      "<br><br>" + tr("If you have dual graphics card, please consult your admin on how to switch to the hardware you want.");
  QMessageBox::about(this, tr("OpenGL Information"), text);
}
