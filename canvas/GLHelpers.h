#pragma once

#include "GLMaterial.h"
#include "RenderSettings.h"

#include <OpenMesh/Core/Geometry/VectorT.hh>
#include <opencv2/core.hpp>

#include <vector>

class QOpenGLFunctions_2_0;

// GL routines shared by the canvas's painting, the mesh drawing and the tools. They act on the
// context that is current and on the matrices, viewport and pixel-store state loaded at the call,
// and keep no state of their own.
//
// Window coordinates are pixels with the origin at the lower-left corner and y pointing up; a
// window point with depth is (x, y, depth in [0, 1]). W and H are the canvas's widget width and
// height in pixels.

// The OpenGL 2.0 function table of the current context, through which these routines make their
// GL calls. The canvas sets it at every paint and resize.
extern QOpenGLFunctions_2_0* glFunctions;

// World point to window (x, y, depth) with the current modelview, projection and viewport; the
// zero vector when GLU refuses (a point on the eye plane, a singular matrix).
OpenMesh::Vec3d projectPoint(const OpenMesh::Vec3d& world);
// Window point with depth back to the world with the current matrices; the zero vector when GLU
// refuses.
OpenMesh::Vec3d unprojectPoint(const OpenMesh::Vec3d& window);

// 2D overlay mode: saves the enable, lighting and depth state, clears the depth buffer, turns
// lighting and depth test off and loads identity modelview and projection matrices (the matrix
// mode is left at projection). endOverlay2D restores all of it.
void beginOverlay2D();
void endOverlay2D();

// The 2D routines expect the identity matrices of beginOverlay2D. A point (x, y) in window pixels
// is truncated toward zero and lands on that window pixel.

// Closed outline through the points.
void drawPolygon2D(const std::vector<OpenMesh::Vec2d>& points, int W, int H, const GLColour& colour, float lineWidth);
void drawSegment2D(const OpenMesh::Vec2d& a, const OpenMesh::Vec2d& b, int W, int H, const GLColour& colour,
                   float lineWidth);
// Outline (73 points) of the ellipse centred on c with one semi-axis from c to p1 and the other,
// perpendicular to it, as long as p2 - c. Nothing is drawn when p1 is c.
void drawEllipse2D(const OpenMesh::Vec2d& c, const OpenMesh::Vec2d& p1, const OpenMesh::Vec2d& p2, int W, int H,
                   const GLColour& colour, float lineWidth);
// Rectangle filled in the colour at alpha 0.5 (blending restored afterwards), then its opaque
// outline.
void drawRect2D(int x0, int y0, int x1, int y1, const GLColour& colour, float lineWidth, int W, int H);
// Circle outline of line width 1 through 73 points at every 5 degrees, each truncated to pixels.
void drawCircle2D(int cx, int cy, int radius, const GLColour& colour, int W, int H);

// Text "#" followed by the id in an 18-point bitmap font at the world position, in the current
// colour. Needs glutInit to have run.
void drawLabel3D(const OpenMesh::Vec3d& position, int id);

// Ground grid at height y: lines along x at every zStep between zMin and zMax and lines along z at
// every xStep between xMin and xMax, except those through zero, which the three coloured axes
// (red x, green y, blue z, each from -2 to 2) replace. A step that is not positive draws no lines
// of its direction.
void drawGrid(float zMin, float zMax, float zStep, float xMin, float xMax, float xStep, float y, const GLColour& colour,
              float width);

// Material for front and back faces.
void applyMaterial(const GLMaterial& material);

// The scene's two fixed white lights (no ambient part) at world (0, 0, 7.5) and (0, 0, -7.5), lighting
// both sides of the faces, and lighting on. Call with the look-at matrix loaded, which places them.
void setupSceneLights();

// New mipmapped 2D texture of an 8-bit picture (BGR; grey and BGRA are converted), scaled to
// power-of-two sides, in replace mode; leaves the texture bound and blending on. Rows are read
// packed whatever the caller's unpack alignment. Returns the GL texture name, or -1 (no texture
// made) for an empty picture or one of another type.
int createPictureTexture(const cv::Mat& picture);
