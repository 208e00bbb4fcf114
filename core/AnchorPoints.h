#pragma once

#include <OpenMesh/Core/Geometry/VectorT.hh>

#include <array>

// The four profile points A0..A3 of a sweep, in window pixels with y counted from the
// bottom of the canvas (a Qt event position (x, y) becomes (x, H - y)).
using AnchorPoints = std::array<OpenMesh::Vec2d, 4>;
