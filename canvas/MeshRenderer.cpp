/*
 * Draws meshes with the fixed-function pipeline through glFunctions. drawMesh lays down lit or
 * textured faces, then an outline whose hidden lines are removed by a depth-only pass of the front
 * faces. drawMeshAxis draws a box's or cylinder's axis in a constraint colour together with its id
 * label, and drawMeshIdColors draws the flat identifier colours used for picking. Every face
 * drawing goes through drawTriangles, and each routine pushes and pops the attribute groups it
 * changes.
 */
#include "MeshRenderer.h"

#include "GLHelpers.h"
#include "OVMesh.h"

#include <QOpenGLFunctions_2_0>

#include <vector>

namespace {

// The sphere template's poles; their midpoint is the sphere's centre however it is placed.
constexpr int northPole = 0;
constexpr int southPole = 481;

// Every public draw function returns early for a null, empty or invisible mesh.
bool drawable(const OVMesh* mesh) { return mesh && mesh->n_vertices() > 0 && mesh->visible; }

void vertexAt(const OVMesh* mesh, int index) {
  glFunctions->glVertex3fv(mesh->point(OpenMesh::VertexHandle(index)).data());
}

// positions sends vertices only, for the depth and identifier passes; shaded adds normals;
// textured adds normals and per-halfedge texture coordinates.
enum class FaceAttributes { positions, shaded, textured };

// One GL_TRIANGLES batch of all undeleted faces, each triangle's vertices along its halfedge ring.
void drawTriangles(const OVMesh* mesh, FaceAttributes attributes, bool smooth) {
  glFunctions->glBegin(GL_TRIANGLES);
  for (OpenMesh::FaceHandle face : mesh->faces()) {
    // Flat shading sends one face normal before the face's corners; smooth shading sends a vertex
    // normal per corner instead.
    if (attributes != FaceAttributes::positions && !smooth)
      glFunctions->glNormal3fv(mesh->normal(face).data());
    for (OpenMesh::HalfedgeHandle halfedge : mesh->fh_range(face)) {
      const OpenMesh::VertexHandle vertex = mesh->to_vertex_handle(halfedge);
      if (attributes != FaceAttributes::positions && smooth)
        glFunctions->glNormal3fv(mesh->normal(vertex).data());
      if (attributes == FaceAttributes::textured)
        glFunctions->glTexCoord2fv(mesh->texcoord2D(halfedge).data());
      glFunctions->glVertex3fv(mesh->point(vertex).data());
    }
  }
  glFunctions->glEnd();
}

void drawFaces(const RenderSettings& settings, const OVMesh* mesh, bool selected) {
  // A mesh without halfedge texture coordinates or with textureId -1 is lit by the selected or
  // unselected material.
  if (!mesh->has_halfedge_texcoords2D() || mesh->textureId == -1) {
    applyMaterial(selected ? settings.materialSelected : settings.materialUnselected);
    glFunctions->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    drawTriangles(mesh, FaceAttributes::shaded, settings.smoothShading);
    return;
  }
  glFunctions->glPushAttrib(GL_LIGHTING_BIT | GL_DEPTH_BUFFER_BIT | GL_LINE_BIT);
  glFunctions->glEnable(GL_TEXTURE_2D);
  glFunctions->glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(mesh->textureId));
  glFunctions->glColor4f(0, 0, 0, 0);
  drawTriangles(mesh, FaceAttributes::textured, settings.smoothShading);
  // Texturing is turned off again so later drawing is untextured.
  glFunctions->glDisable(GL_TEXTURE_2D);
  glFunctions->glPopAttrib();
}

void drawRings(const OVMesh* mesh) {
  glFunctions->glBegin(GL_LINE_LOOP);
  // The first vertex of every non-empty column forms one closed ring, and the last vertex forms
  // the other.
  for (const std::vector<int>& column : mesh->columns)
    if (!column.empty())
      vertexAt(mesh, column.front());
  glFunctions->glEnd();
  glFunctions->glBegin(GL_LINE_LOOP);
  for (const std::vector<int>& column : mesh->columns)
    if (!column.empty())
      vertexAt(mesh, column.back());
  glFunctions->glEnd();
}

// Segments between consecutive vertices of the list.
void drawPolyline(const OVMesh* mesh, const std::vector<int>& vertices) {
  glFunctions->glBegin(GL_LINES);
  // Starting at 1 pairs each vertex with the one before it: four vertices give three segments, and
  // fewer than two give none.
  for (size_t i = 1; i < vertices.size(); ++i) {
    vertexAt(mesh, vertices[i - 1]);
    vertexAt(mesh, vertices[i]);
  }
  glFunctions->glEnd();
}

// The wireframe flattened onto the window depth of the sphere's centre: the depth of the front
// faces hides all of it but the silhouette circle.
void drawSphereOutline(const OVMesh* mesh) {
  // A mesh too small to contain the south pole index draws no outline.
  if (mesh->n_vertices() <= static_cast<size_t>(southPole))
    return;
  const OpenMesh::Vec3d centre =
      (vertexPosition(*mesh, northPole) + vertexPosition(*mesh, southPole)) * 0.5;
  const double centreDepth = projectPoint(centre)[2];
  std::vector<OpenMesh::Vec3d> flattened(mesh->n_vertices(), OpenMesh::Vec3d(0, 0, 0));
  for (OpenMesh::VertexHandle vertex : mesh->vertices()) {
    OpenMesh::Vec3d window = projectPoint(vertexPosition(*mesh, vertex.idx()));
    // Only the depth is replaced; x and y stay where the vertex projects, so the unprojected point
    // covers the same pixel.
    window[2] = centreDepth;
    flattened[vertex.idx()] = unprojectPoint(window);
  }
  glFunctions->glBegin(GL_LINES);
  // Every halfedge is visited, so each edge is sent twice, once per direction.
  for (OpenMesh::HalfedgeHandle halfedge : mesh->halfedges()) {
    glFunctions->glVertex3dv(flattened[mesh->from_vertex_handle(halfedge).idx()].data());
    glFunctions->glVertex3dv(flattened[mesh->to_vertex_handle(halfedge).idx()].data());
  }
  glFunctions->glEnd();
}

