/*
 * Immediate-mode OpenGL 2.0 drawing for the canvas: projections through GLU with the live
 * matrices, 2D overlay shapes in window pixels, a ground grid with axes, lights, materials and the
 * picture texture. Every call goes through the global glFunctions, so it has to be set for the
 * current context before any routine runs. The 2D shapes belong between beginOverlay2D and
 * endOverlay2D, whose identity matrices let overlayVertex map pixels straight to normalised device
 * coordinates.
 */
#include "GLHelpers.h"

#include "Angles.h"
#include "PictureTextureUpload.h"

#include <GL/freeglut.h>
#include <GL/glu.h>
#include <QOpenGLFunctions_2_0>

#include <cmath>
#include <string>

// Null until the canvas sets it; every routine here dereferences it.
QOpenGLFunctions_2_0* glFunctions = nullptr;

namespace {

struct ViewMatrices {
  GLdouble modelview[16];
  GLdouble projection[16];
  GLint viewport[4];
};

// Read fresh at each call, so projectPoint and unprojectPoint follow whatever matrices are loaded
// at that moment.
ViewMatrices currentViewMatrices() {
  ViewMatrices m;
  glFunctions->glGetDoublev(GL_MODELVIEW_MATRIX, m.modelview);
  glFunctions->glGetDoublev(GL_PROJECTION_MATRIX, m.projection);
  glFunctions->glGetIntegerv(GL_VIEWPORT, m.viewport);
  return m;
}

// Under the identity matrices of the overlay, the truncated pixel position maps to that pixel's
// lower-left corner in normalised device coordinates.
void overlayVertex(double x, double y, int W, int H) {
  // Example: W 800, x 600.7 truncates to 600, giving (600 - 400) / 400 = 0.5; x 0 gives -1, the
  // left edge.
  glFunctions->glVertex2d((static_cast<int>(x) - W * 0.5) / (W * 0.5), (static_cast<int>(y) - H * 0.5) / (H * 0.5));
}

// The first line lies a whole number of steps below the middle of the range, so that one falls on
// the middle.
float firstGridLine(float min, float max, float step) {
  const float middle = (min + max) * 0.5f;
  // Example: range -5 to 5, step 2: middle 0, trunc(5 / 2) = 2, so the first line is -4, then -2,
  // 0, 2 and 4.
  return middle - std::trunc((middle - min) / step) * step;
}

// A tolerance rather than == 0, since a line reached by adding float steps can miss zero by
// rounding.
bool throughZero(float position) { return position > -0.01f && position < 0.01f; }

}  // namespace

OpenMesh::Vec3d projectPoint(const OpenMesh::Vec3d& world) {
  const ViewMatrices m = currentViewMatrices();
  OpenMesh::Vec3d window(0, 0, 0);
  if (gluProject(world[0], world[1], world[2], m.modelview, m.projection, m.viewport, &window[0], &window[1],
                 &window[2]) != GL_TRUE)
    return OpenMesh::Vec3d(0, 0, 0);
  return window;
}

OpenMesh::Vec3d unprojectPoint(const OpenMesh::Vec3d& window) {
  const ViewMatrices m = currentViewMatrices();
  OpenMesh::Vec3d world(0, 0, 0);
  if (gluUnProject(window[0], window[1], window[2], m.modelview, m.projection, m.viewport, &world[0], &world[1],
                   &world[2]) != GL_TRUE)
    return OpenMesh::Vec3d(0, 0, 0);
  return world;
}

void beginOverlay2D() {
  // The pushed bits cover everything this function switches off, so the pop in endOverlay2D
  // switches it back.
  glFunctions->glPushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT | GL_DEPTH_BUFFER_BIT);
  glFunctions->glClear(GL_DEPTH_BUFFER_BIT);
  glFunctions->glDisable(GL_LIGHTING);
  glFunctions->glDisable(GL_DEPTH_TEST);
  // Both matrix stacks are pushed before the identities are loaded; each begin needs exactly one
  // endOverlay2D, or the stacks stay one level deep.
  glFunctions->glMatrixMode(GL_MODELVIEW);
  glFunctions->glPushMatrix();
  glFunctions->glLoadIdentity();
  glFunctions->glMatrixMode(GL_PROJECTION);
  glFunctions->glPushMatrix();
  glFunctions->glLoadIdentity();
}

