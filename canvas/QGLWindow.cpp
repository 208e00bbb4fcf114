#include "QGLWindow.h"

#include "AbstractTool.h"
#include "AdjustTool.h"
#include "Angles.h"
#include "BorderTool.h"
#include "CannyParamWidget.h"
#include "ConstraintWindow.h"
#include "GLHelpers.h"
#include "GLViewportInterface.h"
#include "ManipulateTool.h"
#include "MeshRenderer.h"
#include "SweepTool.h"
#include "TextureUploadThread.h"
#include "WaitingWidget.h"
#include "orvane.h"

#include <GL/glu.h>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_2_0>
#include <QSurfaceFormat>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

bool antiAliasSetting = false;

namespace {

// The vertical field of view under which a height that filled fovY at the old widget height keeps
// its size on screen at the new one (the camera distance is unchanged).
double rescaledFovY(double fovY, double distance, int oldHeight, int newHeight) {
  const double height = std::tan(ov::radians(fovY / 2.0)) * distance / oldHeight * newHeight;
  return 2.0 * ov::degrees(std::atan2(height, distance));
}

std::string glString(QOpenGLFunctions* functions, GLenum name) {
  const GLubyte* text = functions->glGetString(name);
  return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

}  // namespace

QGLWindow::QGLWindow() : QOpenGLWidget(nullptr) {
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
  antiAliasAtStart = antiAliasRequested = antiAliasSetting;
  if (antiAliasAtStart) {
    QSurfaceFormat surface = format();
    surface.setSamples(8);
    setFormat(surface);
  }
  fillLabelColours();
  core = new ov::Orvane(new GLViewportInterface(this));
  edgeWindow = new CannyParamWidget(this, this);
  waitingWindow = new WaitingWidget(this);
  constraintWindow = new ConstraintWindow(this, this);
  widgetWidth = width();
  widgetHeight = height();
  resetCamera(true);
  cameraDirty = true;
  fbo = nullptr;
  connect(edgeWindow, SIGNAL(edgeConfirmed()), this, SLOT(enterBorderMode()));
  connect(waitingWindow, &WaitingWidget::abortRequested, this, [this] { workAborted_ = workDepth_ > 0; });
}

QGLWindow::~QGLWindow() {
  delete currentTool;
  delete core;
}

// The C library's generator is never seeded, so the table is the same on every run.
void QGLWindow::fillLabelColours() {
  for (auto& colour : labelColours) {
    colour[2] = static_cast<unsigned char>(std::rand() % 255);
    colour[1] = static_cast<unsigned char>(std::rand() % 255);
    colour[0] = static_cast<unsigned char>(std::rand() % 255);
  }
}

bool QGLWindow::isSoftwareRenderer(const std::string& renderer) {
  for (const char* name : {"llvmpipe", "softpipe", "swrast"})
    if (renderer.find(name) != std::string::npos) return true;
  return false;
}

bool QGLWindow::isOpenGLES(const std::string& version) { return version.find("ES") != std::string::npos; }

void QGLWindow::initializeGL() {
  QOpenGLFunctions* functions = context()->functions();
  glVendor = glString(functions, GL_VENDOR);
  glRenderer = glString(functions, GL_RENDERER);
  glVersion = glString(functions, GL_VERSION);
  reportRendererProblems();
}

// The boxes are posted: opened inside initializeGL they would re-enter painting.
void QGLWindow::reportRendererProblems() {
  const bool software = isSoftwareRenderer(glRenderer);
  const bool antiAliasTurnedOff = software && antiAliasRequested;
  const bool embedded = isOpenGLES(glVersion);
  if (antiAliasTurnedOff) {
    antiAliasAtStart = antiAliasRequested = false;
    emit plsChanged();
  }
  if (!software && !embedded) return;
  QMetaObject::invokeMethod(
      this,
      [this, software, antiAliasTurnedOff, embedded]() {
        if (software) {
          QMessageBox::warning(this, tr("OpenGL performance warning"),
                               tr("You are using a software implemented version of OpenGL, which may not lead to "
                                  "best performance on your machine."),
                               QMessageBox::Ok);
          if (antiAliasTurnedOff)
            QMessageBox::warning(this, tr("Anti-aliasing Warning"),
                                 tr("The software implementation of OpenGL does not support Anti-aliasing. The "
                                    "settings will be turned off on next launch."),
                                 QMessageBox::Ok);
        }
        if (embedded) {
          QMessageBox::critical(this, tr("OpenGL ES not supported"),
                                tr("OpenGL ES is not supported by orvane. Please specify software renderer by input "
                                   "'software' into 'gl.txt'."),
                                QMessageBox::Ok);
          QCoreApplication::exit(-1);
        }
      },
      Qt::QueuedConnection);
}

void QGLWindow::resizeGL(int w, int h) {
  gl = glFunctions = context()->versionFunctions<QOpenGLFunctions_2_0>();
  // A collapsed widget has no height to keep the picture's size against.
  if (widgetHeight > 0 && h > 0) fovY = rescaledFovY(fovY, (eye - centre).length(), widgetHeight, h);
  cameraDirty = true;
  emit fovYChanged(fovY);
  widgetWidth = w;
  widgetHeight = h;
  std::cout << "Window resized to " << w << " " << h << std::endl;
  update();
}

void QGLWindow::paintGL() {
  gl = glFunctions = context()->versionFunctions<QOpenGLFunctions_2_0>();
  if (currentTool) currentTool->gl = gl;
  // No OpenGL 2.0 table: an OpenGL ES context, and the process is about to end.
  if (!gl) return;
  gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // A large picture's canvas is mostly out of view: only the part seen is drawn, for the software
  // renderer takes tens of milliseconds to clear a 12-megapixel frame.
  const QRect seen = paintArea();
  const cv::Rect drawn(seen.x(), widgetHeight - seen.y() - seen.height(), seen.width(), seen.height());
  gl->glEnable(GL_SCISSOR_TEST);
  gl->glScissor(drawn.x, drawn.y, drawn.width, drawn.height);
  gl->glClearColor(0, 0, 0, 1);
  gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  gl->glEnable(GL_DEPTH_TEST);
  drawDisplayedPicture(drawn);
  setupProjection();
  setupLights();
  if (showGrid) drawGrid(-2, 2, 0.2f, -2, 2, 0.2f, 0, GLColour{0.8, 0.8, 0.8}, 1);
  RenderSettings shown = renderSettings;
  // While Assign texture works, the textures show as they come, whatever the drawing mode.
  if (workDepth_ > 0 && workShowsFaces_) shown.drawFaces = true;
  drawMesh(shown, core->activeMesh, true);
  const std::vector<OVMesh*> meshes = core->getMeshes();
  for (OVMesh* mesh : meshes) drawMesh(shown, mesh, displayState(mesh).selected);
  if (constraintWindowVisible)
    for (OVMesh* mesh : meshes) drawMeshAxis(mesh, displayState(mesh).highlight);
  if (currentTool) currentTool->drawOverlay();
  gl->glDisable(GL_SCISSOR_TEST);
}

QRect QGLWindow::paintArea() const {
  QRect area = rect();
  if (paintWholeWidget) return area;
  for (const QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget())
    area &= QRect(mapFrom(ancestor, QPoint(0, 0)), ancestor->size());
  return area.isEmpty() ? rect() : area;
}

// Under the whole-widget viewport the framework sets before each paint, the raster position
// ((-cols - a) / W, (-rows - b) / H) in device coordinates is window pixel ((W - cols) / 2,
// (H - rows) / 2) rounded down, a (b) being 1 when exactly one of cols and W (rows and H) is odd.
// When most of the picture lies outside area, only the part inside is drawn: the raster position
// moves to its corner by whole pixels, and the unpacking skips the rows and columns before it.
void QGLWindow::drawDisplayedPicture(const cv::Rect& area) {
  if (displayedPicture.empty()) return;
  // Rows must be packed for the unpack alignment of 1.
  const cv::Mat picture = displayedPicture.isContinuous() ? displayedPicture : displayedPicture.clone();
  const int a = (picture.cols % 2 != widgetWidth % 2) ? 1 : 0;
  const int b = (picture.rows % 2 != widgetHeight % 2) ? 1 : 0;
  const cv::Point corner(static_cast<int>(std::floor((widgetWidth - picture.cols) / 2.0)),
                         static_cast<int>(std::floor((widgetHeight - picture.rows) / 2.0)));
  const cv::Rect part = cv::Rect(corner, picture.size()) & area;
  if (part.empty()) return;
  // Unpacking a part takes the library off its plain path: that pays only when most of the
  // picture is out of view.
  const bool whole = 2 * part.area() > picture.size().area();
  const GLenum format = picture.type() == CV_8UC3 ? GL_BGR_EXT : GL_LUMINANCE;
  beginOverlay2D();
  gl->glRasterPos2d(static_cast<double>(-picture.cols - a) / widgetWidth,
                    static_cast<double>(-picture.rows - b) / widgetHeight);
  gl->glDisable(GL_DEPTH_TEST);
  if (whole) {
    gl->glDrawPixels(picture.cols, picture.rows, format, GL_UNSIGNED_BYTE, picture.data);
  } else {
    gl->glBitmap(0, 0, 0, 0, static_cast<GLfloat>(part.x - corner.x), static_cast<GLfloat>(part.y - corner.y),
                 nullptr);
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, picture.cols);
    gl->glPixelStorei(GL_UNPACK_SKIP_PIXELS, part.x - corner.x);
    gl->glPixelStorei(GL_UNPACK_SKIP_ROWS, part.y - corner.y);
    gl->glDrawPixels(part.width, part.height, format, GL_UNSIGNED_BYTE, picture.data);
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl->glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    gl->glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  }
  gl->glEnable(GL_DEPTH_TEST);
  endOverlay2D();
}

