// The canvas's commands: pictures, views, border editing, texturing, clipboard and selection,
// resnapping, constraints, screenshots and the render switches.
#include "QGLWindow.h"

#include "BorderTool.h"
#include "CannyParamWidget.h"
#include "ConstraintWindow.h"
#include "GLHelpers.h"
#include "LargeMatrixAllocator.h"
#include "MeshRenderer.h"
#include "PictureCodecs.h"
#include "ReplacementFiles.h"
#include "orvane.h"

#include <QPushButton>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_2_0>
#include <QRegularExpression>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

// 255 where the label map holds a label, 0 elsewhere. Works on the 32-bit labelled form and on
// the 8-bit preview form alike (there 255 counts as a label).
cv::Mat edgeImageOf(const cv::Mat& labels) { return labels > 0; }

// The picture flipped to bottom row first, as the canvas draws it; empty without a picture.
// The views release the picture they replace first, inside a BufferReuse: a large picture's view
// then takes the old one's buffer instead of being held twice.
cv::Mat bottomRowFirst(const cv::Mat& picture) {
  cv::Mat flipped;
  if (!picture.empty()) cv::flip(picture, flipped, 0);
  return flipped;
}

// The picture as a file of the format its path's extension names, written beside the file already
// there and moved onto it once complete, so that a failed save leaves that file as it was. False,
// with why in reason, when it could not be saved.
bool savePicture(const QString& path, const cv::Mat& picture, QString& reason) {
  std::vector<unsigned char> bytes;
  const QString suffix = QFileInfo(path).suffix();
  bool encoded = false;
  try {
    encoded = ov::encodePicture("." + suffix.toLocal8Bit().toStdString(), picture, bytes);
  } catch (const cv::Exception&) {
  }
  if (!encoded) {
    reason = QGLWindow::tr("No picture of the format \"%1\" could be made.").arg(suffix);
    return false;
  }
  ReplacementFiles file;
  if (file.add(path, reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) &&
      file.commit())
    return true;
  reason = file.reason;
  return false;
}

// "png" of "Portable network graphics (*.png)".
QString suffixOfFilter(const QString& filter) {
  const QRegularExpressionMatch match = QRegularExpression(R"(\*\.(\w+))").match(filter);
  return match.hasMatch() ? match.captured(1) : QStringLiteral("png");
}

}  // namespace

