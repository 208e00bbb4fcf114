#pragma once

#include <OpenMesh/Core/Geometry/VectorT.hh>

#include <array>

class OVMesh;
class QGLWindow;
class QOpenGLFunctions_2_0;
class QPoint;

namespace ov {
class Orvane;
}

// Picking by identifier colours: the scene's meshes are drawn once more, each flat in a colour
// that encodes its id, and the pixels of a window region are read back.
//
// A mesh with id n is drawn in red = n & 0xFF, green = (n >> 8) & 0xFF, blue = (n >> 16) & 0xFF;
// (0, 0, 0) is the cleared background and names no mesh.
std::array<unsigned char, 3> idColour(int id);
int idOfColour(unsigned char red, unsigned char green, unsigned char blue);

// The straight axis of a mesh, chosen as the rotation axis of the manipulate tool by an Alt pick.
struct MeshAxis {
  OVMesh* mesh = nullptr;              // not owned; null when no axis is chosen
  int meshId = 0;                      // tells the mesh from a later one that the allocator put at the same address
  OpenMesh::Vec3f point{0, 0, 0};      // the mesh's first ring centre
  OpenMesh::Vec3f direction{0, 0, 0};  // the mesh's unit axis direction
};

// How the picks of the tools differ. With altChoosesAxis (the manipulate tool) exactly Alt, like
// exactly Shift, keeps the selection, and an Alt hit on a straight box or cylinder chooses its axis
// instead of selecting it. Otherwise Alt is an ordinary modifier: the selection is replaced.
struct PickRules {
  bool altChoosesAxis = false;
};

// Where the identifier pass is drawn. Automatic: a framebuffer object of the widget's size when
// the canvas renders with anti-aliasing or its surface is multisampled (a multisampled surface
// blends the colours at mesh borders and cannot be read back directly), else the canvas's current
// framebuffer, which the next paint redraws.
enum class PickTarget { Automatic, FramebufferObject };

// A rectangle in window pixels, y counted from the bottom, by two corners in any order.
struct PickRectangle {
  int x0, y0, x1, y1;
};

// Whether the rectangle has zero width or zero height: picking it changes nothing at all.
bool isEmpty(const PickRectangle& rectangle);

// The pick region of a click: the one window pixel under a widget position (y down) on a canvas of
// height H. Qt row y is window row H - 1 - y, so the rectangle is (x, H - 1 - y) to (x + 1, H - y).
PickRectangle pixelUnder(const QPoint& widgetPosition, int H);

// Picks the scene meshes seen in the rectangle; the pixels read are xmin <= x < xmax and
// ymin <= y < ymax. A rectangle of zero width or height changes nothing at all. Otherwise, unless
// the keyboard modifiers are exactly Shift (or exactly Alt under altChoosesAxis), every scene mesh
// is deselected; each hit mesh is then selected, or with Shift has its selection inverted once
// however many of its pixels are hit. Parts of the rectangle outside the widget read as
// background. The status line is updated.
//
// The canvas's context must be current with the matrices of its last paint loaded; gl is its
// function table (nothing happens without one).
//
// Returns the axis chosen by an Alt pick (the last suitable hit in row-then-column order); its mesh
// is null when none was chosen.
MeshAxis pickMeshes(QGLWindow* canvas, QOpenGLFunctions_2_0* gl, const PickRectangle& rectangle, const PickRules& rules,
                    PickTarget target = PickTarget::Automatic);

// Whether the mesh, remembered with its id, is still a mesh of the core's scene: a deleted mesh's
// address may be reused by a later one, which the id tells apart. The mesh is dereferenced only
// when the address is found in the scene.
bool isSceneMesh(const ov::Orvane* core, const OVMesh* mesh, int id);
