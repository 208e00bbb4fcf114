// GCC 12 reports OpenMesh appending default-constructed (uninitialised) vectors to its property arrays
// (mesh construction, the OBJ importer) at locations inside the standard library's headers; only a
// pragma ahead of every include reaches them.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "OVMesh.h"

#include "PrimitiveTemplates.h"
#include "ViewportInterface.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>

int nextMeshId = 1;

OpenMesh::Vec3d vertexPosition(const OVMesh& mesh, int vertex) {
  const OVMesh::Point& p = mesh.point(OVMesh::VertexHandle(vertex));
  return {p[0], p[1], p[2]};
}

namespace {

// Column of the template vertex that stands for each anchor point A0..A3.
constexpr int kCylinderAnchorColumns[4] = {14, 20, 14, 8};
constexpr int kBoxAnchorColumns[4] = {1, 2, 1, 0};

OpenMesh::Vec3d toDouble(const OVMesh::Point& p) { return {p[0], p[1], p[2]}; }

OVMesh::Point toFloat(const OpenMesh::Vec3d& p) {
  return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
}

bool hasRings(const OVMesh& mesh) {
  return (mesh.type == PrimitiveBox || mesh.type == PrimitiveCylinder) && !mesh.columns.empty();
}

// True when the elements of [0, count) for which isDeleted holds are exactly the last ones.
template <class IsDeleted>
bool deletionIsSuffix(size_t count, IsDeleted isDeleted) {
  size_t i = 0;
  while (i < count && !isDeleted(i)) ++i;
  while (i < count && isDeleted(i)) ++i;
  return i == count;
}

// Deletes the faces and the vertices they leave without faces, then collects the garbage. OpenMesh moves
// the last elements into the holes, so the vertex indices held in columns and templateRecords survive only
// when the deleted vertices are the last ones, and the face lists that the caller keeps survive only when
// the deleted faces are the last ones (keepFaceIndices).
void deleteFacesAndCollectGarbage(OVMesh& mesh, const std::vector<int>& faces, bool keepFaceIndices) {
  for (int index : faces) {
    const OVMesh::FaceHandle face(index);
    assert(index >= 0 && static_cast<size_t>(index) < mesh.n_faces() && !mesh.status(face).deleted() &&
           "a face list names a face that does not exist");
    mesh.delete_face(face, true);
  }
  assert(deletionIsSuffix(mesh.n_vertices(),
                          [&](size_t v) { return mesh.status(OVMesh::VertexHandle(static_cast<int>(v))).deleted(); }) &&
         "ring operations may delete only the last vertices, or vertex index lists would be renumbered");
  assert((!keepFaceIndices ||
          deletionIsSuffix(mesh.n_faces(),
                           [&](size_t f) { return mesh.status(OVMesh::FaceHandle(static_cast<int>(f))).deleted(); })) &&
         "ring operations may delete only the last faces while face index lists are kept");
  (void)keepFaceIndices;
  mesh.garbage_collection();
}

// Index of the first of the deleted elements when they are exactly the last ones; -1 otherwise.
template <class IsDeleted>
long deletedSuffixStart(size_t count, IsDeleted isDeleted) {
  size_t start = count;
  while (start > 0 && isDeleted(start - 1)) --start;
  for (size_t i = 0; i < start; ++i)
    if (isDeleted(i)) return -1;
  return static_cast<long>(start);
}

// Whether the property arrays of one kind of element all hold count entries.
template <class Iterator>
bool propertiesHold(Iterator begin, Iterator end, size_t count) {
  for (Iterator property = begin; property != end; ++property)
    if (*property && (*property)->n_elements() != count) return false;
  return true;
}

template <class Handle>
bool inRange(Handle handle, size_t count) {
  return !handle.is_valid() || static_cast<size_t>(handle.idx()) < count;
}

// Whether no halfedge names an element beyond the arrays' ends.
[[maybe_unused]] bool halfedgesNameKeptElements(const OVMesh& mesh) {
  const size_t vertices = mesh.n_vertices(), halfedges = mesh.n_halfedges(), faces = mesh.n_faces();
  for (const OVMesh::HalfedgeHandle h : mesh.all_halfedges())
    if (!(inRange(mesh.to_vertex_handle(h), vertices) && inRange(mesh.next_halfedge_handle(h), halfedges) &&
          inRange(mesh.prev_halfedge_handle(h), halfedges) && inRange(mesh.face_handle(h), faces)))
      return false;
  return true;
}

// Truncating the kernel's arrays relies on how the library lays a mesh out: every element's data in arrays
// indexed by its handle (the connectivity, the status flags, the normals, any other property), two
// halfedges per edge, and deletion leaving no kept element naming a deleted one. What truncation leaves is
// checked against that; a library that stopped holding to it would corrupt meshes without a word, so the
// program stops with the reason instead. The halfedges, the bulk of the arrays, are looked through in
// checked builds only.
void checkTruncatedKernel(const OVMesh& mesh) {
  const size_t vertices = mesh.n_vertices(), halfedges = mesh.n_halfedges(), edges = mesh.n_edges(),
               faces = mesh.n_faces();
  const char* broken = nullptr;
  if (halfedges != 2 * edges) broken = "an edge without its two halfedges";
  if (!broken && !(propertiesHold(mesh.vprops_begin(), mesh.vprops_end(), vertices) &&
                   propertiesHold(mesh.hprops_begin(), mesh.hprops_end(), halfedges) &&
                   propertiesHold(mesh.eprops_begin(), mesh.eprops_end(), edges) &&
                   propertiesHold(mesh.fprops_begin(), mesh.fprops_end(), faces)))
    broken = "a property array of another length than its elements";
  for (const OVMesh::VertexHandle v : mesh.all_vertices())
    if (!broken && !inRange(mesh.halfedge_handle(v), halfedges)) broken = "a vertex naming a dropped halfedge";
  for (const OVMesh::FaceHandle f : mesh.all_faces())
    if (!broken && !inRange(mesh.halfedge_handle(f), halfedges)) broken = "a face naming a dropped halfedge";
  assert((broken || halfedgesNameKeptElements(mesh)) && "a halfedge names an element that truncation dropped");
  if (!broken) return;
  std::fprintf(stderr, "The mesh library's array layout is not the one the ring re-use truncates: %s.\n", broken);
  std::abort();
}

// Garbage collection after deletions that took only the last vertices, edges and faces: their removal is
// then all the collection does, and dropping them spares its pass over every element. Any other deletion
// is collected in full.
void dropDeletedSuffix(OVMesh& mesh) {
  const long vertices = deletedSuffixStart(
      mesh.n_vertices(), [&](size_t v) { return mesh.status(OVMesh::VertexHandle(static_cast<int>(v))).deleted(); });
  const long edges = deletedSuffixStart(
      mesh.n_edges(), [&](size_t e) { return mesh.status(OVMesh::EdgeHandle(static_cast<int>(e))).deleted(); });
  const long faces = deletedSuffixStart(
      mesh.n_faces(), [&](size_t f) { return mesh.status(OVMesh::FaceHandle(static_cast<int>(f))).deleted(); });
  if (vertices < 0 || edges < 0 || faces < 0) {
    mesh.garbage_collection();
    return;
  }
  mesh.resize(static_cast<size_t>(vertices), static_cast<size_t>(edges), static_cast<size_t>(faces));
  checkTruncatedKernel(mesh);
}

// Joins ring `ring` to ring `ring` + 1 with two triangles per pair of neighbouring columns, the pair
// (last column, column 0) last; returns the new faces' indices in order.
std::vector<int> joinRings(OVMesh& mesh, int ring) {
  std::vector<int> added;
  const size_t count = mesh.columns.size();
  for (size_t f = 0; f < count; ++f) {
    const std::vector<int>& first = mesh.columns[f];
    const std::vector<int>& second = mesh.columns[(f + 1) % count];
    const OVMesh::VertexHandle fLow(first[ring]), fHigh(first[ring + 1]);
    const OVMesh::VertexHandle gLow(second[ring]), gHigh(second[ring + 1]);
    for (const OVMesh::FaceHandle face : {mesh.add_face(gLow, fLow, fHigh), mesh.add_face(gLow, fHigh, gHigh)}) {
      assert(face.is_valid() && "a ring face could not be added: the rings already have faces there");
      if (face.is_valid()) added.push_back(face.idx());
    }
  }
  return added;
}

// The first and the top ring (first and last entry of every column), measured from their vertices.
struct EndRings {
  OpenMesh::Vec3d centre[2];
  double radius[2];
};

EndRings measureEndRings(const OVMesh& mesh) {
  EndRings ends;
  for (int top = 0; top < 2; ++top) {
    OpenMesh::Vec3d sum(0, 0, 0);
    for (const std::vector<int>& column : mesh.columns)
      sum += vertexPosition(mesh, top ? column.back() : column.front());
    ends.centre[top] = sum / static_cast<double>(mesh.columns.size());
    const int column0 = top ? mesh.columns[0].back() : mesh.columns[0].front();
    ends.radius[top] = (vertexPosition(mesh, column0) - ends.centre[top]).norm();
  }
  return ends;
}

// The two end rings as the only rings: their centres, radii and parameters, and the axis between them.
void keepEndRings(OVMesh& mesh, const EndRings& ends) {
  mesh.ringCentres.assign(ends.centre, ends.centre + 2);
  mesh.ringRadii.assign(ends.radius, ends.radius + 2);
  const OpenMesh::Vec3d axis = ends.centre[1] - ends.centre[0];
  mesh.ringParams = {0.0, axis.norm()};
  mesh.axisLength = axis.norm();
  mesh.axisDir = axis;
  if (mesh.axisLength > 0) mesh.axisDir /= mesh.axisLength;
}

// A ring vertex in units of ring 0's radius, from ring 0's vertex of its column (a collapsed ring 0 gives
// a collapsed ring): the shape that every inserted ring scales.
OVMesh::Point ringZeroShape(const OVMesh& mesh, int ringZeroVertex, const OVMesh::Point& centre0, float radius0) {
  return radius0 != 0 ? (mesh.point(OVMesh::VertexHandle(ringZeroVertex)) - centre0) / radius0
                      : OVMesh::Point(0, 0, 0);
}

OVMesh::Point onRing(const OpenMesh::Vec3d& centre, const OVMesh::Point& shape, double radius) {
  return toFloat(centre + toDouble(shape) * radius);
}

// Whether the mesh is what rebuildRings, insertRing at ascending positions and buildSideFaces leave:
// straight rings whose inserted vertices follow the template vertices ring by ring, and whose side faces,
// listed in order, are the last faces.
bool hasEvenRingLayout(const OVMesh& mesh) {
  if (!mesh.bendFaces.empty() || mesh.straightFaces.empty()) return false;
  const size_t rings = mesh.columns[0].size(), columnCount = mesh.columns.size();
  const size_t templateVertices = mesh.templateRecords.size();
  if (rings < 2 || mesh.straightRings != rings ||
      mesh.n_vertices() != templateVertices + (rings - 2) * columnCount)
    return false;
  for (size_t j = 0; j < columnCount; ++j) {
    const std::vector<int>& column = mesh.columns[j];
    if (column.size() != rings) return false;
    for (size_t r = 1; r + 1 < rings; ++r)
      if (static_cast<size_t>(column[r]) != templateVertices + (r - 1) * columnCount + j) return false;
  }
  const size_t segment = 2 * columnCount, sideCount = (rings - 1) * segment;
  if (mesh.sideFaces.size() != sideCount || mesh.n_faces() < sideCount || mesh.straightFaces.size() != segment)
    return false;
  const size_t firstSide = mesh.n_faces() - sideCount;
  for (size_t k = 0; k < sideCount; ++k)
    if (static_cast<size_t>(mesh.sideFaces[k]) != firstSide + k) return false;
  for (size_t k = 0; k < segment; ++k)
    if (mesh.straightFaces[k] != mesh.sideFaces[sideCount - segment + k]) return false;
  return true;
}

// Gives a mesh in the even ring layout another number of rings in that layout. The segments below the
// last ring that both counts share join the same vertices either way and stay; the segments from there
// up go, with the vertices of rings beyond the new count, and the new rings' vertices (placed by the
// caller) and segments are added as insertRing and buildSideFaces add them. The faces that go were added
// after those that stay, and so were the edges and vertices that only they use: all of them are the last
// of their arrays, and everything kept keeps its index.
void resizeEvenRings(OVMesh& mesh, size_t rings) {
  const size_t shared = std::min(mesh.columns[0].size(), rings);
  const size_t keptFaces = (shared - 2) * 2 * mesh.columns.size();
  for (size_t k = keptFaces; k < mesh.sideFaces.size(); ++k)
    mesh.delete_face(OVMesh::FaceHandle(mesh.sideFaces[k]), true);
  dropDeletedSuffix(mesh);
  mesh.sideFaces.resize(keptFaces);
  for (std::vector<int>& column : mesh.columns) {
    const int top = column.back();
    column.resize(shared - 1);
    column.push_back(top);
  }
  for (size_t ring = shared - 1; ring + 1 < rings; ++ring)
    for (std::vector<int>& column : mesh.columns)
      column.insert(column.end() - 1, mesh.add_vertex(OVMesh::Point(0, 0, 0)).idx());
  for (size_t b = shared - 2; b + 1 < rings; ++b) {
    const std::vector<int> added = joinRings(mesh, static_cast<int>(b));
    mesh.sideFaces.insert(mesh.sideFaces.end(), added.begin(), added.end());
    if (b + 2 == rings) mesh.straightFaces = added;
  }
}

void updateNormals(OVMesh& mesh) {
  mesh.update_face_normals();
  mesh.update_vertex_normals();
}

int cyclicDistance(int a, int b, int count) {
  const int d = std::abs(a - b);
  return d > count / 2 ? count - d : d;
}

double squaredWindowDistance(const OpenMesh::Vec3d& a, const OpenMesh::Vec3d& b) {
  const double dx = a[0] - b[0], dy = a[1] - b[1];
  return dx * dx + dy * dy;
}

}  // namespace

