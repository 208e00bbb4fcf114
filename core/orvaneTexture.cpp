// Texture pictures and texture coordinates of the scene's meshes.

// Requesting texture coordinates makes this file emit OpenMesh's property array of them, which
// appends default-constructed vectors, uninitialised by the library's design (every coordinate is
// written here before use); GCC 12 reports that inside the library's headers. The exemption
// covers those headers only, not this file's code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "orvane.h"
#pragma GCC diagnostic pop

#include "ClosedFormMatting.h"
#include "HoleMaps.h"
#include "MirrorAssignment.h"
#include "fillUndeterminedForeground.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace ov {

namespace {

using Vec2f = OpenMesh::Vec2f;
using Vec3d = OpenMesh::Vec3d;

// Position class of a vertex or a face of a box or cylinder.
enum PosType : int { FarCap = 0, NearCap = 1, Ring = 2 };

// A picture pixel counted from the bottom row samples the picture there: the texture is uploaded
// top row first.
Vec2f textureCoordinateOf(const cv::Point& pixel, int width, int height) {
  return Vec2f(static_cast<float>(static_cast<double>(pixel.x) / width),
               static_cast<float>(1.0 - static_cast<double>(pixel.y) / height));
}

// Boxes and cylinders whose columns all reach from the first to the last ring.
bool hasRingStructure(const OVMesh& mesh) {
  if (mesh.type != PrimitiveBox && mesh.type != PrimitiveCylinder) return false;
  if (mesh.columns.empty() || mesh.columns[0].size() < 2) return false;
  return std::all_of(mesh.columns.begin(), mesh.columns.end(),
                     [&](const std::vector<int>& column) { return column.size() == mesh.columns[0].size(); });
}

Vec3d ringCentreOf(const OVMesh& mesh, int ring) {
  return static_cast<size_t>(ring) < mesh.ringCentres.size() ? mesh.ringCentres[ring] : mesh.ringCentre(ring);
}

// Every halfedge of the faces of the class takes the coordinate of the vertex it points to.
void copyToHalfedges(OVMesh& mesh, const std::vector<int>& faceClass, bool capFaces,
                     const std::vector<Vec2f>& vertexCoordinates) {
  for (const OpenMesh::FaceHandle face : mesh.faces()) {
    if ((faceClass[face.idx()] != Ring) != capFaces) continue;
    for (const OpenMesh::HalfedgeHandle halfedge : mesh.fh_range(face))
      mesh.set_texcoord2D(halfedge, vertexCoordinates[mesh.to_vertex_handle(halfedge).idx()]);
  }
}

}  // namespace

void Orvane::updateTexture(OVMesh* mesh) {
  // Without a picture there is nothing to project (meshes may outlive a failed picture load).
  if (!mesh || picture.empty()) return;
  const cv::Mat texture = texturePicture(textureSource(mesh));
  applyTexture(mesh, texture, viewport->createTexture(texture));
}

Orvane::TextureSource Orvane::textureSource(OVMesh* mesh) {
  TextureSource source{picture, mesh && textureExtrapolation && !picture.empty(), {}, extrapolationLength};
  if (source.matted) source.faces = mesh->projectedFaces(viewport);
  return source;
}

cv::Mat Orvane::texturePicture(const TextureSource& source) {
  if (!source.matted) return source.picture.clone();
  return mattedTextureImage(source.picture, faceMask(source.faces, source.picture.size()), source.extrapolationLength);
}

void Orvane::applyTexture(OVMesh* mesh, const cv::Mat& texture, int textureName) {
  if (meshTextures.count(mesh->id) && mesh->textureId != -1) viewport->deleteTexture(mesh->textureId);
  meshTextures[mesh->id] = texture;
  mesh->textureId = textureName;
  calculateTextureCoordinate(mesh);
}

cv::Mat Orvane::mattedTextureImage(OVMesh* mesh) {
  return mattedTextureImage(picture, mesh->renderMask(picture.cols, picture.rows, viewport), extrapolationLength);
}

cv::Mat Orvane::mattedTextureImage(const cv::Mat& picture, cv::Mat mask, int extrapolationLength) {
  // Pixels outside the matted region keep the photograph's colours: the whole picture is uploaded
  // and exported.
  cv::Mat result = picture.clone();
  // The field may be written directly: keep it to what the settings window offers (and 0, no band),
  // so that no value asks for endless morphology.
  const int iterations =
      std::clamp(extrapolationLength, 0, static_cast<int>(settingRanges.extrapolationLength.high));
  // mask stays whole: it is where the mesh shows its texture.
  cv::Mat trimap, shrunk;
  cv::dilate(mask, trimap, cv::Mat(), cv::Point(-1, -1), iterations);
  cv::erode(mask, shrunk, cv::Mat(), cv::Point(-1, -1), iterations);

  // The unknown band: reached by the growth, outside the shrunk mask.
  trimap.setTo(128, trimap != shrunk);
  const cv::Rect region = holeRectangle(trimap, 5);
  // A mesh outside the view has no region to matte.
  if (region.empty()) return result;
  const AlphaMatte matte = solveAlpha(picture(region), trimap(region));
  // An alpha that could not be solved would give foreground colours of nothing: keep the photograph.
  if (!matte.solved) return result;
  cv::Mat foreground = solveForegroundBackground(picture(region), matte.alpha).foreground;
  fillUndeterminedForeground(foreground, matte.alpha, mask(region), shrunk(region), picture(region));
  foreground.copyTo(result(region));
  return result;
}

