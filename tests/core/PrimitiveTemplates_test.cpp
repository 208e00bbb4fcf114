/*
 * Checks the mesh templates that primitiveTemplate returns as OBJ text for the box, cylinder and
 * sphere types. A small parser reads their vertex, face and group lines, and the tests compare
 * counts, coordinates and face orders against the formulas written out here. The last test reads
 * each template into an OVMesh with readPrimitiveTemplate and checks that vertices keep their
 * order and each polygon becomes a fan of triangles from its first vertex. PrimitiveNone and
 * unknown type numbers give empty text, and reading PrimitiveNone fails.
 */
#include "PrimitiveTemplates.h"
#include "OVMesh.h"
#include "PrimitiveType.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Mesh = OpenMesh::TriMesh_ArrayKernelT<>;

constexpr double kPi = 3.14159265358979323846;

// vertexTokens keeps each coordinate as written, so tests can count its digits and compare written
// forms; vertices holds the same values parsed.
struct Obj {
  std::vector<std::vector<std::string>> vertexTokens;  // x, y, z as written
  std::vector<std::vector<double>> vertices;
  std::vector<std::vector<int>> faces;  // zero-based
  std::vector<std::string> groups;
};

// Lines with any other key are skipped, and a face token such as "3/1" ends that face's list at
// the slash, since only plain integers are read.
Obj parse(const std::string& text) {
  Obj obj;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    if (key == "v") {
      std::vector<std::string> tokens(3);
      in >> tokens[0] >> tokens[1] >> tokens[2];
      obj.vertexTokens.push_back(tokens);
      obj.vertices.push_back({std::stod(tokens[0]), std::stod(tokens[1]), std::stod(tokens[2])});
    } else if (key == "f") {
      std::vector<int> face;
      // OBJ indices start at 1; subtracting one lets a face index obj.vertices directly.
      for (int v; in >> v;) face.push_back(v - 1);
      obj.faces.push_back(face);
    } else if (key == "g") {
      std::string name;
      // Reading to the end of the line keeps group names with spaces, such as "Mesh1 Model".
      std::getline(in >> std::ws, name);
      obj.groups.push_back(name);
    }
  }
  return obj;
}

// The written value carries `digits` significant digits of exact: it is within half a unit of the
// last of them.
void expectSignificantDigits(double written, double exact, int digits) {
  // For exact 20.5 and six digits, floor(log10 20.5) is 1, so the unit is 1e-4 and the tolerance
  // 5e-5; the added 1e-12 absorbs rounding in the computed exact value.
  const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(exact))) - (digits - 1));
  EXPECT_LE(std::fabs(written - exact), 0.5 * unit + 1e-12) << "exact " << exact;
}

TEST(PrimitiveTemplates, EachTypeHasItsGroupVertexAndPolygonCounts) {
  struct Case {
    int type;
    const char* group;
    size_t vertices, polygons;
  };
  // Cylinder: 24 bottom and 24 top vertices, 24 sides plus 2 caps. Sphere: two poles and 15 rings
  // of 32 give 482 vertices; 32 top triangles, 14 × 32 quads and 32 bottom triangles give 512
  // faces.
  const Case cases[] = {{PrimitiveBox, "Box001", 8, 6},
                        {PrimitiveCylinder, "Mesh1 Model", 48, 26},
                        {PrimitiveSphere, "Sphere001", 482, 512}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    const Obj obj = parse(primitiveTemplate(c.type));
    ASSERT_EQ(obj.groups.size(), 1u);
    EXPECT_EQ(obj.groups[0], c.group);
    EXPECT_EQ(obj.vertices.size(), c.vertices);
    EXPECT_EQ(obj.faces.size(), c.polygons);
  }
  EXPECT_TRUE(primitiveTemplate(PrimitiveNone).empty());
  // A type number outside the known ones also yields empty text.
  EXPECT_TRUE(primitiveTemplate(7).empty());
}

