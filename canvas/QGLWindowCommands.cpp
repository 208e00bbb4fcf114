// The canvas's commands: pictures, views, border editing, clipboard and selection, resnapping,
// screenshots and the render switches.
#include "QGLWindow.h"

#include "LargeMatrixAllocator.h"
#include "PictureCodecs.h"
#include "orvane.h"

#include <QFileDialog>
#include <QImage>
#include <QMessageBox>
#include <QRegularExpression>
#include <opencv2/imgproc.hpp>

#include <exception>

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

// "png" of "Portable network graphics (*.png)".
QString suffixOfFilter(const QString& filter) {
  const QRegularExpressionMatch match = QRegularExpression(R"(\*\.(\w+))").match(filter);
  return match.hasMatch() ? match.captured(1) : QStringLiteral("png");
}

bool hasBendNormal(const OVMesh* mesh) {
  // A NaN component counts as set.
  return !(mesh->bendNormal[0] == 0 && mesh->bendNormal[1] == 0 && mesh->bendNormal[2] == 0);
}

}  // namespace

void QGLWindow::loadImage(const std::string& path) {
  if (!clipboard.empty()) {
    QMessageBox::information(
        this, tr("Load Image"),
        tr("There is still meshes left in your buffer. If you load another image, the buffer will be cleaned!"));
    // Kept models would otherwise carry the hidden copies along for ever.
    dropClipboard();
  }
  bool keep = false;
  if (!core->getMeshes().empty())
    keep = QMessageBox::question(this, tr("Load Image"), tr("Keep existing models?"),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  const int primitive = core->activeMesh->type;
  bool loaded = false;
  try {
    loaded = core->loadImage(path, keep);
  } catch (const std::exception&) {
    // The image library gave up on the file: the scene is reset as for an unreadable one.
    loaded = false;
  }
  core->setPrimitiveType(primitive);
  rebuildDisplayStates();
  const cv::Mat picture = core->getPicture();
  setMinimumSize(picture.cols, picture.rows);
  adjustSize();
  resetCamera(true);
  if (!loaded) {
    displayedPicture.release();
    borderEditImage.release();
    borderEditBackup.release();
    QMessageBox::critical(this, tr("Load Image"), tr("The picture could not be read."));
    updateStatusText();
    update();
    return;
  }
  if (core->borderSource == BorderFromFile &&
      QMessageBox::question(this, tr("Edge found"), tr("A previous drawn edge file is found. Do you want to load it?"),
                            QMessageBox::Yes | QMessageBox::No) == QMessageBox::No) {
    // The picture's own edges instead, as for a picture without a border file.
    const double threshold = 10.0;
    core->computeBorder(BorderCannyLabelled, &threshold);
  }
  updateStatusText();
  emit firstImageLoaded();
}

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
  composeBorderPicture();
}

void QGLWindow::composeBorderPicture() {
  cv::Mat composed = bottomRowFirst(core->getPicture());
  if (!composed.empty()) {
    composed.convertTo(composed, -1, 0.2);
    if (borderEditImage.size() == composed.size() && borderEditImage.type() == CV_8UC1) {
      cv::Mat edges;
      cv::cvtColor(borderEditImage, edges, cv::COLOR_GRAY2BGR);
      cv::add(composed, edges, composed);
    }
  }
  displayedPicture = composed;
  update();
}

void QGLWindow::confirmBorder() {
  if (!borderEditImage.empty()) core->setBorderLabels(borderEditImage);
}

void QGLWindow::saveCurrentBorder() {
  if (core->saveBorder())
    QMessageBox::information(this, tr("Border Saved"), tr("Border file successfully saved!"));
}

void QGLWindow::penBorder(bool pen) {
  if (!pen) return;
  update();
  borderSubMode = 0;
}

void QGLWindow::eraseBorder(bool eraser) {
  if (eraser) borderSubMode = 1;
}

void QGLWindow::setBackgroundImage(QString path) {
  if (!core->setBackgroundFromFile(path.toLocal8Bit().toStdString())) {
    QMessageBox::critical(this, tr("Load Background"), tr("Load failed!"));
    return;
  }
  const cv::Mat picture = core->getPicture();
  const cv::Mat background = core->getBackground();
  setMinimumSize(std::max(picture.cols, background.cols), std::max(picture.rows, background.rows));
  adjustSize();
}

void QGLWindow::dropClipboard() {
  for (OVMesh* copy : clipboard) core->deleteMesh(copy);
  clipboard.clear();
}

void QGLWindow::copyModel() {
  dropClipboard();
  rebuildDisplayStates();
  const std::vector<OVMesh*> selected = selectedMeshes();
  for (OVMesh* mesh : selected) {
    OVMesh* copy = core->copyMesh(mesh);
    if (!copy) continue;
    copy->visible = false;
    clipboard.push_back(copy);
    displayState(mesh).selected = false;
  }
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
    core->resnapRadii(mesh);
    const bool bent = hasBendNormal(mesh);
    core->resweepAxis(mesh, !bent);
    if (bent) mesh->bendNormal = OpenMesh::Vec3d(0, 0, 0);
  }
  update();
}

void QGLWindow::doRestoreCamera() {
  makeCurrent();
  resetCamera(false);
}

QString QGLWindow::askScreenshotPath() {
  QFileDialog dialog(this, tr("Save File"), QString(),
                     tr("Portable network graphics (*.png);;JPEG image (*.jpg);;Bitmap image (*.bmp)"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // Qt's own dialog adds no extension; the format follows the extension.
  dialog.setDefaultSuffix(suffixOfFilter(dialog.selectedNameFilter()));
  connect(&dialog, &QFileDialog::filterSelected, &dialog,
          [&dialog](const QString& filter) { dialog.setDefaultSuffix(suffixOfFilter(filter)); });
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  QString path = dialog.selectedFiles().first();
  if (!path.isEmpty() && !ov::canWritePicture(path.toLocal8Bit().toStdString()))
    path += "." + suffixOfFilter(dialog.selectedNameFilter());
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
  // The picture's top row is Qt row H - (H - rows) / 2 - rows (see picturePixelAt).
  const int cols = displayedPicture.cols;
  const int rows = displayedPicture.rows;
  cv::Rect area((widgetWidth - cols) / 2, widgetHeight - (widgetHeight - rows) / 2 - rows, cols, rows);
  area &= cv::Rect(0, 0, shot.cols, shot.rows);
  bool written = false;
  try {
    written = !area.empty() && ov::writePicture(path.toLocal8Bit().toStdString(), shot(area));
  } catch (const cv::Exception&) {
    written = false;
  }
  if (!written) QMessageBox::critical(this, tr("Capture Screenshot"), tr("The screenshot could not be saved."));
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