void endOverlay2D() {
  glFunctions->glMatrixMode(GL_MODELVIEW);
  glFunctions->glPopMatrix();
  glFunctions->glMatrixMode(GL_PROJECTION);
  glFunctions->glPopMatrix();
  glFunctions->glPopAttrib();
}

void drawPolygon2D(const std::vector<OpenMesh::Vec2d>& points, int W, int H, const GLColour& colour, float lineWidth) {
  glFunctions->glLineWidth(lineWidth);
  glFunctions->glColor3dv(colour.data());
  glFunctions->glBegin(GL_LINE_LOOP);
  for (const OpenMesh::Vec2d& p : points)
    overlayVertex(p[0], p[1], W, H);
  glFunctions->glEnd();
}

void drawSegment2D(const OpenMesh::Vec2d& a, const OpenMesh::Vec2d& b, int W, int H, const GLColour& colour,
                   float lineWidth) {
  glFunctions->glLineWidth(lineWidth);
  glFunctions->glColor3dv(colour.data());
  glFunctions->glBegin(GL_LINES);
  overlayVertex(a[0], a[1], W, H);
  overlayVertex(b[0], b[1], W, H);
  glFunctions->glEnd();
}

void drawEllipse2D(const OpenMesh::Vec2d& c, const OpenMesh::Vec2d& p1, const OpenMesh::Vec2d& p2, int W, int H,
                   const GLColour& colour, float lineWidth) {
  const OpenMesh::Vec2d e = p1 - c;
  const double a = e.norm();
  // With p1 on the centre the first axis has no direction (the angle below would be 0 / 0).
  if (a == 0)
    return;
  const double b = (p2 - c).norm();
  // atan gives the first axis's tilt within plus or minus 90 degrees; an axis pointing left gets
  // the same angle as its opposite, which traces the same ellipse.
  const double theta = std::atan(-e[1] / e[0]);
  const double cosTheta = std::cos(theta), sinTheta = std::sin(theta);
  std::vector<OpenMesh::Vec2d> points;
  points.reserve(73);
  for (int degrees = 0; degrees <= 360; degrees += 5) {
    const double sinT = std::sin(ov::radians(degrees)), cosT = std::cos(ov::radians(degrees));
    // At 0 degrees the point is c + (sin θ · b, cos θ · b), on the second axis; at 90 degrees it
    // is c + (cos θ · a, -sin θ · a), which is exactly p1 when p1 lies right of c.
    points.emplace_back(c[0] + cosTheta * sinT * a + sinTheta * cosT * b,
                        c[1] + cosTheta * cosT * b - sinTheta * sinT * a);
  }
  drawPolygon2D(points, W, H, colour, lineWidth);
}

void drawRect2D(int x0, int y0, int x1, int y1, const GLColour& colour, float lineWidth, int W, int H) {
  // Blending is turned on inside a saved colour-buffer state, so the half-transparent fill leaves
  // the caller's blend enable and function as they were.
  glFunctions->glPushAttrib(GL_COLOR_BUFFER_BIT);
  glFunctions->glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glFunctions->glColor4d(colour[0], colour[1], colour[2], 0.5);
  glFunctions->glBegin(GL_TRIANGLE_STRIP);
  overlayVertex(x0, y0, W, H);
  overlayVertex(x0, y1, W, H);
  overlayVertex(x1, y0, W, H);
  overlayVertex(x1, y1, W, H);
  glFunctions->glEnd();
  glFunctions->glPopAttrib();

  glFunctions->glLineWidth(lineWidth);
  glFunctions->glColor3dv(colour.data());
  glFunctions->glBegin(GL_LINE_LOOP);
  overlayVertex(x0, y0, W, H);
  overlayVertex(x0, y1, W, H);
  overlayVertex(x1, y1, W, H);
  overlayVertex(x1, y0, W, H);
  glFunctions->glEnd();
}

void drawCircle2D(int cx, int cy, int radius, const GLColour& colour, int W, int H) {
  glFunctions->glLineWidth(1);
  glFunctions->glColor3dv(colour.data());
  glFunctions->glBegin(GL_LINE_LOOP);
  for (int degrees = 0; degrees <= 360; degrees += 5) {
    const double a = ov::radians(degrees);
    overlayVertex(std::trunc(cx + radius * std::cos(a)), std::trunc(cy + radius * std::sin(a)), W, H);
  }
  glFunctions->glEnd();
}