bool QGLWindow::loadImage(const std::string& path) {
  // Read before anything is asked or reset, so that a file that cannot be read loses nothing.
  std::string problem;
  const cv::Mat picture = core->readPicture(path, &problem);
  if (picture.empty()) {
    reportFailure(tr("Load Image"), tr("The picture could not be read."), problem);
    return false;
  }
  if (!clipboard.empty())
    QMessageBox::information(
        this, tr("Load Image"),
        tr("There is still meshes left in your buffer. If you load another image, the buffer will be cleaned!"));
  bool keep = false;
  if (hasVisibleModels() && !askKeepModels(keep)) return false;
  // Kept models would otherwise carry the hidden copies along for ever.
  dropClipboard();
  const int primitive = core->activeMesh->type;
  const cv::Size previousSize = core->picture.size();
  borderBackdrop.release();
  const bool opened = core->loadImage(path, picture, keep, &problem);
  core->setPrimitiveType(primitive);
  rebuildDisplayStates();
  constraintWindow->refreshTable();
  if (!opened) {
    forgetPicture();
    reportFailure(tr("Load Image"), tr("The picture could not be opened."), problem);
    return false;
  }
  setMinimumSize(picture.cols, picture.rows);
  adjustSize();
  resetCamera(true);
  if (keep) scaleKeptMeshes(previousSize, picture.size());
  const bool borderFileTaken =
      core->borderSource == BorderFromFile &&
      QMessageBox::question(this, tr("Edge found"), tr("A previous drawn edge file is found. Do you want to load it?"),
                            QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  if (!borderFileTaken) loadPictureCalcBorder();
  updateStatusText();
  if (!core->borderFileProblem.empty()) {
    const QString file = QFileInfo(QString::fromLocal8Bit(core->borderPath().c_str())).fileName();
    emit statusChanged(
        tr("The border file %1 was ignored: %2.").arg(file, QString::fromStdString(core->borderFileProblem)));
  }
  emit firstImageLoaded();
  return true;
}

// The default camera shows a picture pixel at the view's centre distance with the same size in the
// world whatever the picture's size: kept meshes keep their place in a picture of another size
// only when they are scaled with it about the point the view is centred on. Kept unscaled they
// would lie outside a smaller picture, and outside the clipping range of its view.
void QGLWindow::scaleKeptMeshes(const cv::Size& from, const cv::Size& to) {
  if (from.empty() || to.empty() || from == to) return;
  const double factor =
      std::min(static_cast<double>(to.width) / from.width, static_cast<double>(to.height) / from.height);
  if (factor == 1) return;
  makeCurrent();
  setupProjection();
  const OpenMesh::Vec3d viewCentre(centre.x(), centre.y(), centre.z());
  for (OVMesh* mesh : core->getMeshes()) core->scaleMeshAbout(mesh, viewCentre, factor);
}

// The core's picture is gone (its maps could not be made): nothing of the old one stays on show.
void QGLWindow::forgetPicture() {
  displayedPicture.release();
  borderEditImage.release();
  borderEditBackup.release();
  setMinimumSize(0, 0);
  updateStatusText();
  update();
}

// The reason is the core's sentence or a library's message: shown as plain text.
void QGLWindow::reportFailure(const QString& title, const QString& text, const std::string& reason) {
  QMessageBox box(QMessageBox::Critical, title, text + "\n" + QString::fromStdString(reason), QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

bool QGLWindow::hasVisibleModels() const {
  for (OVMesh* mesh : core->getMeshes())
    if (std::find(clipboard.begin(), clipboard.end(), mesh) == clipboard.end()) return true;
  return false;
}

bool QGLWindow::askKeepModels(bool& keep) {
  QMessageBox box(QMessageBox::Question, tr("Load Image"), tr("Keep existing models?"),
                  QMessageBox::Yes | QMessageBox::No, this);
  // Escape and the close button would otherwise answer No and delete the models: they cancel
  // through a button the box does not show.
  QAbstractButton* cancel = box.addButton(QMessageBox::Cancel);
  cancel->hide();
  box.setEscapeButton(cancel);
  box.exec();
  keep = box.clickedButton() == box.button(QMessageBox::Yes);
  return box.clickedButton() == box.button(QMessageBox::Yes) || box.clickedButton() == box.button(QMessageBox::No);
}

void QGLWindow::showEdgeWindow(bool emitOnConfirm) {
  edgeWindow->resetForShow();
  edgeWindow->show();
  edgeWindow->emitOnConfirm = emitOnConfirm;
}

void QGLWindow::recalcBorder() { showEdgeWindow(true); }

void QGLWindow::loadPictureCalcBorder() { showEdgeWindow(false); }

void QGLWindow::viewPicNormal(bool show) {
  if (!show) return;
  ov::BufferReuse reuse;
  displayedPicture.release();
  displayedPicture = bottomRowFirst(core->getPicture());
  update();
}

void QGLWindow::viewPicBackground(bool show) {
  if (!show) return;
  ov::BufferReuse reuse;
  displayedPicture.release();
  displayedPicture = bottomRowFirst(core->getBackground());
  update();
}

void QGLWindow::viewPicEdge(bool show) {
  if (!show) return;
  ov::BufferReuse reuse;
  displayedPicture.release();
  const cv::Mat labels = core->getLabelMap();
  displayedPicture = labels.empty() ? cv::Mat() : edgeImageOf(labels);
  update();
}

void QGLWindow::viewPicLabeled(bool show) {
  if (!show) return;
  cv::Mat labels = core->getLabelMap();
  if (labels.empty()) {
    displayedPicture.release();
    update();
    return;
  }
  if (labels.type() != CV_32SC1) labels.convertTo(labels, CV_32S);
  cv::Mat coloured(labels.size(), CV_8UC3, cv::Scalar::all(0));
  for (int row = 0; row < labels.rows; ++row) {
    const int* label = labels.ptr<int>(row);
    cv::Vec3b* pixel = coloured.ptr<cv::Vec3b>(row);
    for (int column = 0; column < labels.cols; ++column) {
      if (label[column] <= 0) continue;
      const auto& colour = labelColours[label[column] % labelColours.size()];
      pixel[column] = cv::Vec3b(colour[0], colour[1], colour[2]);
    }
  }
  displayedPicture = coloured;
  update();
}

void QGLWindow::enterBorderMode() {
  const cv::Mat labels = core->getLabelMap();
  borderEditImage = labels.empty() ? cv::Mat() : edgeImageOf(labels);
  borderBackdrop.release();
  composeBorderPicture();
}

void QGLWindow::composeBorderPicture() {
  const cv::Mat picture = core->getPicture();
  if (borderBackdrop.size() != picture.size()) {
    borderBackdrop = bottomRowFirst(picture);
    if (!borderBackdrop.empty()) borderBackdrop.convertTo(borderBackdrop, -1, 0.2);
  }
  if (borderBackdrop.empty()) {
    borderComposite.release();
  } else {
    borderComposite.create(borderBackdrop.size(), borderBackdrop.type());
    addEdges(cv::Rect(cv::Point(), borderBackdrop.size()));
  }
  displayedPicture = borderComposite;
  update();
}

// Only the rectangle is composed again while the composition is what the canvas shows; anything
// else (another view chosen meanwhile, a new picture) composes the whole picture.
void QGLWindow::composeBorderPicture(const cv::Rect& changed) {
  const bool shown = !borderComposite.empty() && displayedPicture.data == borderComposite.data &&
                     displayedPicture.size() == borderComposite.size() &&
                     borderBackdrop.size() == core->getPicture().size();
  if (!shown) {
    composeBorderPicture();
    return;
  }
  addEdges(changed & cv::Rect(cv::Point(), borderComposite.size()));
  update();
}

// composite = backdrop + edges, per channel with saturation, so that edge pixels show white. An
// edited image of another size than the picture (none yet) adds nothing. Written out rather than
// cv::add so that a whole 12-megapixel picture needs no three-channel copy of its edges.
void QGLWindow::addEdges(const cv::Rect& area) {
  const bool withEdges = borderEditImage.size() == borderBackdrop.size() && borderEditImage.type() == CV_8UC1 &&
                         borderBackdrop.type() == CV_8UC3;
  if (!withEdges) {
    borderBackdrop(area).copyTo(borderComposite(area));
    return;
  }
  cv::parallel_for_(cv::Range(area.y, area.y + area.height), [&](const cv::Range& rows) {
    for (int r = rows.start; r < rows.end; ++r) {
      const uchar* backdrop = borderBackdrop.ptr<uchar>(r) + 3 * area.x;
      const uchar* edge = borderEditImage.ptr<uchar>(r) + area.x;
      uchar* composite = borderComposite.ptr<uchar>(r) + 3 * area.x;
      for (int c = 0; c < area.width; ++c)
        for (int k = 0; k < 3; ++k) composite[3 * c + k] = cv::saturate_cast<uchar>(backdrop[3 * c + k] + edge[c]);
    }
  });
}

void QGLWindow::confirmBorder() {
  dropOpenBorderSegment();
  if (!borderEditImage.empty()) core->setBorderLabels(borderEditImage);
}

// The pen's open segment only follows the pointer: it is no edit to confirm, and the image it
// would be taken back to at the next move must not lose what the eraser did meanwhile.
void QGLWindow::dropOpenBorderSegment() {
  if (auto* border = dynamic_cast<BorderTool*>(currentTool)) border->dropOpenSegment();
}

void QGLWindow::saveCurrentBorder() {
  std::string writeProblem;
  if (core->saveBorder(&writeProblem))
    QMessageBox::information(this, tr("Border Saved"), tr("Border file successfully saved!"));
  else if (!writeProblem.empty())
    reportFailure(tr("Save Border"),
                  tr("The border file could not be written. The border file already there is unchanged."),
                  writeProblem);
}

void QGLWindow::penBorder(bool pen) {
  if (!pen) return;
  update();
  borderSubMode = 0;
}

void QGLWindow::eraseBorder(bool eraser) {
  if (!eraser) return;
  dropOpenBorderSegment();
  borderSubMode = 1;
}

// The background has the picture's size (the core refuses any other), for which the canvas is
// already sized.
void QGLWindow::setBackgroundImage(QString path) {
  std::string problem;
  if (!core->setBackgroundFromFile(path.toLocal8Bit().toStdString(), &problem))
    reportFailure(tr("Load Background"), tr("Load failed!"), problem);
}

void QGLWindow::renderDepthPass() { renderDepthPass(cv::Rect(0, 0, widgetWidth, widgetHeight)); }

void QGLWindow::renderDepthPass(const cv::Rect& area) {
  if (!gl) return;
  if (antiAliasAtStart) {
    // The multisampled default framebuffer's depth cannot be read back pixel by pixel.
    fbo = new QOpenGLFramebufferObject(size(), QOpenGLFramebufferObject::Depth, GL_TEXTURE_2D);
    fbo->bind();
  }
  // Clearing a large picture's canvas whole takes the software renderer tens of milliseconds.
  gl->glEnable(GL_SCISSOR_TEST);
  gl->glScissor(area.x, area.y, std::max(area.width, 0), std::max(area.height, 0));
  gl->glClearColor(0, 0, 0, 1);
  gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  gl->glEnable(GL_DEPTH_TEST);
  for (OVMesh* mesh : core->getMeshes()) drawMesh(renderSettings, mesh, false);
  gl->glDisable(GL_SCISSOR_TEST);
  gl->glFlush();
  gl->glFinish();
}

cv::Rect QGLWindow::windowBounds(const OVMesh* mesh) const {
  std::vector<cv::Point> seen;
  for (const OpenMesh::VertexHandle vertex : mesh->vertices()) {
    const OpenMesh::Vec3d window = projectPoint(vertexPosition(*mesh, vertex.idx()));
    if (!std::isfinite(window[0]) || !std::isfinite(window[1])) continue;
    // Far outside the view, a coordinate may exceed what an int holds.
    seen.emplace_back(static_cast<int>(std::clamp(window[0], -1e6, 1e6)),
                      static_cast<int>(std::clamp(window[1], -1e6, 1e6)));
  }
  if (seen.empty()) return {};
  constexpr int kMargin = 2;
  const cv::Rect box = cv::boundingRect(seen);
  return cv::Rect(box.x - kMargin, box.y - kMargin, box.width + 2 * kMargin, box.height + 2 * kMargin) &
         cv::Rect(0, 0, widgetWidth, widgetHeight);
}

void QGLWindow::releaseDepthPass() {
  if (!fbo) return;
  fbo->release();
  delete fbo;
  fbo = nullptr;
}

void QGLWindow::addTexture() {
  // Events served during the work must not start it again.
  if (workDepth_ > 0) return;
  makeCurrent();
  const std::vector<OVMesh*> selected = selectedMeshes();
  if (selected.empty()) {
    QMessageBox::information(this, tr("Assign Texture"),
                             tr("You have to select at least one model to which texture could be assigned."));
    return;
  }
  const bool removeForeground =
      QMessageBox::question(this, tr("Remove foreground"),
                            tr("Do you want to use Patch-Match algorithm to remove the foreground? This may take a "
                               "while."),
                            QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  bool filled = false;
  {
    // One waiting window from the first texture to the end of the fill.
    WorkInProgress work(*this);
    filled = textureMeshes(selected, !removeForeground) && removeForeground && runBackgroundFill(selected);
  }
  if (filled) emit textureAssigned();
  update();
}

void QGLWindow::retextureTexturedMeshes(const std::vector<OVMesh*>& meshes) {
  std::vector<OVMesh*> textured;
  for (OVMesh* mesh : meshes)
    if (mesh->textureId != -1) textured.push_back(mesh);
  if (!textured.empty()) textureMeshes(textured, false);
}

void QGLWindow::dropClipboard() {
  for (OVMesh* copy : clipboard) core->deleteMesh(copy);
  clipboard.clear();
}

void QGLWindow::copyModel() {
  // Events served while textured meshes are copied must not start another copy.
  if (workDepth_ > 0) return;
  rebuildDisplayStates();
  const std::vector<OVMesh*> selected = selectedMeshes();
  // Room for the new copies is made first: once in the scene, none may miss the clipboard.
  clipboard.reserve(clipboard.size() + selected.size());
  std::vector<std::pair<OVMesh*, OVMesh*>> copies;
  // Given up or failed, Copy changes nothing: the clipboard keeps the copies it held.
  if (!addHiddenCopies(selected, copies)) return;
  dropClipboard();
  for (const auto& [source, copy] : copies) {
    clipboard.push_back(copy);
    displayState(source).selected = false;
  }
  rebuildDisplayStates();
  if (selected.empty()) return;
  updateStatusText();
  update();
}

// A copy lies where its source lies; pasting shows it there, selected.
void QGLWindow::pasteModel() {
  if (clipboard.empty()) return;
  for (auto& entry : displayStates) entry.second.selected = false;
  for (OVMesh* copy : clipboard) {
    copy->visible = true;
    displayState(copy).selected = true;
  }
  clipboard.clear();
  updateStatusText();
  update();
}

void QGLWindow::selectAll() {
  rebuildDisplayStates();
  for (OVMesh* mesh : core->getMeshes())
    if (mesh->visible) displayState(mesh).selected = true;
  updateStatusText();
  update();
}

void QGLWindow::deleteSelected() {
  const std::vector<OVMesh*> selected = selectedMeshes();
  if (selected.empty()) return;
  for (OVMesh* mesh : selected) core->deleteMesh(mesh);
  rebuildDisplayStates();
  constraintWindow->refreshTable();
  updateStatusText();
  update();
}

void QGLWindow::doResnap() {
  makeCurrent();
  doRestoreCamera();
  setupProjection();
  const std::vector<OVMesh*> selected = selectedMeshes();
  if (selected.empty()) {
    QMessageBox::information(this, tr("Resnap Selected"),
                             tr("You have to select at least one model to resnap its boundary."));
    return;
  }
  for (OVMesh* mesh : selected) {
    mesh->setTransform(mesh->translation, mesh->scale, mesh->rotation, true);
    core->resnap(mesh, true);
  }
  retextureTexturedMeshes(selected);
  update();
}

// The optimiser projects through the default camera, the view the meshes were swept in. What it did
// is told in the status bar.
void QGLWindow::doOptimize() {
  makeCurrent();
  doRestoreCamera();
  setupProjection();
  try {
    const ConstraintOutcome outcome = core->optimizeConstraints();
    retextureTexturedMeshes(outcome.placed);
    emit statusChanged(optimizeStatus(outcome));
  } catch (const std::exception&) {
    // The core leaves every mesh as it was when it fails (memory running out, most likely).
    QMessageBox::critical(this, tr("Optimize"), tr("The constraints could not be enforced; the meshes are as they were."));
  }
  update();
}

QString QGLWindow::optimizeStatus(const ConstraintOutcome& outcome) {
  if (outcome.records == 0) return tr("Optimize: there are no constraints to enforce; nothing was moved.");
  QString text = outcome.nothingOptimised()
                     ? tr("Optimize: no constraint relates two swept boxes or cylinders of the scene; nothing was moved.")
                 : outcome.relationsMet
                     ? tr("Optimize: every constraint holds.")
                     : tr("Optimize: the constraints could not all be met; nothing was moved.");
  if (outcome.recordsLeftOut > 0 && !outcome.nothingOptimised())
    text += tr(" %n constraint(s) naming a sphere or a mesh without an axis were left out.", "",
               static_cast<int>(outcome.recordsLeftOut));
  if (outcome.failedMinimisations > 0)
    text += tr(" %n inner minimisation(s) stopped before finding a minimum.", "", outcome.failedMinimisations);
  return text;
}

void QGLWindow::toggleConstraint(bool show) {
  constraintWindow->setVisible(show);
  constraintWindowVisible = show;
  update();
}

void QGLWindow::doRestoreCamera() {
  makeCurrent();
  resetCamera(false);
}

QString QGLWindow::askSavePath(const QString& filters, QString* chosenFilter) {
  QFileDialog dialog(this, tr("Save File"), QString(), filters);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // Qt's own dialog adds no extension.
  dialog.setDefaultSuffix(suffixOfFilter(dialog.selectedNameFilter()));
  connect(&dialog, &QFileDialog::filterSelected, &dialog,
          [&dialog](const QString& filter) { dialog.setDefaultSuffix(suffixOfFilter(filter)); });
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  if (chosenFilter) *chosenFilter = dialog.selectedNameFilter();
  return dialog.selectedFiles().first();
}

QString QGLWindow::askScreenshotPath() {
  QString filter;
  QString path =
      askSavePath(tr("Portable network graphics (*.png);;JPEG image (*.jpg);;Bitmap image (*.bmp)"), &filter);
  // The format follows the extension: one the image library cannot write gets the filter's.
  if (!path.isEmpty() && !ov::canWritePicture(path.toLocal8Bit().toStdString()))
    path += "." + suffixOfFilter(filter);
  return path;
}

void QGLWindow::doScreenshot() {
  if (displayedPicture.empty()) {
    QMessageBox::information(this, tr("Capture Screenshot"), tr("No picture is loaded. Cannot capture screenshots."));
    return;
  }
  const QString path = askScreenshotPath();
  if (path.isEmpty()) return;
  makeCurrent();
  // The picture is saved whole, also where the canvas is scrolled out of view.
  paintWholeWidget = true;
  const QImage frame = grabFramebuffer().convertToFormat(QImage::Format_RGB32);
  paintWholeWidget = false;
  const cv::Mat view(frame.height(), frame.width(), CV_8UC4, const_cast<uchar*>(frame.constBits()),
                     static_cast<size_t>(frame.bytesPerLine()));
  cv::Mat shot;
  cv::cvtColor(view, shot, cv::COLOR_BGRA2BGR);
  const QPoint topLeft = pictureTopLeft();
  cv::Rect area(topLeft.x(), topLeft.y(), displayedPicture.cols, displayedPicture.rows);
  area &= cv::Rect(0, 0, shot.cols, shot.rows);
  QString reason = tr("The picture is out of the canvas's view.");
  if (area.empty() || !savePicture(path, shot(area), reason))
    QMessageBox::critical(this, tr("Capture Screenshot"), tr("The screenshot could not be saved.") + "\n" + reason);
  update();
}

void QGLWindow::onSwitchOrthographic(bool t) {
  antiAliasRequested = t;
  emit plsChanged();
  if (t != antiAliasAtStart)
    QMessageBox::information(this, tr("Enable / Disable Anti-aliasing"),
                             tr("Your changes will take effect until you restart the application."));
}

void QGLWindow::viewSmooth(bool smooth) {
  renderSettings.smoothShading = smooth;
  update();
}

void QGLWindow::viewModelEdge(bool edge) {
  renderSettings.drawFaces = !edge;
  renderSettings.drawEdges = edge;
  update();
}

void QGLWindow::showSceneGrid(bool show) {
  showGrid = show;
  update();
}

void QGLWindow::updateStatusText() {
  QString text = tr("Ready. ");
  const std::vector<OVMesh*> selected = selectedMeshes();
  if (!selected.empty()) {
    text += tr("Selected Mesh(es): ");
    for (const OVMesh* mesh : selected) text += QStringLiteral("#%1 ").arg(mesh->id);
  }
  emit statusChanged(text);
}

void QGLWindow::correctSceneByModel() { makeCurrent(); }