OVMesh::OVMesh(int type) : type(type), id(nextMeshId++) {
  if (type != PrimitiveNone) loadPrimitive();
}

OVMesh::OVMesh(const OVMesh& other)
    : OVMeshBase(other),
      type(other.type),
      id(nextMeshId++),
      visible(other.visible),
      silhouette(other.silhouette),
      columns(other.columns),
      ringCentres(other.ringCentres),
      ringRadii(other.ringRadii),
      ringParams(other.ringParams),
      sideFaces(other.sideFaces),
      straightFaces(other.straightFaces),
      bendFaces(other.bendFaces),
      axisDir(other.axisDir),
      axisLength(other.axisLength),
      translation(other.translation),
      scale(other.scale),
      rotation(other.rotation),
      centre(other.centre),
      textureId(-1),
      bendZ(other.bendZ),
      anchors(other.anchors),
      rootChoice(other.rootChoice),
      templateRecords(other.templateRecords),
      centroid(other.centroid),
      bboxMin(other.bboxMin),
      bboxMax(other.bboxMax),
      straightRings(other.straightRings),
      bendPath(other.bendPath),
      bendNormal(0, 0, 0) {}

void OVMesh::restoreShape(const OVMesh& saved) {
  const int ownId = id, ownTexture = textureId;
  *this = saved;
  id = ownId;
  textureId = ownTexture;
}

