#pragma once

// The canvas's per-mesh display state.
struct MeshDisplayState {
  bool selected = false;
  int highlight = -1;  // consType of the constraint row selected in the constraint window, or -1
  // The id of the mesh the state was made for: a mesh created at the address of a deleted one
  // must not inherit its selection.
  int meshId = 0;
};