TEST(PrimitiveTemplates, BoxIsTheListedCube) {
  const Obj obj = parse(primitiveTemplate(PrimitiveBox));
  const std::vector<std::vector<double>> vertices = {{-25, 0, 25},  {-25, 0, -25}, {25, 0, -25},  {25, 0, 25},
                                                     {-25, 50, 25}, {25, 50, 25},  {25, 50, -25}, {-25, 50, -25}};
  const std::vector<std::vector<int>> faces = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 3, 5, 4},
                                               {3, 2, 6, 5}, {2, 1, 7, 6}, {1, 0, 4, 7}};
  EXPECT_EQ(obj.vertices, vertices);
  EXPECT_EQ(obj.faces, faces);
}

TEST(PrimitiveTemplates, CylinderFollowsItsRuleToSixSignificantDigits) {
  const Obj obj = parse(primitiveTemplate(PrimitiveCylinder));
  ASSERT_EQ(obj.vertices.size(), 48u);
  // Top vertex 24 + m sits over bottom vertex topOver[m]: the top ring starts at 0 and 1, then
  // runs back down from 23.
  const int topOver[24] = {0, 1, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
  for (int k = 0; k < 24; ++k) {
    SCOPED_TRACE("bottom vertex " + std::to_string(k));
    // Bottom vertex k lies at 10.0028 + 15k degrees on a circle of radius 20.6875 around
    // (-12.754894, -11.571298); k = 6 gives 100.0028 degrees.
    const double angle = (10.0028 + 15.0 * k) * kPi / 180.0;
    expectSignificantDigits(obj.vertices[k][0], -12.754894 + 20.6875 * std::cos(angle), 6);
    EXPECT_EQ(obj.vertices[k][1], -4.9375);
    expectSignificantDigits(obj.vertices[k][2], -11.571298 + 20.6875 * std::sin(angle), 6);
  }
  for (int m = 0; m < 24; ++m) {
    SCOPED_TRACE("top vertex " + std::to_string(24 + m));
    EXPECT_EQ(obj.vertices[24 + m][1], 29.9375);
    // Written from the same numbers, so they read back as the same floats.
    EXPECT_EQ(obj.vertexTokens[24 + m][0], obj.vertexTokens[topOver[m]][0]);
    EXPECT_EQ(obj.vertexTokens[24 + m][2], obj.vertexTokens[topOver[m]][2]);
  }

  ASSERT_EQ(obj.faces.size(), 26u);
  // The top cap follows topOver's order: 25, 24, then 26 to 47.
  std::vector<int> bottomCap, topCap = {25, 24};
  for (int k = 0; k < 24; ++k) bottomCap.push_back(k);
  for (int t = 26; t < 48; ++t) topCap.push_back(t);
  EXPECT_EQ(obj.faces.front(), bottomCap);
  EXPECT_EQ(obj.faces.back(), topCap);
  // Sides for k = 0, 23, 22, ..., 1: (b(k+1), b(k), t(k), t(k+1)).
  EXPECT_EQ(obj.faces[1], (std::vector<int>{1, 0, 24, 25}));
  EXPECT_EQ(obj.faces[2], (std::vector<int>{0, 23, 26, 24}));
  EXPECT_EQ(obj.faces[3], (std::vector<int>{23, 22, 27, 26}));
  EXPECT_EQ(obj.faces[24], (std::vector<int>{2, 1, 25, 47}));
}

TEST(PrimitiveTemplates, SphereFollowsItsRuleToFourDecimals) {
  const Obj obj = parse(primitiveTemplate(PrimitiveSphere));
  ASSERT_EQ(obj.vertices.size(), 482u);
  EXPECT_EQ(obj.vertices.front(), (std::vector<double>{0, 0, 10}));
  EXPECT_EQ(obj.vertices.back(), (std::vector<double>{0, 0, -10}));
  for (int i = 1; i <= 15; ++i)
    for (int k = 0; k < 32; ++k) {
      // Ring i sits at polar angle 11.25 i degrees, vertex k at azimuth 90 + 11.25 k, radius 10;
      // ring 8 is the equator, with z = 0.
      const double polar = 11.25 * i * kPi / 180.0, azimuth = (90.0 + 11.25 * k) * kPi / 180.0;
      const std::vector<double> expected = {10 * std::sin(polar) * std::cos(azimuth),
                                            10 * std::sin(polar) * std::sin(azimuth), 10 * std::cos(polar)};
      const std::vector<std::string>& tokens = obj.vertexTokens[1 + 32 * (i - 1) + k];
      for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(std::stod(tokens[axis]), expected[axis], 0.5e-4 + 1e-12) << "ring " << i << " vertex " << k;
        // Every coordinate is written with exactly four digits after the point.
        EXPECT_EQ(tokens[axis].substr(tokens[axis].find('.') + 1).size(), 4u) << tokens[axis];
      }
    }

  ASSERT_EQ(obj.faces.size(), 512u);
  // Index of vertex k of ring i, with k wrapped modulo 32.
  auto ring = [](int i, int k) { return 1 + 32 * (i - 1) + k % 32; };
  EXPECT_EQ(obj.faces[0], (std::vector<int>{0, 1, 2}));
  // The last top triangle closes the fan, joining vertex 32 (ring 1, k = 31) back to vertex 1.
  EXPECT_EQ(obj.faces[31], (std::vector<int>{0, 32, 1}));
  EXPECT_EQ(obj.faces[32], (std::vector<int>{ring(1, 0), ring(2, 0), ring(2, 1), ring(1, 1)}));
  EXPECT_EQ(obj.faces[32 + 14 * 32 - 1], (std::vector<int>{ring(14, 31), ring(15, 31), ring(15, 0), ring(14, 0)}));
  // Faces 480 to 511 fan around the south pole, vertex 481, in the opposite turn to the top.
  EXPECT_EQ(obj.faces[480], (std::vector<int>{481, ring(15, 1), ring(15, 0)}));
  EXPECT_EQ(obj.faces[511], (std::vector<int>{481, ring(15, 0), ring(15, 31)}));
}