void OVMesh::loadPrimitive() {
  clear();
  for (std::vector<int>& side : silhouette) side.clear();
  columns.clear();
  ringCentres.clear();
  ringRadii.clear();
  ringParams.clear();
  sideFaces.clear();
  straightFaces.clear();
  bendFaces.clear();
  templateRecords.clear();
  straightRings = 0;

  if (!readPrimitiveTemplate(type, *this)) return;  // a type without template stays empty

  request_vertex_status();
  request_face_status();
  request_edge_status();
  request_vertex_normals();
  request_face_normals();

  OpenMesh::Vec3d sum(0, 0, 0);
  for (const VertexHandle vertex : vertices()) {
    const OpenMesh::Vec3d p = vertexPosition(*this, vertex.idx());
    templateRecords.push_back({vertex.idx(), p});
    sum += p;
  }
  updateBoundingBox();
  if (n_vertices() > 0) centroid = sum / static_cast<double>(n_vertices());
  updateNormals(*this);

  if (type != PrimitiveBox && type != PrimitiveCylinder) return;
  const int half = static_cast<int>(n_vertices()) / 2;
  const int count = static_cast<int>(n_vertices());
  for (int i = 0; i < half; ++i) {
    const Point& bottom = point(VertexHandle(i));
    for (int j = half; j < count; ++j) {
      const Point& top = point(VertexHandle(j));
      if (top[0] == bottom[0] && top[2] == bottom[2]) columns.push_back({i, j});
    }
  }
  for (const FaceHandle face : faces()) {
    bool below = false, above = false;
    for (const VertexHandle vertex : fv_range(face)) (vertex.idx() < half ? below : above) = true;
    if (below && above) sideFaces.push_back(face.idx());
  }
}

