#pragma once

#include "AbstractTool.h"
#include "RubberBand.h"

#include <QVector3D>

#include <array>

// The viewing-mode tool: selects meshes with the same rubber band as the manipulate tool, and
// moves the canvas's camera: a right drag orbits the eye about the camera centre, a middle drag
// pans, the wheel moves the eye along its line to the centre.
//
// A drag is measured from its press in the camera of the press: the matrices, eye, centre and up
// point of the press are kept until the next press, although the drag moves the camera.
class AdjustTool : public AbstractTool {
public:
  explicit AdjustTool(QGLWindow* canvas);

  void mouseEvent(QMouseEvent* event, int phase) override;
  // n = delta / 120 whole notches (toward zero): the eye's distance from the centre is multiplied
  // by 1.2 for each notch forward and divided by 1.2 for each notch back. Nothing while panning.
  void wheelEvent(QWheelEvent* event) override;
  void drawOverlay() override;

  void pickMeshesInRect();

  // The world point under a widget point (y down) at the window depth of savedCentre plus
  // depthOffset (window depth units; negative is toward the viewer), through the matrices saved at
  // the press and the current viewport.
  QVector3D unprojectAtCentreDepth(const QPoint& point, double depthOffset) const;

  QVector3D savedEye, savedCentre;
  QVector3D savedUpPoint;  // eye + up at the press of an orbit
  QVector3D grabPoint;     // the world point under the press of the current orbit or pan
  bool panning = false;    // a middle drag is in progress
  bool orbiting = false;   // a right drag is in progress
  RubberBand rubberBand;
  // The projection and modelview matrices at the press of the current orbit or pan, in OpenGL's
  // column order.
  std::array<double, 16> savedProjection{};
  std::array<double, 16> savedModelview{};

private:
  // Keeps the matrices, eye and centre of the camera at a press.
  void saveCamera();
  void orbitTo(const QPoint& point);
  void panTo(const QPoint& point);
};
