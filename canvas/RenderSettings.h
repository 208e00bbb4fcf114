#pragma once

#include "GLMaterial.h"

#include <array>

using GLColour = std::array<double, 3>;  // red, green, blue in [0, 1]

// The canvas's mesh drawing switches, outline colours and materials.
struct RenderSettings {
  RenderSettings();

  bool drawFaces = false;  // faces with their material or texture
  bool drawEdges = true;   // hidden-line outline of every mesh (selected meshes always get it)
  bool smoothShading = false;
  GLColour ringColourSelected{13 / 255.0, 13 / 255.0, 255 / 255.0};
  GLColour ringColour{67 / 255.0, 113 / 255.0, 178 / 255.0};
  GLColour sideColourSelected{242 / 255.0, 56 / 255.0, 23 / 255.0};
  GLColour sideColour{189 / 255.0, 109 / 255.0, 30 / 255.0};
  GLMaterial materialSelected;    // preset 0
  GLMaterial materialUnselected;  // preset 4
};