OpenMesh::Vec3d OVMesh::anchorVertex(int i) const {
  assert(i >= 0 && i < 4 && "there are four anchor points");
  if (columns.empty() || i < 0 || i > 3) return centre;
  const int column = type == PrimitiveCylinder ? kCylinderAnchorColumns[i] : kBoxAnchorColumns[i];
  const int ring = i == 2 ? lastStraightRing() : 0;
  return vertexPosition(*this, columns[column][ring]);
}

OpenMesh::Vec3d OVMesh::placedProfilePoint(int i) const {
  assert(i >= 0 && i < 4 && "there are four anchor points");
  if (columns.empty() || i < 0 || i > 3) return centre;
  const std::vector<int>& column = columns[type == PrimitiveCylinder ? kCylinderAnchorColumns[i] : kBoxAnchorColumns[i]];
  // The first and last entries of a column are template vertices, whose records are kept by index.
  const int vertex = i == 2 ? column.back() : column.front();
  assert(vertex >= 0 && static_cast<size_t>(vertex) < templateRecords.size() && "a column ends on template vertices");
  const TemplatePlacement placement = templatePlacement();
  return placement.linear * templateRecords[vertex].position + placement.offset;
}

OVMesh::TemplatePlacement OVMesh::templatePlacement() const {
  TemplatePlacement placement;
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) placement.linear(row, column) = rotation(row, column) * scale[column];
  placement.offset = translation + centroid - placement.linear * centroid;
  return placement;
}

