/*
 * Drives a shown QGLWindow under Xvfb for tool tests. Construction waits for the answerer to close
 * the software-renderer box, switches to cylinder modeling and loads a banded picture written into
 * a temporary directory. Input helpers send QTest events to the canvas's window and repaint after
 * each, and the geometry helpers paint first, so events and GL queries meet the current matrices.
 * addCylinder sets the core's anchors directly instead of dragging.
 */
#include "ToolTestCanvas.h"

#include "CannyParamWidget.h"
#include "GLTestContext.h"
#include "MeshPicker.h"
#include "MeshRenderer.h"
#include "QGLWindow.h"
#include "SweepTool.h"
#include "orvane.h"

#include <QApplication>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_2_0>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <stdexcept>

namespace {

// Dark grey with light bands 60 pixels wide every 120 pixels from a tenth of the width, over the
// middle eight tenths of the height: at 640x480 the bands start at x 64, 184, 304, 424 and 544.
cv::Mat bandedPicture(QSize size) {
  cv::Mat picture(size.height(), size.width(), CV_8UC3, cv::Scalar(30, 30, 30));
  for (int x = size.width() / 10; x + 60 < size.width(); x += 120)
    cv::rectangle(picture, cv::Rect(x, size.height() / 10, 60, size.height() * 8 / 10), cv::Scalar(200, 200, 200),
                  cv::FILLED);
  return picture;
}

}  // namespace

ToolTestCanvas::ToolTestCanvas(QSize size, bool antiAlias, QSize picture) : canvasSize(size) {
  initGlutOnce();
  // The setting is in force only while the canvas is made, then reset to false.
  antiAliasSetting = antiAlias;
  canvas = std::make_unique<QGLWindow>();
  antiAliasSetting = false;
  canvas->resize(size);
  canvas->show();
  if (!QTest::qWaitForWindowExposed(canvas.get())) throw std::runtime_error("the canvas was never exposed");
  // The first paint reports the software renderer in a box, which the answerer closes.
  for (int i = 0; i < 300 && answerer.seen.isEmpty(); ++i) QTest::qWait(10);
  // Then waits up to three more seconds for that box to close.
  for (int i = 0; i < 300 && QApplication::activeModalWidget(); ++i) QTest::qWait(10);
  canvas->setToolMode(ToolModeling);
  canvas->core->setPrimitiveType(PrimitiveCylinder);
  const std::string path = directory.filePath("bands.png").toStdString();
  cv::imwrite(path, bandedPicture(picture));
  if (!showPicture(path)) throw std::runtime_error("the canvas did not take its size");
}

bool ToolTestCanvas::showPicture(const std::string& path) {
  canvas->loadImage(path);
  // The answerer confirms the edge window that the picture opens.
  if (!waitUntilHidden(canvas->edgeWindow)) throw std::runtime_error("the edge window was never confirmed");
  canvas->viewPicNormal(true);
  canvas->resize(canvasSize);
  const auto sized = [this] {
    return canvas->widgetWidth == canvasSize.width() && canvas->widgetHeight == canvasSize.height();
  };
  // Loading fitted the widget to the picture; this polls up to three seconds until widgetWidth and
  // widgetHeight report canvasSize again.
  for (int i = 0; i < 300 && !sized(); ++i) QTest::qWait(10);
  paint();
  return !canvas->core->picture.empty() && sized();
}

ToolTestCanvas::~ToolTestCanvas() = default;

// A QOpenGLWidget paints only from the update request of the event loop (repaint does nothing).
void ToolTestCanvas::paint() {
  canvas->update();
  QApplication::processEvents();
  // Making the canvas's context current after the events lets the caller's GL calls reach it.
  canvas->makeCurrent();
}

QWindow* ToolTestCanvas::window() const { return canvas->windowHandle(); }

SweepTool* ToolTestCanvas::sweepTool() const { return dynamic_cast<SweepTool*>(canvas->currentTool); }

int ToolTestCanvas::height() const { return canvas->widgetHeight; }

void ToolTestCanvas::press(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  QTest::mouseMove(window(), at);
  QTest::mousePress(window(), button, modifiers, at);
}

void ToolTestCanvas::move(QPoint to) {
  QTest::mouseMove(window(), to);
  paint();
}

void ToolTestCanvas::release(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  QTest::mouseRelease(window(), button, modifiers, at);
  paint();
}