void Orvane::calculateTextureCoordinate(OVMesh* mesh) {
  if (!mesh) return;
  if (mesh->has_halfedge_texcoords2D()) mesh->release_halfedge_texcoords2D();
  mesh->request_halfedge_texcoords2D();
  // The library leaves new coordinates uninitialised; halfedges outside every face are exported too.
  for (const OpenMesh::HalfedgeHandle halfedge : mesh->halfedges()) mesh->set_texcoord2D(halfedge, Vec2f(0, 0));
  if (mesh->type == PrimitiveNone || picture.empty()) return;

  const int width = picture.cols, height = picture.rows;
  const auto coordinateOf = [&](int vertex, double* depth) {
    return textureCoordinateOf(viewport->projectToImage(vertexPosition(*mesh, vertex), depth), width, height);
  };
  std::vector<Vec2f> vertexCoordinates(mesh->n_vertices(), Vec2f(0, 0));

  if (!hasRingStructure(*mesh)) {
    // A sphere (and any mesh without rings) shows the picture where each vertex is seen.
    for (const OpenMesh::VertexHandle vertex : mesh->vertices())
      vertexCoordinates[vertex.idx()] = coordinateOf(vertex.idx(), nullptr);
    std::vector<int> allRing(mesh->n_faces(), Ring);
    copyToHalfedges(*mesh, allRing, false, vertexCoordinates);
    return;
  }

  const std::vector<std::vector<int>>& columns = mesh->columns;
  const int rings = static_cast<int>(columns[0].size());
  const int n = static_cast<int>(columns.size());

  // The near cap is the one whose vertices, moved a little toward the axis, the depth pass shows.
  int seen[2] = {0, 0};
  for (int cap = 0; cap < 2; ++cap) {
    const int ring = cap == 0 ? 0 : rings - 1;
    for (const std::vector<int>& column : columns) {
      const Vec3d inside = vertexPosition(*mesh, column[ring]) * 0.9 + ringCentreOf(*mesh, ring) * 0.1;
      const Vec3d window = viewport->project(inside);
      if (viewport->readDepth(cv::Point(static_cast<int>(window[0]), static_cast<int>(window[1]))) > window[2] - 0.01)
        ++seen[cap];
    }
  }
  const int nearRing = seen[0] > seen[1] ? 0 : rings - 1;
  const int farRing = nearRing == 0 ? rings - 1 : 0;

  std::vector<int> vertexClass(mesh->n_vertices(), Ring);
  for (const std::vector<int>& column : columns) {
    vertexClass[column[nearRing]] = NearCap;
    vertexClass[column[farRing]] = FarCap;
  }
  std::vector<int> faceClass(mesh->n_faces(), Ring);
  for (const OpenMesh::FaceHandle face : mesh->faces()) {
    bool allNear = true, allFar = true;
    for (const OpenMesh::VertexHandle vertex : mesh->fv_range(face)) {
      allNear = allNear && vertexClass[vertex.idx()] == NearCap;
      allFar = allFar && vertexClass[vertex.idx()] == FarCap;
    }
    faceClass[face.idx()] = allNear ? NearCap : allFar ? FarCap : Ring;
  }

  // Before a ring names its silhouette, the sides are taken opposite each other.
  int silhouetteColumn[2] = {0, n / 2};
  std::vector<double> depths(n);
  std::vector<Vec2f> ownCoordinates(n);
  for (int ring = 0; ring < rings; ++ring) {
    for (int j = 0; j < n; ++j) ownCoordinates[j] = coordinateOf(columns[j][ring], &depths[j]);
    for (int side = 0; side < 2; ++side) {
      if (static_cast<size_t>(ring) >= mesh->silhouette[side].size()) continue;
      const int vertex = mesh->silhouette[side][ring];
      for (int j = 0; j < n; ++j)
        if (columns[j][ring] == vertex) silhouetteColumn[side] = j;
    }
    const std::vector<int> source = mirrorAssignment(depths, silhouetteColumn[0], silhouetteColumn[1], arcBound);
    for (int j = 0; j < n; ++j) vertexCoordinates[columns[j][ring]] = ownCoordinates[source[j]];
  }
  copyToHalfedges(*mesh, faceClass, false, vertexCoordinates);

  // Both caps show the picture of the near cap.
  for (const std::vector<int>& column : columns)
    vertexCoordinates[column[farRing]] = vertexCoordinates[column[nearRing]] = coordinateOf(column[nearRing], nullptr);
  copyToHalfedges(*mesh, faceClass, true, vertexCoordinates);
}

}  // namespace ov