void OVMesh::updateBoundingBox() {
  bboxMin = OpenMesh::Vec3d(1e10, 1e10, 1e10);
  bboxMax = OpenMesh::Vec3d(-1e10, -1e10, -1e10);
  for (const VertexHandle vertex : vertices()) {
    const OpenMesh::Vec3d p = vertexPosition(*this, vertex.idx());
    bboxMin.minimize(p);
    bboxMax.maximize(p);
  }
}

OpenMesh::Vec3d OVMesh::axisCentre() const {
  if (columns.empty()) return centre;
  return (ringCentre(0) + ringCentre(lastStraightRing())) * 0.5;
}

void OVMesh::computeSilhouette(ov::ViewportInterface* viewport) {
  for (std::vector<int>& side : silhouette) side.clear();
  if (!hasRings(*this) || columns[0].empty()) return;
  const int count = static_cast<int>(columns.size());
  const size_t rings = std::min({columns[0].size(), ringCentres.size(), ringRadii.size()});
  std::vector<OpenMesh::Vec3d> projected(count);
  int previous = 0;
  for (size_t r = 0; r < rings; ++r) {
    const OpenMesh::Vec3d centreWindow = viewport->project(ringCentres[r]);
    for (int j = 0; j < count; ++j) projected[j] = viewport->project(vertexPosition(*this, columns[j][r]));

    int first = 0;
    double farthest = 0;
    for (int j = 0; j < count; ++j) {
      const double distance = squaredWindowDistance(projected[j], centreWindow);
      if (distance > farthest) farthest = distance, first = j;
    }
    // The second side: the farthest projection among the vertices more than a radius away from the first
    // pick, that is on the far part of the ring.
    const OpenMesh::Vec3d firstPosition = vertexPosition(*this, columns[first][r]);
    int second = 0;
    farthest = 0;
    for (int j = 0; j < count; ++j) {
      if ((vertexPosition(*this, columns[j][r]) - firstPosition).norm() <= ringRadii[r]) continue;
      const double distance = squaredWindowDistance(projected[j], centreWindow);
      if (distance > farthest) farthest = distance, second = j;
    }
    if (r > 0 && cyclicDistance(second, previous, count) < cyclicDistance(first, previous, count))
      std::swap(first, second);

    silhouette[0].push_back(columns[first][r]);
    silhouette[1].push_back(columns[second][r]);
    previous = first;
  }
}