void ToolTestCanvas::click(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  press(at, button, modifiers);
  release(at, button, modifiers);
}

void ToolTestCanvas::drag(const std::vector<QPoint>& path, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  press(path.front(), button, modifiers);
  for (size_t i = 1; i < path.size(); ++i) move(path[i]);
  release(path.back(), button, modifiers);
}

void ToolTestCanvas::wheel(int delta) { wheel(QPoint(0, delta), QPoint()); }

void ToolTestCanvas::wheel(QPoint angleDelta, QPoint pixelDelta) {
  const QPoint at(canvas->width() / 2, canvas->height() / 2);
  QWheelEvent event(QPointF(at), QPointF(canvas->mapToGlobal(at)), pixelDelta, angleDelta, Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(canvas.get(), &event);
}

void ToolTestCanvas::placeAsRecorded(const std::vector<OVMesh*>& meshes) {
  for (OVMesh* mesh : meshes) mesh->setTransform(mesh->translation, mesh->scale, mesh->rotation, true);
}

OVMesh* ToolTestCanvas::addCylinder(int x, int y, int radius, int height) {
  paint();
  ov::Orvane* core = canvas->core;
  const int type = core->activeMesh->type;
  // Another primitive type is swapped for cylinder while the anchors are set, and restored once
  // the mesh is committed.
  if (type != PrimitiveCylinder) core->setPrimitiveType(PrimitiveCylinder);
  const int H = canvas->widgetHeight;
  // Anchors are in y-up pixels, hence H - y: with H 600 and (100, 200, 40, 200), the ends are (60,
  // 400) and (140, 400), the top (100, 600), and the second stroke is asked at y 388.
  core->anchors[1] = OpenMesh::Vec2d(x - radius, H - y);
  core->anchors[3] = OpenMesh::Vec2d(x + radius, H - y);
  core->anchors[0] = core->secondStrokePoint(x, H - y - radius * 3 / 10);
  core->anchors[2] = OpenMesh::Vec2d(x, H - y + height);
  // The first confirmation tries to place the mesh; an invisible active mesh means no placement,
  // so only a placed one reaches the committing call.
  core->confirmAnchor(false);
  if (!core->activeMesh->visible) return nullptr;
  core->confirmAnchor(true);
  if (type != PrimitiveCylinder) core->setPrimitiveType(type);
  canvas->rebuildDisplayStates();
  paint();
  return core->meshes.back();
}

int ToolTestCanvas::addCylinderRows(int count) {
  const int spacing = 95;
  // For an 800-wide canvas, (800 - 20) / 95 gives 8 columns, so the ninth cylinder starts a second
  // row at (60, 260).
  const int columns = (canvas->widgetWidth - 20) / spacing;
  int placed = 0;
  for (int k = 0; k < count; ++k) {
    const int x = 60 + (k % columns) * spacing;
    const int y = 130 + (k / columns) * 130;
    if (addCylinder(x, y, 20, 80)) ++placed;
  }
  return placed;
}

int ToolTestCanvas::topRowOf(OVMesh* mesh, int column) {
  paint();
  // The mesh alone is drawn in its identifier colour into a private framebuffer of the widget's
  // size, so nothing else covers the column.
  QOpenGLFramebufferObject target(canvas->widgetWidth, canvas->widgetHeight, QOpenGLFramebufferObject::Depth);
  target.bind();
  canvas->gl->glClearColor(0, 0, 0, 1);
  canvas->gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  drawMeshIdColors(mesh, idColour(mesh->id));
  const QImage image = target.toImage().convertToFormat(QImage::Format_RGB32);
  target.release();
  // QImage rows run top down, so the first row with non-zero red is the topmost covered one.
  for (int row = 0; row < image.height(); ++row)
    if (qRed(image.pixel(column, row)) != 0) return row;
  return -1;
}

QPoint ToolTestCanvas::onScreen(const OpenMesh::Vec3d& world) {
  paint();
  const OpenMesh::Vec3d p = canvas->core->viewport->project(world);
  // Projection gives y up from the bottom; a projected y of 0 becomes widget row H - 1.
  return {static_cast<int>(p[0]), canvas->widgetHeight - 1 - static_cast<int>(p[1])};
}

QImage ToolTestCanvas::grab() {
  canvas->makeCurrent();
  return canvas->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
}
