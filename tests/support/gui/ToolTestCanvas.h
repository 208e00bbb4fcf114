#pragma once

#include "ModalAnswerer.h"

#include <OpenMesh/Core/Geometry/VectorT.hh>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

class OVMesh;
class QGLWindow;
class QWindow;
class SweepTool;

// A shown canvas in modeling mode with a picture loaded, for driving the interaction tools with
// real input under Xvfb. The picture (drawn centred) is dark with light vertical bands, so that
// swept meshes find edges to snap to. antiAlias is the start-up setting the canvas is made with.
// GLUT is initialised, as the program's start-up does, for the labels the canvas draws.
class ToolTestCanvas {
public:
  explicit ToolTestCanvas(QSize size = QSize(800, 600), bool antiAlias = false, QSize picture = QSize(640, 480));
  ~ToolTestCanvas();

  // Opens the picture file through the canvas, shows it in the normal view and gives the canvas
  // its size back (a picture load fits the widget to the picture); false when either failed.
  bool showPicture(const std::string& path);

  // Paints now and composes the window: afterwards the canvas's context is current with the
  // matrices of the paint loaded, as in the canvas's input handlers.
  void paint();
  QWindow* window() const;
  SweepTool* sweepTool() const;
  int height() const;

  // Sweeps a straight cylinder through the core and commits it: its bottom profile is a diameter
  // from (x - radius, y) to (x + radius, y) (widget pixels, y down) seen slightly from above, its
  // axis rises by height pixels. Returns the committed mesh, or null when no placement was found.
  OVMesh* addCylinder(int x, int y, int radius = 40, int height = 200);
  // Puts each mesh exactly where its recorded transform places it: the snapping of its sweep moved
  // the template rings away from there.
  static void placeAsRecorded(const std::vector<OVMesh*>& meshes);

  // Mouse input through the canvas's window at widget positions (y down), as a user gives it: a
  // press moves the pointer there first; every call but the press paints afterwards, so that the
  // next event meets the matrices of the view it changed.
  void press(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = {});
  void move(QPoint to);
  void release(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = {});
  void click(QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {});
  // A press at the path's first point, moves to the others, the release at the last one.
  void drag(const std::vector<QPoint>& path, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = {});

  // One wheel event of the vertical delta (120 a notch) at the canvas's centre.
  void wheel(int delta);
  // One wheel event with these angle (eighths of a degree) and pixel deltas at the canvas's centre.
  void wheel(QPoint angleDelta, QPoint pixelDelta);

  // Adds count cylinders side by side in rows over the canvas; returns how many were placed.
  int addCylinderRows(int count);

  QSize canvasSize;  // the size the canvas is given back after a picture load
  // The topmost Qt row that the mesh covers in a widget column, from an identifier drawing of the
  // mesh alone with the matrices of a paint; -1 when it covers none of the column.
  int topRowOf(OVMesh* mesh, int column);
  // The widget position (y down) of the pixel a world point is drawn at, with the matrices of a paint.
  QPoint onScreen(const OpenMesh::Vec3d& world);
  // The frame the canvas paints now, top row first.
  QImage grab();

  ModalAnswerer answerer;  // the software renderer of Xvfb is reported in a box
  QTemporaryDir directory;
  std::unique_ptr<QGLWindow> canvas;
};