ov::ProjectedFaces OVMesh::projectedFaces(ov::ViewportInterface* viewport) const {
  std::vector<cv::Point> pixels(n_vertices());
  for (const VertexHandle vertex : vertices())
    pixels[vertex.idx()] = viewport->projectToImage(vertexPosition(*this, vertex.idx()), nullptr);
  ov::ProjectedFaces projected;
  projected.reserve(n_faces());
  for (const FaceHandle face : faces()) {
    std::array<cv::Point, 3> corners;
    size_t corner = 0;
    for (const VertexHandle vertex : fv_range(face))
      if (corner < corners.size()) corners[corner++] = pixels[vertex.idx()];
    projected.push_back(corners);
  }
  return projected;
}

cv::Mat OVMesh::renderMask(int width, int height, ov::ViewportInterface* viewport) const {
  return ov::faceMask(projectedFaces(viewport), cv::Size(width, height));
}

void OVMesh::setTransform(const OpenMesh::Vec3d& t, const OpenMesh::Vec3d& s, const Matrix33& r, bool updateNormals) {
  translation = t;
  scale = s;
  rotation = r;
  const TemplatePlacement placement = templatePlacement();
  for (const TemplateRecord& record : templateRecords) {
    assert(record.index >= 0 && static_cast<size_t>(record.index) < n_vertices() &&
           "template vertices must keep their indices");
    set_point(VertexHandle(record.index), toFloat(placement.linear * record.position + placement.offset));
  }
  if (updateNormals) ::updateNormals(*this);
}

void OVMesh::rebuildRings() {
  if (!hasRings(*this)) return;
  std::vector<int> doomed = sideFaces;
  doomed.insert(doomed.end(), bendFaces.begin(), bendFaces.end());
  // Every face list is emptied below, so only the vertex indices need to survive the collection.
  deleteFacesAndCollectGarbage(*this, doomed, false);
  for (std::vector<int>& side : silhouette) side.clear();
  sideFaces.clear();
  straightFaces.clear();
  bendFaces.clear();
  ringParams.clear();
  ringCentres.clear();
  ringRadii.clear();

  for (std::vector<int>& column : columns) column = {column.front(), column.back()};
  keepEndRings(*this, measureEndRings(*this));
}

