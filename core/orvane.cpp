#include "orvane.h"

#include "CurrentFailure.h"
#include "LargeMatrixAllocator.h"

#include <algorithm>
#include <filesystem>
#include <future>
#include <system_error>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ov {

Orvane::Orvane(ViewportInterface* viewport) : viewport(viewport), activeMesh(new OVMesh(PrimitiveNone)) {
  // The pictures and maps of every load are large enough to need it.
  useLargeMatrixAllocator();
}

Orvane::~Orvane() {
  cancelBackgroundFill();
  reapRetiredWorkers(true);
  // The GL context may already be gone: textures are not released here.
  meshTextures.clear();
  for (OVMesh* mesh : meshes) delete mesh;
  meshes.clear();
  delete viewport;
  delete activeMesh;
}

void Orvane::resetScene(bool keepMeshes) {
  // The background is about to go: a fill of it is of no use any more.
  cancelBackgroundFill();
  delete activeMesh;
  activeMesh = new OVMesh(PrimitiveNone);
  picture.release();
  labelMap.release();
  distanceMap.release();
  nearestLabelMap.release();
  backgroundPicture.release();
  labelsValid = false;
  borderFileProblem.clear();
  constraints.clear();
  if (keepMeshes) return;
  meshTextures.clear();
  for (OVMesh* mesh : meshes) {
    if (mesh->textureId != -1) viewport->deleteTexture(mesh->textureId);
    delete mesh;
  }
  meshes.clear();
}

bool Orvane::loadImage(const std::string& path, bool keepMeshes) {
  return loadImage(path, readPicture(path), keepMeshes);
}

bool Orvane::loadImage(const std::string& path, const cv::Mat& decoded, bool keepMeshes, std::string* problem) {
  bool loaded = false;
  try {
    loaded = takePictureAndEdges(path, decoded, keepMeshes);
  } catch (...) {
    if (problem) *problem = failureSentence("find its edges");
    // Half a picture (a picture without its edge maps, say) is no state to work on.
    resetScene(keepMeshes);
    return false;
  }
#if defined(__GLIBC__)
  // A large picture's load leaves tens of megabytes of its smaller allocations, made on the image
  // library's threads, freed but resident in the C library's heaps: they go back to the system.
  // Walking the heaps takes tens of milliseconds, which the caller need not wait for. After a
  // small picture the few megabytes serve the next load better where they are.
  if (loaded && picture.total() * picture.elemSize() >= LargeMatrixAllocator::kLargeBytes)
    heapTrim = std::async(std::launch::async, [] { malloc_trim(0); });
#endif
  return loaded;
}

bool Orvane::takePictureAndEdges(const std::string& path, const cv::Mat& decoded, bool keepMeshes) {
  // The maps that the reset releases, and those of each step, serve the steps that follow.
  BufferReuse reuse;
  resetScene(keepMeshes);
  picture = decoded;
  if (picture.empty()) {
    picture.release();
    return false;
  }
  picturePath = path;
  // The background copy only reads the picture: it is made on a thread of its own while the edges
  // are found, much of which runs on one thread.
  std::future<cv::Mat> background = std::async(std::launch::async, [this] { return picture.clone(); });
  // Most pictures have no border file; trying it anyway would fill a picture-sized zero map only
  // for Canny to replace it at once.
  std::error_code unused;
  const bool fromFile = std::filesystem::exists(borderPath(), unused) && computeBorder(BorderFromFile, nullptr);
  if (!fromFile) {
    const double threshold = 10.0;
    computeBorder(BorderCannyLabelled, &threshold);
  }
  backgroundPicture = background.get();
  return true;
}

OVMesh* Orvane::setPrimitiveType(int type) {
  // Another number has no template: its mesh would have no vertices, and a commit would put it in the
  // scene where nothing can show it.
  if (type < PrimitiveBox || type > PrimitiveNone) return nullptr;
  delete activeMesh;
  activeMesh = new OVMesh(type);
  return activeMesh;
}

OVMesh* Orvane::commitActiveMesh() {
  meshes.push_back(activeMesh);
  activeMesh = new OVMesh(activeMesh->type);
  return activeMesh;
}

void Orvane::deleteMesh(OVMesh* mesh) {
  auto found = std::find(meshes.begin(), meshes.end(), mesh);
  if (found == meshes.end()) return;
  meshes.erase(found);
  meshTextures.erase(mesh->id);
  if (mesh->textureId != -1) viewport->deleteTexture(mesh->textureId);
  constraints.erase(std::remove_if(constraints.begin(), constraints.end(),
                                   [mesh](const ConstraintRecord& record) {
                                     return std::find(record.meshes.begin(), record.meshes.end(), mesh) !=
                                            record.meshes.end();
                                   }),
                    constraints.end());
  delete mesh;
}

