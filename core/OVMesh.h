#pragma once

#include "AnchorPoints.h"
#include "Matrix33.h"
#include "PrimitiveType.h"
#include "ProjectedFaces.h"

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
  // Takes back everything of a copy made earlier (its vertices, faces, rings and placement) but the
  // id and the GL texture name, which stay this mesh's.
  void restoreShape(const OVMesh& saved);
  ~OVMesh() override = default;

  // Reads the template of the mesh's type and derives the template records, centroid, bounding box,
  // columns and side faces (box and cylinder), then requests the vertex, face and edge status flags and
  // the vertex and face normals and computes the normals. Run by the constructor; a second call starts
  // the mesh again from its template (ring structure and index lists emptied, placement kept).
  void loadPrimitive();

  // Current position, as doubles, of the template vertex that stands for anchor point i (0..3): a
  // column per anchor (cylinder 14, 20, 14, 8; box and other types 1, 2, 1, 0) on ring 0, except
  // anchor 2, which is on lastStraightRing(). A mesh without columns (sphere, placeholder) has no such
  // vertex and returns its centre.
  OpenMesh::Vec3d anchorVertex(int i) const;
  // Where the recorded transform (translation, scale, rotation) places the template vertex of anchor
  // point i (0..3), in doubles: anchorVertex(i) as it would be without the edge snapping and the bend,
  // anchor 2 on the template's top ring. These four points are a profile whose three edges from point 0
  // are mutually perpendicular, the axis running from the middle of points 1 and 3 along point 2 minus
  // point 0. A mesh without columns returns its centre.
  OpenMesh::Vec3d placedProfilePoint(int i) const;

  // bboxMin / bboxMax = component-wise minimum and maximum of all vertex positions (1e10 / -1e10 when
  // the mesh has no vertices).
  void updateBoundingBox();

  // Midpoint of the centres of ring 0 and lastStraightRing(), from the vertices. A mesh without columns
  // (a sphere has no rings) returns its centre field.
  OpenMesh::Vec3d axisCentre() const;

  // Box and cylinder: for every ring that has a stored centre, silhouette[0] and silhouette[1] get the
  // vertices of the two sides of its projected outline (window coordinates of the viewport). From ring
  // to ring, side 0 stays on the side of the column picked for side 0 before.
  // Needs ringCentres and ringRadii for the rings (rebuildRings, insertRing, appendRings).
  void computeSilhouette(ov::ViewportInterface* viewport);

  // The mesh's faces projected into the picture through viewport->projectToImage.
  ov::ProjectedFaces projectedFaces(ov::ViewportInterface* viewport) const;
  // 8-bit mask (height rows, width columns, row 0 = top row of the picture) of the mesh's projection
  // into the picture through viewport->projectToImage: 255 inside, 0 outside.
  cv::Mat renderMask(int width, int height, ov::ViewportInterface* viewport) const;

  // Places the template: every template vertex moves to R S (p - c) + c + t, c = centroid, S = diag(s),
  // stored as floats; vertices added by the ring operations are not moved. Face and vertex normals are
  // recomputed only when updateNormals is set.
  void setTransform(const OpenMesh::Vec3d& translation, const OpenMesh::Vec3d& scale, const Matrix33& rotation,
                    bool updateNormals);

  // Ring operations (see the ring model above). Each of rebuildRings, buildSideFaces, rebuildBendFaces
  // and buildBendFaces does nothing for a sphere or a placeholder; rebuildBendFaces and buildBendFaces
  // also do nothing before the first buildSideFaces (straightRings 0).
  //
  // Index bookkeeping: OpenMesh's garbage collection fills the holes of deleted elements by moving the
  // last elements, so the index lists stay valid only because every deletion here removes a suffix of
  // the vertex array (template vertices come first and keep their cap faces; each deletion removes the
  // ring vertices added last) and, where face lists survive the deletion, of the face array.
  // The operations assert this; calling them in the order below keeps it true:
  //   straight mesh:  rebuildRings, insertRing*, scaleRing*, buildSideFaces, or where it applies
  //                   respaceStraightRings, scaleRing*, refreshSideFaces
  //   bend:           rebuildBendFaces, appendRings, (set the new centres and vertices), scaleRing*,
  //                   buildBendFaces; a re-sweep repeats this sequence; rebuildRings starts over.
  // computeSilhouette may run anywhere in between; rebuildRings and rebuildBendFaces empty silhouette
  // because they delete the vertices it names.

  // Deletes every side and bend face and the ring vertices they leave alone, cuts every column to its
  // first and last entries and sets ringCentres, ringRadii (2 entries each), ringParams = {0, axis
  // length}, axisDir and axisLength from the two remaining rings. straightFaces is emptied too (its
  // faces were side faces); straightRings is left for buildSideFaces to set.
  void rebuildRings();
  // Same result as rebuildRings followed by insertRing(i * axisLength / count, ringRadii[0]) for
  // i = 1 .. count - 1 (the axis cut into count equal parts), for a straight mesh that such a pass built
  // last: the ring vertices are put where that sequence would create them, the vertices and side faces
  // that the old and the new ring count share are kept (all of them when the count stays), and only the
  // rings and segments beyond them are deleted or added, joined as buildSideFaces joins them. End the
  // pass with refreshSideFaces in place of buildSideFaces.
  // Applies only when, with C columns, T template vertices and R rings:
  //   - the mesh is a box or cylinder with no bend built and buildSideFaces ran last (bendFaces empty,
  //     straightFaces filled, straightRings = R), and without texture coordinates (kept vertices and
  //     halfedges would keep theirs, where new ones start without);
  //   - its rings are in the layout that sequence and buildSideFaces leave: ring r (0 < r < R - 1) of
  //     column j is vertex T + (r - 1) C + j, there are no further vertices, and the side faces are the
  //     last faces, listed in order;
  //   - every insertion would take place at the end of the rings (positions ascending in (0, length)).
  // Otherwise it changes nothing and returns false: run rebuildRings and insertRing then.
  bool respaceStraightRings(int count);
  // Ends a pass begun by respaceStraightRings with what buildSideFaces guarantees of its faces:
  // straightRings set and the normals recomputed.
  void refreshSideFaces();
  // Adds a ring at distance position along axisDir from ring 0's centre, shaped like ring 0 and scaled
  // to radius, keeping ringParams ascending (a ring at an equal position goes before the existing one).
  // Nothing happens unless 0 < position < ringParams.back(). Only between rebuildRings and
  // buildSideFaces: the new vertices have no faces yet.
  void insertRing(double position, double radius);
  // Moves every vertex of ring r along its direction from ringCentres[r] to the distance radius (a
  // vertex on the centre stays); ringRadii[r] = radius. Nothing happens when r names no stored ring.
  void scaleRing(int ring, double radius);
  // Joins every pair of neighbouring straight rings (one per ringParams entry; the columns must have
  // exactly that many entries and sideFaces must be empty, i.e. right after rebuildRings and
  // insertRing). Fills sideFaces, straightFaces (the faces of the last straight segment) and
  // straightRings, and recomputes the normals.
  void buildSideFaces();
  // Deletes the bend faces and the bend ring vertices. At the first call after buildSideFaces it also
  // replaces the faces of the last straight segment by faces to a new copy of the last straight ring,
  // inserted just before the top ring: that copy becomes ring straightRings - 1 and the top ring waits
  // for the bend rings. The new faces are side faces and are listed in sideFaces in place of the
  // straightFaces they replace. Afterwards every column has straightRings + 1 entries and ringCentres
  // and ringRadii straightRings entries. Needs straightRings >= 2 (buildSideFaces has run).
  void rebuildBendFaces();
  // Appends count rings (placeholder centres, radius 0) for the bend; on every ring but the first a new
  // vertex per column, placed on the column's top vertex, is inserted before the column's top entry
  // (the first appended ring is the top ring itself). The caller sets the centres and vertex positions.
  // Nothing happens when count < 1.
  // Only after rebuildBendFaces.
  void appendRings(int count);
  // Joins ring straightRings - 1 (the copy) to the next ring and so on up to the top ring, listing the
  // faces in bendFaces, and recomputes the normals. After rebuildBendFaces and appendRings.
  void buildBendFaces();

  // Mean of the vertices of ring r over all columns; the centre field for a mesh without columns.
  OpenMesh::Vec3d ringCentre(int ring) const;
  // Distance of column 0's vertex of ring r from the stored ring centre r; 0 for a mesh without
  // columns or a ring without a stored centre.
  double ringRadius(int ring) const;

  // Index of the last straight ring: straightRings - 1 once buildSideFaces has set it and the columns
  // have that ring, else the top entry of the columns (an unsolved mesh, or one between rebuildRings and
  // buildSideFaces); 0 for a mesh without columns. Everything that reads the last straight ring goes
  // through it, so an unsolved mesh never reads ring -1.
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

private:
  // Member-wise, the id and texture name too: only restoreShape assigns meshes.
  OVMesh& operator=(const OVMesh&) = default;

  // The recorded transform as it acts on template positions p: linear p + offset, that is
  // R S (p - c) + c + t with c the centroid.
  struct TemplatePlacement {
    Matrix33 linear;
    OpenMesh::Vec3d offset;
  };
  TemplatePlacement templatePlacement() const;
};

// Process-wide mesh counter: every construction, copies included, takes its value as the
// mesh's id and increments it. It starts at 1.
extern int nextMeshId;

// The position of the vertex with the given index, in doubles.
OpenMesh::Vec3d vertexPosition(const OVMesh& mesh, int vertex);