void drawLabel3D(const OpenMesh::Vec3d& position, int id) {
  glFunctions->glRasterPos3dv(position.data());
  // The loop walks the characters of the built string: id 7 draws #7, and -3 draws #-3.
  for (char c : "#" + std::to_string(id))
    glutBitmapCharacter(GLUT_BITMAP_HELVETICA_18, c);
}

void drawGrid(float zMin, float zMax, float zStep, float xMin, float xMax, float xStep, float y, const GLColour& colour,
              float width) {
  glFunctions->glPushAttrib(GL_LIGHTING_BIT | GL_DEPTH_BUFFER_BIT | GL_LINE_BIT);
  glFunctions->glDisable(GL_LIGHTING);
  // GL_LEQUAL lets a line at exactly the depth already stored pass the test; the attribute pop
  // restores the caller's function.
  glFunctions->glDepthFunc(GL_LEQUAL);
  glFunctions->glLineWidth(width);
  glFunctions->glColor3dv(colour.data());
  glFunctions->glBegin(GL_LINES);
  if (zStep > 0) {
    // The 0.01 slack keeps a last line that float stepping lands just above the maximum.
    for (float z = firstGridLine(zMin, zMax, zStep); z < zMax + 0.01f; z += zStep) {
      if (throughZero(z))
        continue;
      glFunctions->glVertex3f(xMin, y, z);
      glFunctions->glVertex3f(xMax, y, z);
    }
  }
  if (xStep > 0) {
    for (float x = firstGridLine(xMin, xMax, xStep); x < xMax + 0.01f; x += xStep) {
      if (throughZero(x))
        continue;
      glFunctions->glVertex3f(x, y, zMin);
      glFunctions->glVertex3f(x, y, zMax);
    }
  }
  // The axes go into the same GL_LINES batch, each vertex pair one line in its own colour.
  glFunctions->glColor3d(1, 0, 0);
  glFunctions->glVertex3d(-2, 0, 0);
  glFunctions->glVertex3d(2, 0, 0);
  glFunctions->glColor3d(0, 1, 0);
  glFunctions->glVertex3d(0, -2, 0);
  glFunctions->glVertex3d(0, 2, 0);
  glFunctions->glColor3d(0, 0, 1);
  glFunctions->glVertex3d(0, 0, -2);
  glFunctions->glVertex3d(0, 0, 2);
  glFunctions->glEnd();
  glFunctions->glPopAttrib();
}

void setupSceneLights() {
  const GLfloat ambient[] = {0, 0, 0, 1};
  const GLfloat diffuse[] = {1, 1, 1, 1};
  const GLfloat specular[] = {1, 1, 1, 1};
  const GLfloat front[] = {0, 0, 7.5f, 1};
  const GLfloat back[] = {0, 0, -7.5f, 1};
  // Both lights get the same colours and differ only in position; w 1 makes them point lights,
  // placed through the modelview loaded now.
  for (GLenum light : {GL_LIGHT0, GL_LIGHT1}) {
    glFunctions->glLightfv(light, GL_AMBIENT, ambient);
    glFunctions->glLightfv(light, GL_DIFFUSE, diffuse);
    glFunctions->glLightfv(light, GL_SPECULAR, specular);
    glFunctions->glLightfv(light, GL_POSITION, light == GL_LIGHT0 ? front : back);
  }
  glFunctions->glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
  glFunctions->glEnable(GL_LIGHTING);
  glFunctions->glEnable(GL_LIGHT0);
  glFunctions->glEnable(GL_LIGHT1);
}

void applyMaterial(const GLMaterial& material) {
  glFunctions->glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, material.diffuse);
  glFunctions->glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, material.specular);
  glFunctions->glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, material.ambient);
  glFunctions->glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, material.shininess);
}

int createPictureTexture(const cv::Mat& picture) {
  GLint maxSide = 0;
  glFunctions->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
  PictureTextureUpload upload(glFunctions, pictureTextureLevels(picture, maxSide));
  // The upload goes band by band until uploadBand reports nothing left; here every band is sent
  // within this one call.
  while (upload.uploadBand()) {
  }
  const int name = upload.release();
  // A name of 0 or below means no texture was made, and nothing is bound.
  if (name > 0) usePictureTexture(glFunctions, name);
  return name;
}
