// GCC 12 reports OpenMesh appending default-constructed (uninitialised) vectors to its property arrays
// (mesh construction, the OBJ importer) at locations inside the standard library's headers; only a
// pragma ahead of every include reaches them.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "PrimitiveTemplates.h"

#include "Angles.h"

#include "PrimitiveType.h"

// Including the IO manager's header registers OpenMesh's readers, the OBJ reader among them.
#include <OpenMesh/Core/IO/MeshIO.hh>

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>
#include <vector>

namespace {

// OBJ text must use a decimal point whatever locale the application runs in.
std::ostringstream objStream() {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  return out;
}

// One "f" line of zero-based vertex indices (OBJ counts from 1).
void writeFace(std::ostringstream& out, const std::vector<int>& vertices) {
  out << 'f';
  for (int v : vertices) out << ' ' << v + 1;
  out << '\n';
}

// Face order: bottom square, top square, then the four sides; each side runs bottom edge first.
const char* const kBox =
    "# Box\n"
    "v -25 0 25\n"
    "v -25 0 -25\n"
    "v 25 0 -25\n"
    "v 25 0 25\n"
    "v -25 50 25\n"
    "v 25 50 25\n"
    "v 25 50 -25\n"
    "v -25 50 -25\n"
    "g Box001\n"
    "f 1 2 3 4\n"
    "f 5 6 7 8\n"
    "f 1 4 6 5\n"
    "f 4 3 7 6\n"
    "f 3 2 8 7\n"
    "f 2 1 5 8\n";

std::string cylinderTemplate() {
  constexpr int kSides = 24;
  constexpr double kRadius = 20.6875, kCentreX = -12.754894, kCentreZ = -11.571298;
  constexpr double kBottomY = -4.9375, kTopY = 29.9375;
  constexpr double kFirstAngle = 10.0028, kStep = 15.0;

  // The top ring runs over the bottom vertices 0, 1, 23, 22, ..., 2.
  auto bottomBelowTop = [](int m) { return m < 2 ? m : kSides + 1 - m; };
  // The inverse: the top vertex index above bottom vertex k, so k = 0 gives 24 and k = 23 gives 48
  // + 1 - 23 = 26, which bottomBelowTop(2) maps back to 23.
  auto topAbove = [](int k) { return k < 2 ? kSides + k : 2 * kSides + 1 - k; };

  std::vector<double> x(kSides), z(kSides);
  for (int k = 0; k < kSides; ++k) {
    // 24 steps of 15 degrees from 10.0028 close the full circle.
    const double angle = ov::radians(kFirstAngle + kStep * k);
    x[k] = kCentreX + kRadius * std::cos(angle);
    z[k] = kCentreZ + kRadius * std::sin(angle);
  }

  std::ostringstream out = objStream();
  out << "# Cylinder\n" << std::setprecision(6);
  // x and z are computed once per k and printed again for the top ring, so both rings get
  // identical text.
  for (int k = 0; k < kSides; ++k) out << "v " << x[k] << ' ' << kBottomY << ' ' << z[k] << '\n';
  for (int m = 0; m < kSides; ++m) {
    const int k = bottomBelowTop(m);
    out << "v " << x[k] << ' ' << kTopY << ' ' << z[k] << '\n';
  }
  out << "g Mesh1 Model\n";

  std::vector<int> bottomCap;
  for (int k = 0; k < kSides; ++k) bottomCap.push_back(k);
  writeFace(out, bottomCap);
  // Side quads for k = 0, 23, 22, ..., 1.
  for (int s = 0; s < kSides; ++s) {
    // s = 0 gives k = 0, and s = 1 gives 23; next wraps with the modulo, so k = 23 writes the quad
    // {0, 23, 26, 24}.
    const int k = s == 0 ? 0 : kSides - s;
    const int next = (k + 1) % kSides;
    writeFace(out, {next, k, topAbove(k), topAbove(next)});
  }
  // The top ring is 25, 24, 26, ..., 47, which lies over bottom vertices 1, 0, 23, ..., 2: the
  // bottom cap's order reversed, so the top cap faces the other way.
  std::vector<int> topCap{kSides + 1, kSides};
  for (int t = kSides + 2; t < 2 * kSides; ++t) topCap.push_back(t);
  writeFace(out, topCap);
  return out.str();
}

std::string sphereTemplate() {
  constexpr int kRings = 15, kPerRing = 32;
  constexpr double kRadius = 10.0, kPolarStep = 11.25, kFirstAzimuth = 90.0, kAzimuthStep = 11.25;
  // 1 + 15 * 32 = 481: the index after the north pole and all the ring vertices.
  constexpr int kSouthPole = 1 + kRings * kPerRing;

  // Rings count from 1; the modulo wraps k = 32 back to the ring's first vertex, so ring 15, k =
  // 31 is 480.
  auto ringVertex = [](int ring, int k) { return 1 + kPerRing * (ring - 1) + (k % kPerRing); };
  // Four decimals; a rounded zero is written without a minus sign.
  auto coordinate = [](double v) {
    const double rounded = std::round(v * 1e4) / 1e4;
    // -0.0 compares equal to 0.0, so this returns positive zero.
    return rounded == 0.0 ? 0.0 : rounded;
  };

  std::ostringstream out = objStream();
  out << "# Sphere\n" << std::fixed << std::setprecision(4);
  auto writeVertex = [&](double x, double y, double z) {
    out << "v " << coordinate(x) << ' ' << coordinate(y) << ' ' << coordinate(z) << '\n';
  };
  writeVertex(0, 0, kRadius);
  for (int i = 1; i <= kRings; ++i) {
    // Polar angles run from 11.25 to 168.75 degrees; 16 steps would reach the south pole.
    const double polar = ov::radians(kPolarStep * i);
    const double ringRadius = kRadius * std::sin(polar), height = kRadius * std::cos(polar);
    for (int k = 0; k < kPerRing; ++k) {
      const double azimuth = ov::radians(kFirstAzimuth + kAzimuthStep * k);
      writeVertex(ringRadius * std::cos(azimuth), ringRadius * std::sin(azimuth), height);
    }
  }
  writeVertex(0, 0, -kRadius);
  out << "g Sphere001\n";

  // North cap: a fan of 32 triangles from vertex 0 to each pair of neighbours on ring 1.
  for (int k = 0; k < kPerRing; ++k) writeFace(out, {0, ringVertex(1, k), ringVertex(1, k + 1)});
  for (int i = 1; i < kRings; ++i)
    for (int k = 0; k < kPerRing; ++k)
      writeFace(out, {ringVertex(i, k), ringVertex(i + 1, k), ringVertex(i + 1, k + 1), ringVertex(i, k + 1)});
  // The south cap lists each ring pair in reverse, k + 1 before k, so that it faces outwards like
  // the north cap.
  for (int k = 0; k < kPerRing; ++k) writeFace(out, {kSouthPole, ringVertex(kRings, k + 1), ringVertex(kRings, k)});
  return out.str();
}

}  // namespace

std::string primitiveTemplate(int type) {
  switch (type) {
  case PrimitiveBox:
    return kBox;
  case PrimitiveCylinder: {
    // Built on the first call only; C++ makes the initialisation of this local static thread-safe,
    // and each call returns a copy.
    static const std::string text = cylinderTemplate();
    return text;
  }
  case PrimitiveSphere: {
    static const std::string text = sphereTemplate();
    return text;
  }
  default:
    return {};
  }
}

bool readPrimitiveTemplate(int type, OpenMesh::TriMesh_ArrayKernelT<>& mesh) {
  // Cleared first, so a type without a template leaves the mesh empty.
  mesh.clear();
  const std::string text = primitiveTemplate(type);
  if (text.empty()) return false;
  std::istringstream stream(text);
  OpenMesh::IO::Options options;
  // The ".OBJ" extension chooses the OBJ reader for the in-memory stream.
  return OpenMesh::IO::read_mesh(mesh, stream, ".OBJ", options);
}