void QGLWindow::moveEvent(QMoveEvent* event) {
  QOpenGLWidget::moveEvent(event);
  update();
}

bool QGLWindow::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange) {
    if (watchedParent_) watchedParent_->removeEventFilter(this);
    watchedParent_ = parentWidget();
    if (watchedParent_) watchedParent_->installEventFilter(this);
  }
  return QOpenGLWidget::event(event);
}

bool QGLWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedParent_ && event->type() == QEvent::Resize) update();
  return QOpenGLWidget::eventFilter(watched, event);
}

void QGLWindow::setupProjection() {
  if (!gl) return;
  gl->glViewport(0, 0, widgetWidth - 1, widgetHeight);
  if (!cameraDirty) return;
  // The clipping range is computed in single precision from the float camera.
  const float d = (eye - centre).length();
  const float h = static_cast<float>(2.0 * d * std::tan(ov::radians(fovY / 2.0)));
  const double zNear = std::max(d - h, 0.5f);
  const double zFar = d + h;
  gl->glMatrixMode(GL_PROJECTION);
  gl->glLoadIdentity();
  gluPerspective(fovY, static_cast<double>(widgetWidth) / std::max(widgetHeight, 1), zNear, zFar);
  gl->glMatrixMode(GL_MODELVIEW);
  gl->glLoadIdentity();
  gluLookAt(eye.x(), eye.y(), eye.z(), centre.x(), centre.y(), centre.z(), up.x(), up.y(), up.z());
  cameraDirty = false;
}

