#include "orvane.h"

#include "LargeMatrixAllocator.h"
#include "PictureCodecs.h"
#include "PictureHeader.h"
#include "PictureMemory.h"
#include "RegularFile.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <future>
#include <limits>
#include <new>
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
  finishBackgroundFill(true);
  // The GL context may already be gone: textures are not released here.
  meshTextures.clear();
  for (OVMesh* mesh : meshes) delete mesh;
  meshes.clear();
  delete viewport;
  delete activeMesh;
}

void Orvane::resetScene(bool keepMeshes) {
  // The background is about to go: a fill still writing it is of no use any more.
  finishBackgroundFill(true);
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

namespace {

void say(std::string* problem, const std::string& why) {
  if (problem) *problem = why;
}

// "It is not a regular file." of "it is not a regular file".
std::string sentence(std::string clause) {
  if (!clause.empty()) clause[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(clause[0])));
  return clause + ".";
}

// Bytes in gigabytes (or megabytes below one) with one decimal.
std::string amountOf(double bytes) {
  char text[64];
  if (bytes >= 1e9)
    std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
  else
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  return text;
}

std::string sizeOf(std::uint64_t width, std::uint64_t height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// Why the current exception (an allocation or an image library failure) stopped a step.
std::string reasonOfCurrentException(const std::string& step) {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return "There is not enough memory to " + step + ".";
  } catch (const cv::Exception& error) {
    if (error.code == cv::Error::StsNoMem) return "There is not enough memory to " + step + ".";
    return "The image library could not " + step + ": " + error.err + ".";
  } catch (const std::exception& error) {
    return "Could not " + step + ": " + error.what() + ".";
  } catch (...) {
    return "Could not " + step + ".";
  }
}

}  // namespace

bool Orvane::readPictureFile(const std::string& path, std::string& bytes, PictureHeader& header,
                             std::string* problem) {
  // The image library takes the bytes as one row of a matrix, whose length is an int.
  RegularFile file = readRegularFile(path, static_cast<std::size_t>(std::numeric_limits<int>::max()));
  if (!file.read()) {
    say(problem, file.status == RegularFile::Missing ? "The file does not exist." : sentence(file.problem));
    return false;
  }
  header = readPictureHeader(file.content);
  if (header.truncated) {
    say(problem, "The JPEG file ends before its picture does: it was cut short.");
    return false;
  }
  bytes = std::move(file.content);
  return true;
}

cv::Mat Orvane::decodePictureFile(const std::string& bytes, std::string* problem) {
  cv::Mat decoded;
  try {
    decoded = decodePicture(bytes, cv::IMREAD_COLOR);
  } catch (...) {
    say(problem, reasonOfCurrentException("decode it"));
    return cv::Mat();
  }
  if (decoded.empty()) {
    const std::string codecs = pictureCodecsProblem();
    say(problem, codecs.empty() ? "It is not a picture the image library can read, or it is damaged."
                                : "The picture codecs could not be loaded: " + codecs + ".");
  }
  return decoded;
}

cv::Mat Orvane::readPicture(const std::string& path, std::string* problem) const {
  PictureHeader header;
  std::string bytes;
  if (!readPictureFile(path, bytes, header, problem)) return cv::Mat();
  if (header.knownSize()) {
    // Opening the picture gives back the open picture's maps before it makes the new ones.
    const std::uint64_t available = availableMemoryBytes() + picture.total() * kPictureBytesPerPixel;
    if (!pictureFits(header.width, header.height, available)) {
      say(problem, "At " + sizeOf(header.width, header.height) + " it needs about " +
                       amountOf(static_cast<double>(header.width) * header.height * kPictureBytesPerPixel) + " of memory, and " +
                       amountOf(static_cast<double>(available)) + " are free.");
      return cv::Mat();
    }
  }
  return decodePictureFile(bytes, problem);
}

bool Orvane::loadImage(const std::string& path, bool keepMeshes) {
  return loadImage(path, readPicture(path), keepMeshes);
}

bool Orvane::loadImage(const std::string& path, const cv::Mat& decoded, bool keepMeshes, std::string* problem) {
  bool loaded = false;
  try {
    loaded = takePictureAndEdges(path, decoded, keepMeshes);
  } catch (...) {
    say(problem, reasonOfCurrentException("find its edges"));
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

bool Orvane::setBackgroundFromFile(const std::string& path, std::string* problem) {
  const auto otherSize = [&](std::uint64_t width, std::uint64_t height) {
    say(problem, "The background picture is " + sizeOf(width, height) + "; it must have the picture's size, " +
                     sizeOf(picture.cols, picture.rows) + ".");
  };
  if (picture.empty()) {
    say(problem, "There is no picture to give a background to.");
    return false;
  }
  PictureHeader header;
  std::string bytes;
  if (!readPictureFile(path, bytes, header, problem)) return false;
  // The decoded picture may be turned a quarter as its orientation tag says: either way round
  // here, exactly once decoded.
  const auto isPictureSize = [this](std::uint64_t width, std::uint64_t height) {
    return width == static_cast<std::uint64_t>(picture.cols) && height == static_cast<std::uint64_t>(picture.rows);
  };
  if (header.knownSize() && !isPictureSize(header.width, header.height) &&
      !isPictureSize(header.height, header.width)) {
    otherSize(header.width, header.height);
    return false;
  }
  cv::Mat background = decodePictureFile(bytes, problem);
  if (background.empty()) return false;
  if (background.size() != picture.size()) {
    otherSize(background.cols, background.rows);
    return false;
  }
  finishBackgroundFill(true);
  backgroundPicture = background;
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
  if (!mesh || mesh->type == PrimitiveNone || mesh->n_vertices() == 0) return nullptr;
  OVMesh* copy = new OVMesh(*mesh);
  auto texture = meshTextures.find(mesh->id);
  if (texture != meshTextures.end()) {
    cv::Mat& own = meshTextures[copy->id] = texture->second.clone();
    copy->textureId = viewport->createTexture(own);
  }
  meshes.push_back(copy);
  return copy;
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

}  // namespace ov