void drawSides(const OVMesh* mesh) {
  // Boxes draw their columns and cylinders their silhouette lines; any other type gets only the
  // rings.
  switch (mesh->type) {
  case PrimitiveBox:
    for (const std::vector<int>& column : mesh->columns)
      drawPolyline(mesh, column);
    break;
  case PrimitiveCylinder:
    for (const std::vector<int>& side : mesh->silhouette)
      drawPolyline(mesh, side);
    break;
  case PrimitiveSphere:
    drawSphereOutline(mesh);
    break;
  default:
    break;
  }
}

// Lines behind the mesh's own front surface fail the depth test against a depth-only pass of its
// front faces.
void drawOutline(const RenderSettings& settings, const OVMesh* mesh, bool selected) {
  glFunctions->glPushAttrib(GL_POLYGON_BIT);
  glFunctions->glEnable(GL_CULL_FACE);
  glFunctions->glCullFace(GL_BACK);
  glFunctions->glPolygonMode(GL_FRONT, GL_FILL);
  // With colour writes masked, this pass fills only the depth buffer with the mesh's front faces.
  glFunctions->glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  drawTriangles(mesh, FaceAttributes::positions, false);
  // The colour mask is not part of GL_POLYGON_BIT, so it is restored by hand.
  glFunctions->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

  glFunctions->glPushAttrib(GL_LIGHTING_BIT | GL_DEPTH_BUFFER_BIT | GL_LINE_BIT);
  glFunctions->glDisable(GL_LIGHTING);
  // LEQUAL lets lines lying exactly on the front surface pass the depth test.
  glFunctions->glDepthFunc(GL_LEQUAL);
  glFunctions->glLineWidth(7);
  glFunctions->glColor3dv((selected ? settings.ringColourSelected : settings.ringColour).data());
  drawRings(mesh);
  glFunctions->glColor3dv((selected ? settings.sideColourSelected : settings.sideColour).data());
  drawSides(mesh);
  glFunctions->glPopAttrib();
  glFunctions->glPopAttrib();
}

}  // namespace

const std::array<GLColour, 6>& constraintColours() {
  // Indexed by a constraint row's consType, as drawMeshAxis does with highlight.
  static const std::array<GLColour, 6> colours{{
      {1, 1, 0},    // Parallelism
      {0, 1, 1},    // Orthogonality
      {1, 0, 1},    // Colinear Axis Endpoints
      {0.5, 0, 1},  // Overlapping Axis Endpoints
      {1, 0.5, 0},  // Coplanar Axis Endpoints
      {0, 1, 0},    // Coplanar Axes
  }};
  return colours;
}

void drawMesh(const RenderSettings& settings, OVMesh* mesh, bool selected) {
  if (!drawable(mesh))
    return;
  glFunctions->glShadeModel(settings.smoothShading ? GL_SMOOTH : GL_FLAT);
  if (settings.drawFaces)
    drawFaces(settings, mesh, selected);
  // A selected mesh always gets its outline, even with edge drawing off.
  if (settings.drawEdges || selected)
    drawOutline(settings, mesh, selected);
}

void drawMeshAxis(OVMesh* mesh, int highlight) {
  if (!drawable(mesh) || (mesh->type != PrimitiveBox && mesh->type != PrimitiveCylinder) || mesh->ringCentres.empty())
    return;
  const OpenMesh::Vec3d start = mesh->ringCentres.front();
  const OpenMesh::Vec3d end = start + mesh->axisDir * mesh->axisLength;
  glFunctions->glPushAttrib(GL_LIGHTING_BIT | GL_DEPTH_BUFFER_BIT | GL_LINE_BIT);
  glFunctions->glDisable(GL_LIGHTING);
  // Depth testing is off so the axis and the label show over every mesh.
  glFunctions->glDisable(GL_DEPTH_TEST);
  // A highlight outside 0..5, such as -1, draws no line, but the label is still drawn.
  if (highlight >= 0 && highlight < static_cast<int>(constraintColours().size())) {
    glFunctions->glLineWidth(7);
    glFunctions->glColor3dv(constraintColours()[highlight].data());
    glFunctions->glBegin(GL_LINES);
    glFunctions->glVertex3dv(start.data());
    glFunctions->glVertex3dv(end.data());
    glFunctions->glEnd();
  }
  glFunctions->glColor3d(1, 1, 1);
  drawLabel3D((start + end) * 0.5, mesh->id);
  glFunctions->glPopAttrib();
}

void drawMeshIdColors(OVMesh* mesh, const std::array<unsigned char, 3>& colour) {
  if (!drawable(mesh))
    return;
  glFunctions->glShadeModel(GL_FLAT);
  glFunctions->glEnable(GL_BLEND);
  glFunctions->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glFunctions->glPushAttrib(GL_LIGHTING_BIT);
  // With lighting off and flat shading, every covered pixel takes exactly the id colour.
  // glColor3ubv sets alpha to 1, so the blend leaves that colour unmixed.
  glFunctions->glDisable(GL_LIGHTING);
  glFunctions->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glFunctions->glColor3ubv(colour.data());
  drawTriangles(mesh, FaceAttributes::positions, false);
  glFunctions->glPopAttrib();
}
