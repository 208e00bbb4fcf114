#pragma once

#include "AnchorPoints.h"
#include "Matrix33.h"
#include "PrimitiveType.h"

#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#include <opencv2/core.hpp>

#include <array>
#include <vector>

namespace ov {
class ViewportInterface;
}

using OVMeshBase = OpenMesh::TriMesh_ArrayKernelT<>;

// The mesh of one swept primitive: a copy of a built-in template (box, cylinder or sphere)
// plus the structure the sweep works on.
//
// Ring model (box and cylinder): column j holds one vertex index per ring, in ring order;
// ring r is entry r of every column. Ring 0 is the template's bottom ring and the template's
// top ring is always the last entry of every column. Rings 0 .. straightRings - 1 are the
// straight rings; bend rings follow them, the last bend ring being the top ring once a bend
// has been built. Spheres have no columns or rings.
class OVMesh : public OVMeshBase {
public:
  struct TemplateRecord {
    int index;
    OpenMesh::Vec3d position;
  };

  explicit OVMesh(int type);
  // Copies everything but three fields: the copy takes the next id, has no GL texture
  // (textureId -1) and a zero bend normal.
  OVMesh(const OVMesh& other);
  OVMesh& operator=(const OVMesh&) = delete;
  ~OVMesh() override = default;

  // Reads the template of the mesh's type and derives the template records, centroid,
  // bounding box, columns and side faces.
  void loadPrimitive();

  // Current position of the template vertex that stands for anchor point i (0..3).
  OpenMesh::Vec3d anchorVertex(int i) const;

  void updateBoundingBox();

  // Midpoint of the first and the last straight ring centres, from the vertices; a sphere's
  // centre for a sphere.
  OpenMesh::Vec3d axisCentre() const;

  // For every ring, the vertices of the two sides of its projected outline.
  void computeSilhouette(ov::ViewportInterface* viewport);

  // 8-bit mask (height rows, width columns, row 0 = top row of the picture) of the mesh's
  // projection into the picture: 255 inside, 0 outside.
  cv::Mat renderMask(int width, int height, ov::ViewportInterface* viewport) const;

  // Places the template: every template vertex moves to R S (p - c) + c + t, c = centroid.
  void setTransform(const OpenMesh::Vec3d& translation, const OpenMesh::Vec3d& scale, const Matrix33& rotation,
                    bool updateNormals);

  // Ring operations (see the ring model above).
  void rebuildRings();
  void insertRing(double position, double radius);
  void scaleRing(int ring, double radius);
  void buildSideFaces();
  void rebuildBendFaces();
  void appendRings(int count);
  void buildBendFaces();

  // Mean of the vertices of ring r over all columns.
  OpenMesh::Vec3d ringCentre(int ring) const;
  // Distance of column 0's vertex of ring r from the stored ring centre r.
  double ringRadius(int ring) const;

  // Index of the last straight ring: straightRings - 1 once the rings are built, else the
  // top ring of the template's columns.
  int lastStraightRing() const;

  int type;
  int id;
  bool visible = false;
  std::array<std::vector<int>, 2> silhouette;
  std::vector<std::vector<int>> columns;
  std::vector<OpenMesh::Vec3d> ringCentres;
  std::vector<double> ringRadii;
  std::vector<double> ringParams;
  std::vector<int> sideFaces;
  std::vector<int> straightFaces;
  std::vector<int> bendFaces;
  OpenMesh::Vec3d axisDir{0, 0, 0};
  double axisLength = 0;
  OpenMesh::Vec3d translation{0, 0, 0};
  OpenMesh::Vec3d scale{0, 0, 0};
  Matrix33 rotation = unitAxes();
  OpenMesh::Vec3d centre{0, 0, 0};
  int textureId = -1;
  double bendZ = 0;
  AnchorPoints anchors{};
  bool rootChoice = false;
  std::vector<TemplateRecord> templateRecords;
  OpenMesh::Vec3d centroid{0, 0, 0};
  OpenMesh::Vec3d bboxMin{1e10, 1e10, 1e10};
  OpenMesh::Vec3d bboxMax{-1e10, -1e10, -1e10};
  unsigned int straightRings = 0;
  std::vector<OpenMesh::Vec2d> bendPath;
  OpenMesh::Vec3d bendNormal{0, 0, 0};
};

// Process-wide mesh counter: every construction, copies included, takes its value as the
// mesh's id and increments it. It starts at 1.
extern int nextMeshId;