void QGLWindow::setupLights() {
  if (gl) setupSceneLights();
}

// fit: 800 picture rows at the widget's height would fill a 25-degree view.
void QGLWindow::resetCamera(bool fit) {
  eye = QVector3D(0, 0, 5);
  centre = QVector3D(0, 0, 0);
  up = QVector3D(0, 1, 0);
  cameraDirty = true;
  if (fit && widgetHeight > 0) {
    fovY = rescaledFovY(25.0, (eye - centre).length(), 800, widgetHeight);
    emit fovYChanged(fovY);
    std::cout << fovY << std::endl;
  }
  update();
}

void QGLWindow::setFovY(double degrees) {
  fovY = degrees;
  cameraDirty = true;
  emit fovYChanged(degrees);
}

// The picture's bottom row lies on window row (H - rows) / 2 counted from the bottom, so its top
// row is Qt row H - (H - rows) / 2 - rows; the two differ when H - rows is odd.
QPoint QGLWindow::pictureTopLeft() const {
  const int rows = displayedPicture.rows;
  return {(widgetWidth - displayedPicture.cols) / 2, widgetHeight - (widgetHeight - rows) / 2 - rows};
}

QPoint QGLWindow::picturePixelAt(const QPoint& widgetPosition) const {
  if (displayedPicture.empty()) return {-1, -1};
  const QPoint pixel = widgetPosition - pictureTopLeft();
  return {pixel.x() >= 0 && pixel.x() < displayedPicture.cols ? pixel.x() : -1,
          pixel.y() >= 0 && pixel.y() < displayedPicture.rows ? pixel.y() : -1};
}

