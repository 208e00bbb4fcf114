#pragma once

// The canvas's per-mesh display state.
struct MeshDisplayState {
  bool selected = false;
  int highlight = -1;  // consType of the constraint row selected in the constraint window, or -1
};
