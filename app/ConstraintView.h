#pragma once

#include <vector>

class OVMesh;
class QWidget;
namespace ov {
class Orvane;
}

// What the constraint window needs of the view whose meshes it relates: the modeling core, the
// selection, the colouring of mesh axes, and the widget that shows them. The canvas implements it,
// so that the window reaches the canvas through these calls alone.
class ConstraintView {
public:
  virtual ~ConstraintView() = default;

  // The core whose constraint list the window shows and changes.
  virtual ov::Orvane* constraintCore() = 0;
  // The selected meshes, in the core's mesh order.
  virtual std::vector<OVMesh*> selectedMeshes() = 0;
  // Draws mesh's axis in the colour of a constraint type from the next repaint on; -1 for none.
  virtual void setAxisHighlight(OVMesh* mesh, int type) = 0;
  // The widget that shows the scene: repainted after a change of highlights, and the window is
  // placed beside it.
  virtual QWidget* viewWidget() = 0;
};