void QGLWindow::mousePressEvent(QMouseEvent* event) {
  makeCurrent();
  if (currentTool) currentTool->mouseEvent(event, 0);
}

void QGLWindow::mouseMoveEvent(QMouseEvent* event) {
  makeCurrent();
  const QPoint pixel = picturePixelAt(event->pos());
  emit mouseCoordsChanged(pixel.x(), pixel.y());
  if (currentTool) currentTool->mouseEvent(event, 1);
}

void QGLWindow::mouseReleaseEvent(QMouseEvent* event) {
  makeCurrent();
  if (currentTool) currentTool->mouseEvent(event, 2);
}

void QGLWindow::wheelEvent(QWheelEvent* event) {
  makeCurrent();
  if (currentTool) currentTool->wheelEvent(event);
}

void QGLWindow::keyPressEvent(QKeyEvent* event) {
  makeCurrent();
  if (currentTool) currentTool->keyEvent(event, 0);
}

void QGLWindow::keyReleaseEvent(QKeyEvent* event) {
  makeCurrent();
  if (currentTool) currentTool->keyEvent(event, 1);
}

void QGLWindow::setToolMode(int k) {
  if (currentTool && currentTool->kind == k) return;
  if (k < ToolModeling || k > ToolBorderEditing) return;
  abandonToolInteraction();
  if (currentTool && currentTool->kind == ToolBorderEditing) {
    if (settings.autoConfirmBorder) confirmBorder();
    viewPicEdge(true);
    borderBackdrop.release();
    borderComposite.release();
  }
  delete currentTool;
  currentTool = nullptr;
  switch (k) {
    case ToolModeling:
      doRestoreCamera();
      currentTool = new SweepTool(this);
      break;
    case ToolManipulating:
      currentTool = new ManipulateTool(this);
      break;
    case ToolViewing:
      currentTool = new AdjustTool(this);
      break;
    case ToolBorderEditing:
      doRestoreCamera();
      currentTool = new BorderTool(this);
      enterBorderMode();
      break;
  }
  if (k != ToolBorderEditing) update();
}

// Tools hold what a stroke has not finished (a sweep, a previewed drag, an open pen segment); a
// tool that is replaced mid-stroke drops it first, so that nothing half done outlives it and
// nothing half done is committed as the border.
void QGLWindow::abandonToolInteraction() {
  if (auto* sweep = dynamic_cast<SweepTool*>(currentTool)) sweep->abandon();
  if (auto* manipulate = dynamic_cast<ManipulateTool*>(currentTool)) manipulate->abandon();
  dropOpenBorderSegment();
}

MeshDisplayState& QGLWindow::displayState(OVMesh* mesh) {
  MeshDisplayState& state = displayStates[mesh];
  if (state.meshId != mesh->id) state = MeshDisplayState{false, -1, mesh->id};
  return state;
}

std::vector<OVMesh*> QGLWindow::selectedMeshes() {
  std::vector<OVMesh*> selected;
  for (OVMesh* mesh : core->getMeshes())
    if (displayState(mesh).selected) selected.push_back(mesh);
  return selected;
}

ov::Orvane* QGLWindow::constraintCore() { return core; }

void QGLWindow::setAxisHighlight(OVMesh* mesh, int type) { displayState(mesh).highlight = type; }

QWidget* QGLWindow::viewWidget() { return this; }

void QGLWindow::rebuildDisplayStates() {
  const std::vector<OVMesh*> meshes = core->getMeshes();
  std::map<OVMesh*, MeshDisplayState> rebuilt;
  for (OVMesh* mesh : meshes) {
    const auto previous = displayStates.find(mesh);
    rebuilt[mesh] = previous != displayStates.end() ? previous->second : MeshDisplayState{};
  }
  displayStates.swap(rebuilt);
  // The clipboard's copies are scene meshes too: hold no pointer to one the core has deleted.
  clipboard.erase(std::remove_if(clipboard.begin(), clipboard.end(),
                                 [&meshes](OVMesh* copy) {
                                   return std::find(meshes.begin(), meshes.end(), copy) == meshes.end();
                                 }),
                  clipboard.end());
}

void QGLWindow::backupBorderEdit() { borderEditImage.copyTo(borderEditBackup); }

void QGLWindow::restoreBorderEdit() { borderEditBackup.copyTo(borderEditImage); }
