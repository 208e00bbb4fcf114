#pragma once

#include "RenderSettings.h"

#include <array>

class OVMesh;

// Drawing of one mesh in the current GL context with the fixed-function pipeline. The routines
// call GL through glFunctions and expect the canvas's projection, look-at and lights to be loaded.
// Each returns at once for a null mesh, a mesh without vertices or a mesh that is not visible.

// Colours of the constraint kinds, indexed by consType (0 Parallelism .. 5 Coplanar Axes).
const std::array<GLColour, 6>& constraintColours();

// Faces (with the selected or unselected material, or the mesh's texture when it has one and
// halfedge texture coordinates) when settings.drawFaces is set, then the hidden-line outline of
// rings and sides when settings.drawEdges or selected is set.
void drawMesh(const RenderSettings& settings, OVMesh* mesh, bool selected);

// Box and cylinder only: the axis line in the colour of constraint kind highlight (nothing for
// -1) and the label "#id" at the axis middle in white, both over everything.
void drawMeshAxis(OVMesh* mesh, int highlight);

// Every face filled flat and unlit in the colour (red, green, blue bytes), for picking. Leaves
// blending on.
void drawMeshIdColors(OVMesh* mesh, const std::array<unsigned char, 3>& colour);