bool OVMesh::respaceStraightRings(int count) {
  if (count < 1 || !hasRings(*this) || has_vertex_texcoords2D() || has_halfedge_texcoords2D() ||
      !hasEvenRingLayout(*this))
    return false;
  const EndRings ends = measureEndRings(*this);
  // insertRing(i * axisLength / count) must place every ring, each after the one before.
  const double length = (ends.centre[1] - ends.centre[0]).norm();
  double previous = 0;
  for (int i = 1; i < count; ++i) {
    const double position = i * length / count;
    if (!(position > previous && position < length)) return false;
    previous = position;
  }

  const size_t rings = static_cast<size_t>(count) + 1;
  if (columns[0].size() != rings) resizeEvenRings(*this, rings);
  for (std::vector<int>& side : silhouette) side.clear();
  keepEndRings(*this, ends);
  const OpenMesh::Vec3d centre0 = ringCentres[0];
  const double radius = ringRadii[0];
  for (int i = 1; i < count; ++i) {
    const double position = i * axisLength / count;
    ringParams.insert(ringParams.end() - 1, position);
    ringCentres.insert(ringCentres.end() - 1, centre0 + axisDir * position);
    ringRadii.insert(ringRadii.end() - 1, radius);
  }
  const float radius0 = static_cast<float>(ringRadii[0]);
  const Point centre0f = toFloat(centre0);
  for (const std::vector<int>& column : columns) {
    const Point shape = ringZeroShape(*this, column[0], centre0f, radius0);
    for (int i = 1; i < count; ++i) set_point(VertexHandle(column[i]), onRing(ringCentres[i], shape, radius));
  }
  return true;
}

void OVMesh::refreshSideFaces() {
  if (!hasRings(*this)) return;
  straightRings = static_cast<unsigned int>(ringParams.size());
  updateNormals(*this);
}

void OVMesh::insertRing(double position, double radius) {
  if (ringParams.empty() || !(position > 0 && position < ringParams.back())) return;
  assert(ringCentres.size() >= ringParams.size() && ringRadii.size() >= ringParams.size() &&
         "insertRing needs the rings of rebuildRings");
  size_t at = ringParams.size();
  while (at > 0 && !(ringParams[at - 1] < position)) --at;

  const OpenMesh::Vec3d centre0 = ringCentres[0];
  const OpenMesh::Vec3d ringCentreNew = centre0 + axisDir * position;
  ringParams.insert(ringParams.begin() + at, position);
  ringCentres.insert(ringCentres.begin() + at, ringCentreNew);
  ringRadii.insert(ringRadii.begin() + at, radius);

  const float radius0 = static_cast<float>(ringRadii[0]);
  const Point centre0f = toFloat(centre0);
  for (std::vector<int>& column : columns) {
    const Point shape = ringZeroShape(*this, column[0], centre0f, radius0);
    const VertexHandle vertex = add_vertex(onRing(ringCentreNew, shape, radius));
    column.insert(column.begin() + at, vertex.idx());
  }
}

void OVMesh::scaleRing(int ring, double radius) {
  if (ring < 0 || static_cast<size_t>(ring) >= ringCentres.size() || static_cast<size_t>(ring) >= ringRadii.size())
    return;
  const OpenMesh::Vec3d ringCentreOld = ringCentres[ring];
  for (const std::vector<int>& column : columns) {
    assert(static_cast<size_t>(ring) < column.size() && "scaleRing of a ring the columns do not have");
    const VertexHandle vertex(column[ring]);
    const OpenMesh::Vec3d direction = vertexPosition(*this, vertex.idx()) - ringCentreOld;
    const double length = direction.norm();
    if (length > 0) set_point(vertex, toFloat(ringCentreOld + direction * (radius / length)));
  }
  ringRadii[ring] = radius;
}

void OVMesh::buildSideFaces() {
  if (!hasRings(*this)) return;
  const size_t rings = ringParams.size();
  assert(sideFaces.empty() && columns[0].size() == rings &&
         "buildSideFaces runs on a straight mesh right after rebuildRings and insertRing");
  straightFaces.clear();
  for (size_t b = 0; b + 1 < rings; ++b) {
    const std::vector<int> added = joinRings(*this, static_cast<int>(b));
    sideFaces.insert(sideFaces.end(), added.begin(), added.end());
    if (b + 2 == rings) straightFaces = added;
  }
  straightRings = static_cast<unsigned int>(rings);
  updateNormals(*this);
}

