#pragma once

#include "AbstractTool.h"
#include "MeshPicker.h"
#include "RubberBand.h"
#include "SelectionTransform.h"

// The manipulating-mode tool: selects meshes with a rubber band or a click, moves the selection
// with a middle drag, turns it with a right drag and scales it with the wheel. An Alt pick on a
// straight box or cylinder chooses that mesh's axis: until the next pick, turns go about the axis
// line and scaling about the axis's first point, and the axis is drawn as a green line.
class ManipulateTool : public AbstractTool {
public:
  explicit ManipulateTool(QGLWindow* canvas);

  void mouseEvent(QMouseEvent* event, int phase) override;
  // In the select stage: scales the selection by 1.05 for a forward turn, by 0.95 for a backward
  // one; a wheel event that turned nothing scales nothing.
  void wheelEvent(QWheelEvent* event) override;
  void drawOverlay() override;

  // Picks the meshes of the rubber band's rectangle; a pick that reads any pixel replaces the axis
  // (an Alt pick on a suitable mesh chooses a new one, every other pick clears it).
  void pickMeshesInRect();

  // Ends a move or turn in progress without committing it (before a change of mode): the meshes get
  // back their vertices.
  void abandon();

  // The chosen axis with its point and direction read from its mesh now, or null when none is
  // chosen or its mesh has left the scene (the axis is then dropped).
  const MeshAxis* chosenAxis();

  enum Stage : int { Select = 0, MovingSelection = 1, RotatingSelection = 2 };
  int stage = Select;
  SelectionTransform selectionTransform;
  RubberBand rubberBand;
  MeshAxis axis;
  MeshAxis dragAxis;  // the axis of the current turn, taken at its press

private:
  void onSelectMouse(QMouseEvent* event, int phase);
  // Starts a move or turn of the selection at the widget point; false when nothing is selected.
  bool gatherSelection(const QPoint& point);
  void drawAxis();
};