// The faces of a mesh as vertex triples starting at their smallest vertex (orientation kept).
std::vector<std::vector<int>> triangles(const Mesh& mesh) {
  std::vector<std::vector<int>> result;
  for (const auto face : mesh.faces()) {
    std::vector<int> t;
    for (const auto v : mesh.fv_range(face)) t.push_back(v.idx());
    // Rotating to the smallest index keeps the winding but makes the comparison independent of
    // where a triangle starts.
    std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
    result.push_back(t);
  }
  return result;
}

TEST(PrimitiveTemplates, ReaderKeepsVertexOrderAndFansEachPolygonFromItsFirstVertex) {
  for (int type : {PrimitiveBox, PrimitiveCylinder, PrimitiveSphere}) {
    SCOPED_TRACE(type);
    const Obj obj = parse(primitiveTemplate(type));
    // An empty placeholder mesh is a plain OpenMesh triangle mesh to read into.
    OVMesh mesh(PrimitiveNone);
    ASSERT_TRUE(readPrimitiveTemplate(type, mesh));
    ASSERT_EQ(mesh.n_vertices(), obj.vertices.size());
    for (size_t v = 0; v < obj.vertices.size(); ++v)
      for (int axis = 0; axis < 3; ++axis)
        ASSERT_EQ(mesh.point(Mesh::VertexHandle(static_cast<int>(v)))[axis], static_cast<float>(obj.vertices[v][axis]));

    std::vector<std::vector<int>> fans;
    for (const std::vector<int>& polygon : obj.faces)
      for (size_t i = 1; i + 1 < polygon.size(); ++i) {
        std::vector<int> t = {polygon[0], polygon[i], polygon[i + 1]};
        std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
        fans.push_back(t);
      }
    EXPECT_EQ(triangles(mesh), fans);
  }
  OVMesh mesh(PrimitiveNone);
  // The mesh gains no vertices when the read fails.
  EXPECT_FALSE(readPrimitiveTemplate(PrimitiveNone, mesh));
  EXPECT_EQ(mesh.n_vertices(), 0u);
}

}  // namespace
