/*
 * Picks meshes by drawing the scene again with each mesh in a colour that encodes its id, then
 * decoding the pixels of a window region back into ids. pickMeshes clamps the rectangle to the
 * widget and reads the keyboard modifiers to decide whether to replace, toggle or choose an axis.
 * It then draws the identifier pass, either into a temporary framebuffer object read back as a
 * QImage or into the current framebuffer read with glReadPixels. Every decoded id goes through one
 * visitor, and toggles are applied only after all pixels are read.
 */
#include "MeshPicker.h"

#include "MeshRenderer.h"
#include "QGLWindow.h"
#include "orvane.h"

#include <QGuiApplication>
#include <QImage>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_2_0>
#include <QPoint>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <vector>

namespace {

// Half-open bounds: xmax and ymax are one past the last pixel read.
struct Region {
  int xmin, ymin, xmax, ymax;
  int width() const { return xmax - xmin; }
};

// Visits the identifier of every pixel of the region, row by row from the bottom, each row from
// the left.
using PixelVisitor = std::function<void(int id)>;

// The identifier pass: every scene mesh flat in its colour, over a cleared black background.
std::map<int, OVMesh*> drawIdentifierPass(QGLWindow* canvas, QOpenGLFunctions_2_0* gl, bool deselect) {
  std::map<int, OVMesh*> meshById;
  // A black clear makes every background pixel decode to id 0, which the visitor ignores.
  gl->glClearColor(0, 0, 0, 1);
  gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  gl->glEnable(GL_DEPTH_TEST);
  for (OVMesh* mesh : canvas->core->getMeshes()) {
    drawMeshIdColors(mesh, idColour(mesh->id));
    // Only ids of meshes drawn in this pass can be looked up, so a stray colour that matches no
    // scene mesh selects nothing.
    meshById[mesh->id] = mesh;
    // Deselection happens before any pixel is read, so the hits that follow can select meshes
    // again.
    if (deselect) canvas->displayState(mesh).selected = false;
  }
  gl->glFlush();
  // The readback must not start before the drawing has finished.
  gl->glFinish();
  return meshById;
}

void visitFramebufferRows(QOpenGLFunctions_2_0* gl, const Region& region, const PixelVisitor& visit) {
  // Holds one row of RGB bytes, three per pixel, and is reused for every row.
  std::vector<unsigned char> row(3 * region.width());
  for (int y = region.ymin; y < region.ymax; ++y) {
    gl->glReadPixels(region.xmin, y, region.width(), 1, GL_RGB, GL_UNSIGNED_BYTE, row.data());
    for (int x = 0; x < region.width(); ++x) visit(idOfColour(row[3 * x], row[3 * x + 1], row[3 * x + 2]));
  }
}

// The image of a framebuffer object has its top row first: window row y is image row H - 1 - y.
void visitImageRows(const QImage& image, const Region& region, const PixelVisitor& visit) {
  // RGB32 makes each scanline an array of QRgb that qRed, qGreen and qBlue can read.
  const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
  for (int y = region.ymin; y < region.ymax; ++y) {
    // With an image of height 600, window row 0 is image row 599.
    const int row = pixels.height() - 1 - y;
    if (row < 0 || row >= pixels.height()) continue;
    const QRgb* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(row));
    for (int x = region.xmin; x < region.xmax && x < pixels.width(); ++x)
      visit(idOfColour(qRed(line[x]), qGreen(line[x]), qBlue(line[x])));
  }
}

// Whether the framebuffer bound for drawing blends several samples per pixel.
bool isMultisampled(QOpenGLFunctions_2_0* gl) {
  GLint samples = 0;
  gl->glGetIntegerv(GL_SAMPLES, &samples);
  return samples > 0;
}

// Only a straight box or cylinder has an axis to turn about.
void chooseAsAxis(OVMesh* mesh, MeshAxis& axis) {
  // A bent mesh, a sphere, or a mesh without ring centres leaves the axis as it was.
  if (!mesh->bendPath.empty() || mesh->type == PrimitiveSphere || mesh->ringCentres.empty()) return;
  axis = {mesh, mesh->id, OpenMesh::Vec3f(mesh->ringCentres[0]), OpenMesh::Vec3f(mesh->axisDir)};
}

}  // namespace