OVMesh* Orvane::copyMesh(OVMesh* mesh) {
  MeshCopy copy = prepareCopy(mesh);
  cv::Mat texture;
  int textureName = -1;
  if (copy.texture) {
    texture = texturePicture(*copy.texture);
    textureName = viewport->createTexture(texture);
  }
  return addCopy(std::move(copy), texture, textureName);
}

Orvane::MeshCopy Orvane::prepareCopy(OVMesh* mesh) const {
  MeshCopy copy;
  if (!mesh || mesh->type == PrimitiveNone || mesh->n_vertices() == 0) return copy;
  copy.mesh = std::make_unique<OVMesh>(*mesh);
  const auto texture = meshTextures.find(mesh->id);
  if (texture != meshTextures.end()) copy.texture = TextureSource{texture->second, false, {}, 0};
  return copy;
}

OVMesh* Orvane::addCopy(MeshCopy copy, const cv::Mat& texture, int textureName) {
  if (!copy.mesh) return nullptr;
  if (copy.texture) meshTextures[copy.mesh->id] = texture;
  // The scene gains the copy whole or not at all.
  try {
    meshes.push_back(copy.mesh.get());
  } catch (...) {
    meshTextures.erase(copy.mesh->id);
    throw;
  }
  if (copy.texture) copy.mesh->textureId = textureName;
  return copy.mesh.release();
}

void Orvane::transformMesh(OVMesh* mesh, const OpenMesh::Vec3d& translationIncrement,
                           const OpenMesh::Vec3d& scaleFactors, const Matrix33& rotationIncrement) {
  mesh->translation += translationIncrement;
  for (int k = 0; k < 3; ++k) mesh->scale[k] *= scaleFactors[k];
  mesh->rotation = multiplyMatrix33(rotationIncrement, mesh->rotation);
  if (mesh->type == PrimitiveSphere || mesh->type == PrimitiveNone) return;

  // The vertices already hold the new positions: bring the derived ring data up to date.
  for (size_t i = 0; i < mesh->ringCentres.size(); ++i) {
    const int ring = static_cast<int>(i);
    mesh->ringCentres[i] = mesh->ringCentre(ring);
    if (i < mesh->ringRadii.size()) mesh->ringRadii[i] = mesh->ringRadius(ring);
    if (i < mesh->straightRings && i < mesh->ringParams.size()) mesh->ringParams[i] *= scaleFactors[0];
  }
  const OpenMesh::Vec3d axis = mesh->ringCentre(mesh->lastStraightRing()) - mesh->ringCentre(0);
  mesh->axisLength = axis.norm();
  if (mesh->axisLength > 0) mesh->axisDir = axis / mesh->axisLength;

  for (int i = 0; i < 4; ++i) {
    const OpenMesh::Vec3d window = viewport->project(mesh->anchorVertex(i));
    mesh->anchors[i] = {window[0], window[1]};
  }
  for (size_t i = mesh->straightRings; i < mesh->ringCentres.size(); ++i) {
    const size_t sample = i - mesh->straightRings;
    if (sample >= mesh->bendPath.size()) break;
    const OpenMesh::Vec3d window = viewport->project(mesh->ringCentres[i]);
    mesh->bendPath[sample] = {window[0], window[1]};
  }
}

void Orvane::transformMeshAbout(OVMesh* mesh, const OpenMesh::Vec3d& pivot, double scaleFactor,
                                const Matrix33& rotationIncrement) {
  const OpenMesh::Vec3d fromPivot = mesh->centroid + mesh->translation - pivot;
  const OpenMesh::Vec3d translationIncrement = scaleFactor * (rotationIncrement * fromPivot) - fromPivot;
  transformMesh(mesh, translationIncrement, OpenMesh::Vec3d(scaleFactor, scaleFactor, scaleFactor),
                rotationIncrement);
}

void Orvane::scaleMeshAbout(OVMesh* mesh, const OpenMesh::Vec3d& pivot, double factor) {
  for (const OVMesh::VertexHandle v : mesh->vertices()) {
    const OpenMesh::Vec3d p(mesh->point(v));
    mesh->set_point(v, OVMesh::Point(pivot + factor * (p - pivot)));
  }
  transformMeshAbout(mesh, pivot, factor, unitAxes());
}

}  // namespace ov