void OVMesh::rebuildBendFaces() {
  if (!hasRings(*this) || straightRings == 0) return;
  const size_t straight = straightRings;
  assert(columns[0].size() >= straight && (straightFaces.empty() || straight >= 2) &&
         "rebuildBendFaces needs the rings of buildSideFaces");

  deleteFacesAndCollectGarbage(*this, bendFaces, true);
  bendFaces.clear();
  for (std::vector<int>& side : silhouette) side.clear();

  if (!straightFaces.empty()) {
    // The last straight segment is rebuilt to a copy of its top ring, so that the template's top ring
    // (with its cap) is free to become the end of the bend.
    sideFaces.erase(std::remove_if(sideFaces.begin(), sideFaces.end(),
                                   [&](int face) {
                                     return std::find(straightFaces.begin(), straightFaces.end(), face) !=
                                            straightFaces.end();
                                   }),
                    sideFaces.end());
    deleteFacesAndCollectGarbage(*this, straightFaces, true);
    straightFaces.clear();
    for (std::vector<int>& column : columns) {
      // By value: add_vertex may reallocate the array a reference would point into.
      const Point below = point(VertexHandle(column[straight - 1]));
      column.insert(column.end() - 1, add_vertex(below).idx());
    }
    const std::vector<int> joins = joinRings(*this, static_cast<int>(columns[0].size()) - 3);
    sideFaces.insert(sideFaces.end(), joins.begin(), joins.end());
  }

  if (ringCentres.size() > straight) ringCentres.resize(straight);
  if (ringRadii.size() > straight) ringRadii.resize(straight);
  for (std::vector<int>& column : columns) {
    if (column.size() <= straight + 1) continue;
    const int top = column.back();
    column.resize(straight);
    column.push_back(top);
  }
}

void OVMesh::appendRings(int count) {
  for (int k = 0; k < count; ++k) {
    ringCentres.emplace_back(0, 0, 0);
    ringRadii.push_back(0);
    if (k == 0) continue;
    // Placed on the top vertex until the caller sets the ring.
    for (std::vector<int>& column : columns) {
      const Point top = point(VertexHandle(column.back()));  // by value: add_vertex may reallocate the points
      column.insert(column.end() - 1, add_vertex(top).idx());
    }
  }
}

void OVMesh::buildBendFaces() {
  if (!hasRings(*this) || straightRings == 0) return;
  const int last = static_cast<int>(columns[0].size()) - 1;
  for (int ring = static_cast<int>(straightRings) - 1; ring < last; ++ring) {
    const std::vector<int> added = joinRings(*this, ring);
    bendFaces.insert(bendFaces.end(), added.begin(), added.end());
  }
  updateNormals(*this);
}

OpenMesh::Vec3d OVMesh::ringCentre(int ring) const {
  if (columns.empty()) return centre;
  OpenMesh::Vec3d sum(0, 0, 0);
  for (const std::vector<int>& column : columns) {
    assert(ring >= 0 && static_cast<size_t>(ring) < column.size() && "ringCentre of a ring the columns do not have");
    sum += vertexPosition(*this, column[ring]);
  }
  return sum / static_cast<double>(columns.size());
}

double OVMesh::ringRadius(int ring) const {
  if (columns.empty() || ring < 0 || static_cast<size_t>(ring) >= ringCentres.size()) return 0;
  return (vertexPosition(*this, columns[0][ring]) - ringCentres[ring]).norm();
}

int OVMesh::lastStraightRing() const {
  if (columns.empty() || columns[0].empty()) return 0;
  const int top = static_cast<int>(columns[0].size()) - 1;
  if (straightRings >= 1 && static_cast<int>(straightRings) - 1 <= top) return static_cast<int>(straightRings) - 1;
  return top;
}