// Only the low three bytes of the id are kept. For example, id 300 gives (44, 1, 0), and
// idOfColour turns that back into 44 + 256 = 300.
std::array<unsigned char, 3> idColour(int id) {
  return {static_cast<unsigned char>(id & 0xFF), static_cast<unsigned char>((id >> 8) & 0xFF),
          static_cast<unsigned char>((id >> 16) & 0xFF)};
}

int idOfColour(unsigned char red, unsigned char green, unsigned char blue) { return red + 256 * green + 65536 * blue; }

bool isEmpty(const PickRectangle& r) { return r.x0 == r.x1 || r.y0 == r.y1; }

PickRectangle pixelUnder(const QPoint& widgetPosition, int H) {
  // For example, with H = 600 a click at widget y 10 gives window row 589, so the rectangle runs
  // from (x, 589) to (x + 1, 590).
  const int y = H - 1 - widgetPosition.y();
  return {widgetPosition.x(), y, widgetPosition.x() + 1, y + 1};
}

bool isSceneMesh(const ov::Orvane* core, const OVMesh* mesh, int id) {
  const std::vector<OVMesh*>& meshes = core->meshes;
  // The && stops before mesh->id is read when the address is not in the scene.
  return std::find(meshes.begin(), meshes.end(), mesh) != meshes.end() && mesh->id == id;
}

MeshAxis pickMeshes(QGLWindow* canvas, QOpenGLFunctions_2_0* gl, const PickRectangle& rectangle, const PickRules& rules,
                    PickTarget target) {
  // Returned unchanged, with a null mesh, unless an Alt hit chooses an axis.
  MeshAxis axis;
  const PickRectangle& r = rectangle;
  if (!gl || isEmpty(r)) return axis;
  // Corners are ordered and clamped to the widget. For example, x0 = 900 and x1 = -20 on a widget
  // 800 wide give xmin 0 and xmax 800.
  const Region region{std::clamp(std::min(r.x0, r.x1), 0, canvas->widgetWidth),
                      std::clamp(std::min(r.y0, r.y1), 0, canvas->widgetHeight),
                      std::clamp(std::max(r.x0, r.x1), 0, canvas->widgetWidth),
                      std::clamp(std::max(r.y0, r.y1), 0, canvas->widgetHeight)};

  const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
  // The comparisons test equality, so Shift+Ctrl is neither a toggle nor an axis pick: it
  // deselects everything and selects the hits.
  const bool toggle = modifiers == Qt::ShiftModifier;
  const bool chooseAxis = rules.altChoosesAxis && modifiers == Qt::AltModifier;
  const bool deselect = !toggle && !chooseAxis;

  std::map<int, OVMesh*> meshById;
  std::set<OVMesh*> toggled;
  // meshById is captured by reference and filled by the pass before any pixel is visited. The set
  // collects toggled meshes, so a mesh is inverted once however many of its pixels are hit; under
  // chooseAxis each suitable hit overwrites the last one.
  const PixelVisitor hit = [&](int id) {
    const auto found = meshById.find(id);
    if (id == 0 || found == meshById.end()) return;
    OVMesh* mesh = found->second;
    if (toggle)
      toggled.insert(mesh);
    else if (chooseAxis)
      chooseAsAxis(mesh, axis);
    else
      canvas->displayState(mesh).selected = true;
  };

  if (target == PickTarget::FramebufferObject || canvas->antiAliasAtStart || isMultisampled(gl)) {
    // The object lives only for this block. Its depth attachment lets the pass depth-test, so the
    // nearest mesh owns each pixel.
    QOpenGLFramebufferObject target(canvas->widgetWidth, canvas->widgetHeight, QOpenGLFramebufferObject::Depth,
                                    GL_TEXTURE_2D);
    const bool bound = target.bind();
    if (!bound) std::cerr << "Cannot Bind FBO" << std::endl;
    meshById = drawIdentifierPass(canvas, gl, deselect);
    // After a failed bind the pass went to the canvas's own surface: nothing is read back.
    if (bound) {
      visitImageRows(target.toImage(), region, hit);
      target.release();
    }
  } else {
    meshById = drawIdentifierPass(canvas, gl, deselect);
    visitFramebufferRows(gl, region, hit);
  }

  // Applied after the readback so each toggled mesh flips exactly once.
  for (OVMesh* mesh : toggled) canvas->displayState(mesh).selected = !canvas->displayState(mesh).selected;
  canvas->updateStatusText();
  return axis;
}
