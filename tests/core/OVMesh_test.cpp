// GCC 12 reports OpenMesh appending default-constructed vectors to its property arrays (requesting texture
// coordinates below) inside the standard library's headers; only a pragma ahead of every include reaches them.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "OVMesh.h"

#include "FakeViewport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <set>

namespace {

using Vec3d = OpenMesh::Vec3d;

constexpr double kPi = 3.14159265358979323846;

// Reads a vertex position by index as a Vec3d for comparisons.
Vec3d at(const OVMesh& mesh, int vertex) {
  const OVMesh::Point p = mesh.point(OVMesh::VertexHandle(vertex));
  return {p[0], p[1], p[2]};
}

void expectNear(const Vec3d& actual, const Vec3d& expected, double tolerance) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// Converts degrees to the cosine and sine that rotationFromAxis takes.
Matrix33 turn(const Vec3d& axis, double degrees) {
  return rotationFromAxis(axis, std::cos(degrees * kPi / 180), std::sin(degrees * kPi / 180));
}

Vec3d faceNormal(const OVMesh& mesh, int face) {
  const OVMesh::Normal n = mesh.normal(OVMesh::FaceHandle(face));
  return {n[0], n[1], n[2]};
}

// Averages the template vertices alone, leaving out any vertex added later by ring operations.
Vec3d meanOfTemplateVertices(const OVMesh& mesh) {
  Vec3d sum(0, 0, 0);
  for (const OVMesh::TemplateRecord& record : mesh.templateRecords) sum += at(mesh, record.index);
  return sum / static_cast<double>(mesh.templateRecords.size());
}

// ---------------------------------------------------------------- templates

TEST(OVMeshTemplate, TopologyCentroidAndExtentsOfEachType) {
  struct Case {
    int type;
    size_t vertices, faces, columns, sideFaces;
    Vec3d centroid, extents;
  };
  // Box and cylinder vertex counts are columns x 2 rings (4 x 2, 24 x 2) and their side faces are
  // 2 per column; the sphere has no columns. The cylinder's centroid lies off the origin.
  const Case cases[] = {
      {PrimitiveBox, 8, 12, 4, 8, {0, 25, 0}, {50, 50, 50}},
      {PrimitiveCylinder, 48, 92, 24, 48, {-12.754894, 12.5, -11.571298}, {41.21776, 34.875, 41.21776}},
      {PrimitiveSphere, 482, 960, 0, 0, {0, 0, 0}, {20, 20, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const OVMesh mesh(c.type);
    EXPECT_EQ(mesh.n_vertices(), c.vertices);
    EXPECT_EQ(mesh.n_faces(), c.faces);
    EXPECT_EQ(mesh.columns.size(), c.columns);
    EXPECT_EQ(mesh.sideFaces.size(), c.sideFaces);
    expectNear(mesh.centroid, c.centroid, 1e-4);
    expectNear(mesh.bboxMax - mesh.bboxMin, c.extents, 1e-4);
    ASSERT_EQ(mesh.templateRecords.size(), c.vertices);
    for (size_t v = 0; v < c.vertices; ++v) {
      EXPECT_EQ(mesh.templateRecords[v].index, static_cast<int>(v));
      EXPECT_EQ(mesh.templateRecords[v].position, at(mesh, static_cast<int>(v)));
    }
    // A fresh mesh is unplaced and has no rings yet.
    EXPECT_FALSE(mesh.visible);
    // A zero scale marks a mesh that setTransform has not placed yet.
    EXPECT_EQ(mesh.scale, Vec3d(0, 0, 0));
    EXPECT_TRUE(mesh.ringCentres.empty());
    EXPECT_EQ(mesh.straightRings, 0u);
    EXPECT_TRUE(mesh.has_vertex_status() && mesh.has_face_status() && mesh.has_edge_status());
    EXPECT_TRUE(mesh.has_vertex_normals() && mesh.has_face_normals());
  }
  const OVMesh placeholder(PrimitiveNone);
  EXPECT_EQ(placeholder.n_vertices(), 0u);
  EXPECT_TRUE(placeholder.columns.empty());
}

TEST(OVMeshTemplate, ColumnsPairEachBottomVertexWithTheTopVertexAboveIt) {
  const OVMesh box(PrimitiveBox);
  // Each column lists its bottom vertex, then its top one; the box's top indices run 4, 7, 6, 5,
  // so they must not be taken to follow column order.
  EXPECT_EQ(box.columns, (std::vector<std::vector<int>>{{0, 4}, {1, 7}, {2, 6}, {3, 5}}));

  const OVMesh cylinder(PrimitiveCylinder);
  ASSERT_EQ(cylinder.columns.size(), 24u);
  for (int k = 0; k < 24; ++k) {
    // Columns 0 and 1 have tops 24 and 25; from column 2 on the top ring runs backwards, so column
    // 2 takes 47 and column 23 takes 26.
    const int top = k < 2 ? 24 + k : 49 - k;
    EXPECT_EQ(cylinder.columns[k], (std::vector<int>{k, top})) << "column " << k;
  }
}

TEST(OVMeshTemplate, SideFacesAreTheFacesBetweenTheTwoRings) {
  for (int type : {PrimitiveBox, PrimitiveCylinder}) {
    const OVMesh mesh(type);
    // The bottom ring holds the first half of the indices and the top ring the second, so a side
    // face is one with vertices in both halves.
    const int half = static_cast<int>(mesh.n_vertices()) / 2;
    std::set<int> listed(mesh.sideFaces.begin(), mesh.sideFaces.end());
    EXPECT_TRUE(std::is_sorted(mesh.sideFaces.begin(), mesh.sideFaces.end()));
    for (const auto face : mesh.faces()) {
      int low = 0, high = 0;
      for (const auto v : mesh.fv_range(face)) ++(v.idx() < half ? low : high);
      EXPECT_EQ(listed.count(face.idx()) == 1, low > 0 && high > 0) << "type " << type << " face " << face.idx();
    }
  }
}

TEST(OVMeshTemplate, BoxAnchorsAreTheCornersOfTwoBottomEdgesAndTheCornerAbove) {
  const OVMesh box(PrimitiveBox);
  EXPECT_EQ(box.anchorVertex(0), Vec3d(-25, 0, -25));
  EXPECT_EQ(box.anchorVertex(1), Vec3d(25, 0, -25));  // A1 - A0 along x
  EXPECT_EQ(box.anchorVertex(2), Vec3d(-25, 50, -25));
  EXPECT_EQ(box.anchorVertex(3), Vec3d(-25, 0, 25));  // A3 - A0 along z
}

TEST(OVMeshTemplate, CylinderAnchorsSpanADiameterAndAQuarterTurnOfThePlacedProfile) {
  OVMesh cylinder(PrimitiveCylinder);
  const double s = 0.5;
  // Placed at half scale under a tilt, so the anchors are checked in world space rather than in
  // the template's frame.
  cylinder.setTransform({3, -2, 1}, {s, s, s}, multiplyMatrix33(turn({1, 0, 0}, 35), turn({0, 1, 0}, 20)), false);
  const Vec3d up = cylinder.rotation * Vec3d(0, 1, 0);
  // The template cylinder's radius 20.6875 and height 34.875, both scaled by s.
  const double radius = 20.6875 * s, height = 34.875 * s;

  const Vec3d a0 = cylinder.anchorVertex(0), a1 = cylinder.anchorVertex(1), a2 = cylinder.anchorVertex(2),
              a3 = cylinder.anchorVertex(3);
  const Vec3d bottomCentre = cylinder.ringCentre(0);
  // A1 and A3 are the ends of a diameter of the bottom ring; A0 lies on that ring a quarter turn
  // from A1, in the plane across the axis; A2 is A0 raised by the height along the axis.
  expectNear((a1 + a3) * 0.5, bottomCentre, 1e-4);
  EXPECT_NEAR((a1 - a3).norm(), 2 * radius, 1e-4);
  EXPECT_NEAR((a0 - bottomCentre).norm(), radius, 1e-4);
  EXPECT_NEAR(OpenMesh::dot(a0 - bottomCentre, a1 - bottomCentre), 0, 1e-3);
  EXPECT_NEAR(OpenMesh::dot(a0 - bottomCentre, up), 0, 1e-4);
  expectNear(a2 - a0, up * height, 1e-4);
}

// ---------------------------------------------------------------- ids and copies

TEST(OVMeshId, FirstMeshOfTheProcessHasIdOne) {
  // The threadsafe style re-runs the test binary in a child process, where the id counter has not
  // moved yet; exiting with the id makes code 1 show that the first mesh gets id 1.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style runs the statement in a fresh process, where no mesh was made before.
  EXPECT_EXIT(
      {
        const int id = OVMesh(PrimitiveNone).id;
        std::exit(id);
      },
      ::testing::ExitedWithCode(1), "");
}

TEST(OVMeshId, EveryConstructionAndCopyTakesTheNextId) {
  // nextMeshId is the shared counter that every construction and copy draws from and advances by
  // one.
  const int first = nextMeshId;
  const OVMesh box(PrimitiveBox);
  const OVMesh placeholder(PrimitiveNone);
  const OVMesh copy(box);
  const OVMesh copyOfCopy(copy);
  EXPECT_EQ(box.id, first);
  EXPECT_EQ(placeholder.id, first + 1);
  EXPECT_EQ(copy.id, first + 2);  // not the source's id, nor the one after it
  EXPECT_EQ(copyOfCopy.id, first + 3);
  EXPECT_EQ(nextMeshId, first + 4);
}

// A box or cylinder snapped to the given number of straight rings and bent with the given number of
// bend rings (the last being the top ring), each bend ring raised along the axis above the last
// straight ring, as the sweep leaves it.
void snapAndBend(OVMesh& mesh, int straightRings, int bendRings) {
  // rebuildRings resets the mesh to its template's two end rings before any ring is inserted.
  mesh.rebuildRings();
  const double length = mesh.ringParams.back();
  // straightRings - 2 inner rings go in at equal steps; with 4 straight rings they sit at a third
  // and two thirds of the axis length.
  for (int i = 1; i + 1 < straightRings; ++i) mesh.insertRing(length * i / (straightRings - 1), mesh.ringRadii[0]);
  mesh.buildSideFaces();
  // rebuildBendFaces ends the last straight segment at a copy of the top ring, which becomes ring
  // straightRings - 1.
  mesh.rebuildBendFaces();
  // appendRings(n) adds n ring entries of radius zero but only n - 1 new vertex rings; the
  // existing top ring stays last in every column and serves as the final bend ring.
  mesh.appendRings(bendRings);
  const int first = static_cast<int>(mesh.straightRings);
  for (int ring = first; ring < first + bendRings; ++ring) {
    // Bend ring k above the last straight ring is lifted 0.2 x (k + 1) of the axis length, so the
    // three bend rings of a 4-ring mesh sit 0.2, 0.4 and 0.6 lengths above it.
    const Vec3d lift = mesh.axisDir * (length * 0.2 * (ring - first + 1));
    for (const std::vector<int>& column : mesh.columns) {
      const OVMesh::VertexHandle vertex(column[ring]);
      const OVMesh::Point p = mesh.point(OVMesh::VertexHandle(column[first - 1]));
      mesh.set_point(vertex, p + OVMesh::Point(lift[0], lift[1], lift[2]));
    }
    // appendRings leaves the new rings at radius zero and no centre, so both are set here from the
    // moved vertices and the last straight ring.
    mesh.ringCentres[ring] = mesh.ringCentre(ring);
    mesh.ringRadii[ring] = mesh.ringRadii[first - 1];
  }
  // buildBendFaces joins the copy ring, the placeholder rings and the top ring with faces.
  mesh.buildBendFaces();
}

TEST(OVMeshCopy, CopiesEverythingButIdTextureAndBendNormal) {
  OVMesh source(PrimitiveCylinder);
  source.setTransform({1, 2, 3}, {0.5, 0.5, 0.5}, turn({0, 0, 1}, 30), true);
  snapAndBend(source, 4, 3);
  source.visible = true;
  source.textureId = 9;
  source.bendNormal = {0, 0, 1};
  source.bendZ = 0.25;
  source.centre = {4, 5, 6};
  source.anchors = {OpenMesh::Vec2d(1, 2), OpenMesh::Vec2d(3, 4), OpenMesh::Vec2d(5, 6), OpenMesh::Vec2d(7, 8)};
  source.rootChoice = true;
  source.bendPath = {{10, 20}, {30, 40}};
  source.updateBoundingBox();
  FakeViewport viewport;
  source.computeSilhouette(&viewport);
  ASSERT_FALSE(source.silhouette[0].empty());

  // The source has been placed, snapped, bent and given a silhouette, so every kind of state a
  // copy may carry is set.
  const OVMesh copy(source);
  EXPECT_EQ(copy.id, source.id + 1);
  // These are not carried over: the copy takes the next id, has no texture (-1) and a zero bend
  // normal.
  EXPECT_EQ(copy.textureId, -1);
  EXPECT_EQ(copy.bendNormal, Vec3d(0, 0, 0));

  EXPECT_EQ(copy.type, source.type);
  EXPECT_EQ(copy.visible, source.visible);
  EXPECT_EQ(copy.silhouette, source.silhouette);
  EXPECT_EQ(copy.columns, source.columns);
  EXPECT_EQ(copy.ringCentres, source.ringCentres);
  EXPECT_EQ(copy.ringRadii, source.ringRadii);
  EXPECT_EQ(copy.ringParams, source.ringParams);
  EXPECT_EQ(copy.sideFaces, source.sideFaces);
  EXPECT_EQ(copy.straightFaces, source.straightFaces);
  EXPECT_EQ(copy.bendFaces, source.bendFaces);
  EXPECT_EQ(copy.axisDir, source.axisDir);
  EXPECT_EQ(copy.axisLength, source.axisLength);
  EXPECT_EQ(copy.translation, source.translation);
  EXPECT_EQ(copy.scale, source.scale);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(copy.rotation(r, c), source.rotation(r, c));
  EXPECT_EQ(copy.centre, source.centre);
  EXPECT_EQ(copy.bendZ, source.bendZ);
  EXPECT_EQ(copy.anchors, source.anchors);
  EXPECT_EQ(copy.rootChoice, source.rootChoice);
  ASSERT_EQ(copy.templateRecords.size(), source.templateRecords.size());
  for (size_t i = 0; i < copy.templateRecords.size(); ++i) {
    EXPECT_EQ(copy.templateRecords[i].index, source.templateRecords[i].index);
    EXPECT_EQ(copy.templateRecords[i].position, source.templateRecords[i].position);
  }
  EXPECT_EQ(copy.centroid, source.centroid);
  EXPECT_EQ(copy.bboxMin, source.bboxMin);
  EXPECT_EQ(copy.bboxMax, source.bboxMax);
  EXPECT_EQ(copy.straightRings, source.straightRings);
  EXPECT_EQ(copy.bendPath, source.bendPath);

  ASSERT_EQ(copy.n_vertices(), source.n_vertices());
  ASSERT_EQ(copy.n_faces(), source.n_faces());
  for (const auto v : source.vertices()) {
    EXPECT_EQ(copy.point(v), source.point(v));
    EXPECT_EQ(copy.normal(v), source.normal(v));
  }
}

TEST(OVMeshCopy, CopyIsIndependentAndKeepsItsStatusAndNormals) {
  OVMesh source(PrimitiveCylinder);
  snapAndBend(source, 4, 3);
  const size_t vertices = source.n_vertices(), faces = source.n_faces();
  const OVMesh::Point first = source.point(OVMesh::VertexHandle(0));

  OVMesh copy(source);
  ASSERT_TRUE(copy.has_vertex_status() && copy.has_face_status() && copy.has_edge_status());
  ASSERT_TRUE(copy.has_vertex_normals() && copy.has_face_normals());
  // Deleting and collecting garbage needs the status flags; the normals must be the copy's own.
  copy.setTransform({5, 0, 0}, {1, 1, 1}, turn({1, 0, 0}, 90), true);
  copy.rebuildRings();
  // Back to the template: 48 vertices, and 44 faces, the 92 template faces less its 48 side faces,
  // which is the caps.
  EXPECT_EQ(copy.n_vertices(), 48u);
  EXPECT_EQ(copy.n_faces(), 44u);
  // The copy's bottom normal turned from -y to -z while the source kept -y, so the copy has
  // normals of its own.
  expectNear(faceNormal(copy, 0), {0, 0, -1}, 1e-5);

  EXPECT_EQ(source.n_vertices(), vertices);
  EXPECT_EQ(source.n_faces(), faces);
  EXPECT_EQ(source.point(OVMesh::VertexHandle(0)), first);
  expectNear(faceNormal(source, 0), {0, -1, 0}, 1e-5);
}

// ---------------------------------------------------------------- placement

TEST(OVMeshTransform, IdentityPutsEveryTemplateVertexBack) {
  for (int type : {PrimitiveBox, PrimitiveCylinder, PrimitiveSphere}) {
    OVMesh mesh(type);
    // An odd placement first, then the identity, shows that vertices are placed from their
    // template positions and not from where the last placement left them.
    mesh.setTransform({1, -2, 3}, {0.5, 2, 0}, turn({1, 1, 0}, 40), false);
    mesh.setTransform({0, 0, 0}, {1, 1, 1}, unitAxes(), false);
    for (const OVMesh::TemplateRecord& record : mesh.templateRecords)
      ASSERT_EQ(at(mesh, record.index), record.position) << "type " << type << " vertex " << record.index;
  }
}

TEST(OVMeshTransform, CentroidMovesByTheTranslationWhateverRotationAndScale) {
  struct Case {
    Vec3d translation, scale;
    Matrix33 rotation;
  };
  const Case cases[] = {
      {{0, 0, 0}, {1, 1, 1}, turn({0, 0, 1}, 90)},
      {{1, 2, 3}, {2, 0.5, 3}, turn({1, 2, 3}, 77)},
      {{-4, 0, 9}, {0, 0, 0}, unitAxes()},
      {{0.3, -0.1, 0}, {0.01, 0.02, 0.03}, multiplyMatrix33(turn({0, 1, 0}, -30), turn({1, 0, 0}, 120))},
  };
  for (int type : {PrimitiveBox, PrimitiveCylinder}) {
    for (const Case& c : cases) {
      OVMesh mesh(type);
      mesh.setTransform(c.translation, c.scale, c.rotation, false);
      // Every template vertex moves to the centroid plus its rotated, scaled offset plus the
      // translation, so the offsets average to zero and the mean lands on centroid + translation,
      // even at scale zero.
      expectNear(meanOfTemplateVertices(mesh), mesh.centroid + c.translation, 1e-4);
      EXPECT_EQ(mesh.translation, c.translation);
      EXPECT_EQ(mesh.scale, c.scale);
    }
  }
}

TEST(OVMeshTransform, VertexMovesByRotationOfItsScaledOffsetFromTheCentroid) {
  OVMesh box(PrimitiveBox);
  // Vertex 0 is (-25, 0, 25), 25 below the centroid (0, 25, 0) on y. Scaled by 2 along x:
  // (-50, -25, 25); a quarter turn about y takes z to x and x to -z: (25, -25, 50).
  box.setTransform({1, 2, 3}, {2, 1, 1}, turn({0, 1, 0}, 90), false);
  expectNear(at(box, 0), Vec3d(25, -25, 50) + Vec3d(0, 25, 0) + Vec3d(1, 2, 3), 1e-5);
}

TEST(OVMeshTransform, RingVerticesAddedLaterStayWhereTheyAre) {
  OVMesh cylinder(PrimitiveCylinder);
  cylinder.rebuildRings();
  // The new ring's 24 vertices follow the 48 template vertices, as indices 48 to 71.
  cylinder.insertRing(cylinder.ringParams.back() / 2, 5);
  std::vector<OVMesh::Point> added;
  for (size_t v = 48; v < cylinder.n_vertices(); ++v) added.push_back(cylinder.point(OVMesh::VertexHandle(v)));
  ASSERT_EQ(added.size(), 24u);

  // setTransform moves only the vertices listed in templateRecords; the inserted ring must keep
  // its points bit for bit.
  cylinder.setTransform({10, 0, 0}, {2, 2, 2}, turn({0, 0, 1}, 45), false);
  for (size_t v = 48; v < cylinder.n_vertices(); ++v)
    EXPECT_EQ(cylinder.point(OVMesh::VertexHandle(v)), added[v - 48]) << "vertex " << v;
  EXPECT_NE(cylinder.point(OVMesh::VertexHandle(0)),
            OVMesh::Point(cylinder.templateRecords[0].position[0], cylinder.templateRecords[0].position[1],
                          cylinder.templateRecords[0].position[2]));
}

TEST(OVMeshTransform, NormalsFollowOnlyWhenAsked) {
  OVMesh box(PrimitiveBox);
  const OVMesh::Normal bottom = box.normal(OVMesh::FaceHandle(0));
  EXPECT_NEAR(bottom[1], -1, 1e-6);
  // A quarter turn about x takes the bottom's outward normal -y to -z.
  box.setTransform({0, 0, 0}, {1, 1, 1}, turn({1, 0, 0}, 90), false);
  // Without the last argument the stored normals are left as they were, even though the vertices
  // turned.
  EXPECT_EQ(box.normal(OVMesh::FaceHandle(0)), bottom);
  box.setTransform({0, 0, 0}, {1, 1, 1}, turn({1, 0, 0}, 90), true);
  EXPECT_NEAR(box.normal(OVMesh::FaceHandle(0))[2], -1, 1e-6);
  // With it, face normals follow the turn and vertex normals come out unit length.
  EXPECT_NEAR(box.normal(OVMesh::VertexHandle(0)).norm(), 1, 1e-6);
}

TEST(OVMeshTransform, BoundingBoxFollowsTheVertices) {
  OVMesh box(PrimitiveBox);
  // Twice the height about the centroid's y of 25: y from 0 to 50 becomes -25 to 75, then +2 gives
  // -23 to 77; x and z keep +-25 and shift by 1 and 3.
  box.setTransform({1, 2, 3}, {1, 2, 1}, unitAxes(), false);
  box.updateBoundingBox();
  expectNear(box.bboxMin, {-24, -23, -22}, 1e-5);
  expectNear(box.bboxMax, {26, 77, 28}, 1e-5);
}

// ---------------------------------------------------------------- axis centre and the last straight ring

TEST(OVMeshAxis, SphereAndPlaceholderAxisCentreIsTheirCentre) {
  OVMesh sphere(PrimitiveSphere);
  sphere.centre = {1, 2, 3};
  EXPECT_EQ(sphere.axisCentre(), Vec3d(1, 2, 3));
  EXPECT_EQ(sphere.ringCentre(0), Vec3d(1, 2, 3));
  EXPECT_EQ(sphere.ringRadius(0), 0);
  EXPECT_EQ(sphere.anchorVertex(2), Vec3d(1, 2, 3));
  const OVMesh placeholder(PrimitiveNone);
  EXPECT_EQ(placeholder.axisCentre(), Vec3d(0, 0, 0));
}

TEST(OVMeshAxis, UnsolvedMeshReadsItsTopRingAsTheLastStraightRing) {
  OVMesh cylinder(PrimitiveCylinder);
  ASSERT_EQ(cylinder.straightRings, 0u);
  // With straightRings still 0 the top ring, ring 1, stands in as the last straight ring.
  EXPECT_EQ(cylinder.lastStraightRing(), 1);
  expectNear(cylinder.axisCentre(), {-12.754894, 12.5, -11.571298}, 1e-4);
  // Anchor 2 is column 14's vertex on the last straight ring; column 14's top is 49 - 14 = 35.
  EXPECT_EQ(cylinder.anchorVertex(2), at(cylinder, 35));  // column 14's top vertex
}

TEST(OVMeshAxis, LastStraightRingOfABentMeshIsTheCopyBelowTheBend) {
  OVMesh cylinder(PrimitiveCylinder);
  snapAndBend(cylinder, 4, 3);
  // 4 straight rings, the copy of the top ring from rebuildBendFaces and two placeholder rings
  // make 7 entries per column. Ring 3, the copy, is the last straight ring and ring 6 the top.
  ASSERT_EQ(cylinder.columns[0].size(), 7u);
  EXPECT_EQ(cylinder.lastStraightRing(), 3);
  EXPECT_EQ(cylinder.anchorVertex(2), at(cylinder, cylinder.columns[14][3]));
  // The axis centre is the midpoint between ring 0's centre and the last straight ring's centre,
  // not the top ring's.
  expectNear(cylinder.axisCentre(), (cylinder.ringCentre(0) + cylinder.ringCentre(3)) * 0.5, 1e-9);

  // Rebuilding the rings leaves straightRings for buildSideFaces; the top ring stands in meanwhile.
  cylinder.rebuildRings();
  // Each column is back to two entries while straightRings still reads 4, and lastStraightRing
  // gives 1 regardless.
  EXPECT_EQ(cylinder.lastStraightRing(), 1);
  EXPECT_EQ(cylinder.anchorVertex(2), at(cylinder, 35));
}

// ---------------------------------------------------------------- ring operations

TEST(OVMeshRings, RebuildRingsMeasuresTheTwoEndRings) {
  OVMesh cylinder(PrimitiveCylinder);
  cylinder.rebuildRings();
  ASSERT_EQ(cylinder.ringCentres.size(), 2u);
  // The end ring centres lie 34.875 apart along y, under the centroid's x and z.
  expectNear(cylinder.ringCentres[0], {-12.754894, -4.9375, -11.571298}, 1e-4);
  expectNear(cylinder.ringCentres[1], {-12.754894, 29.9375, -11.571298}, 1e-4);
  EXPECT_NEAR(cylinder.ringRadii[0], 20.6875, 1e-4);
  EXPECT_NEAR(cylinder.ringRadii[1], 20.6875, 1e-4);
  ASSERT_EQ(cylinder.ringParams.size(), 2u);
  EXPECT_EQ(cylinder.ringParams[0], 0);
  EXPECT_NEAR(cylinder.ringParams[1], 34.875, 1e-5);
  EXPECT_NEAR(cylinder.axisLength, 34.875, 1e-5);
  expectNear(cylinder.axisDir, {0, 1, 0}, 1e-6);
  // rebuildRings removes the side faces, leaving the 44 cap faces.
  EXPECT_EQ(cylinder.n_faces(), 44u);  // the caps
}

TEST(OVMeshRings, InsertRingOutsideTheAxisChangesNothing) {
  OVMesh cylinder(PrimitiveCylinder);
  cylinder.rebuildRings();
  const double length = cylinder.ringParams.back();
  // Only positions strictly inside the axis make a ring; either end, beyond either end, below zero
  // and NaN all leave the mesh alone.
  for (double position : {0.0, -1.0, length, length + 1, std::numeric_limits<double>::quiet_NaN()}) {
    cylinder.insertRing(position, 3);
    EXPECT_EQ(cylinder.ringParams.size(), 2u) << position;
    EXPECT_EQ(cylinder.columns[0].size(), 2u) << position;
    EXPECT_EQ(cylinder.n_vertices(), 48u) << position;
  }
  // Without rebuildRings there are no ring parameters, so even a position inside the axis is
  // refused.
  OVMesh unsolved(PrimitiveCylinder);
  unsolved.insertRing(1, 3);
  EXPECT_EQ(unsolved.n_vertices(), 48u);
}

TEST(OVMeshRings, InsertRingKeepsTheRingsInAxisOrderAndCopiesRingZerosShape) {
  OVMesh cylinder(PrimitiveCylinder);
  cylinder.setTransform({0, 0, 0}, {1, 1, 1}, turn({1, 0, 1}, 50), false);
  cylinder.rebuildRings();
  const double length = cylinder.ringParams.back();
  cylinder.insertRing(0.75 * length, 4);
  cylinder.insertRing(0.25 * length, 2);
  cylinder.insertRing(0.5 * length, 3);
  // At equal positions the newer ring goes before the one already there, which gives the radii
  // order 2, 7, 3, 4 below.
  cylinder.insertRing(0.5 * length, 7);  // equal positions: the newer ring goes first

  const std::vector<double> params = {0, 0.25 * length, 0.5 * length, 0.5 * length, 0.75 * length, length};
  ASSERT_EQ(cylinder.ringParams.size(), params.size());
  for (size_t i = 0; i < params.size(); ++i) EXPECT_NEAR(cylinder.ringParams[i], params[i], 1e-9);
  const std::vector<double> radii = {2, 7, 3, 4};
  for (size_t i = 1; i + 1 < params.size(); ++i) {
    SCOPED_TRACE("ring " + std::to_string(i));
    EXPECT_EQ(cylinder.ringRadii[i], radii[i - 1]);
    // An inner ring's centre lies on the axis through ring 0's centre, its position along the axis
    // measured from there.
    const Vec3d centre = cylinder.ringCentres[0] + cylinder.axisDir * params[i];
    expectNear(cylinder.ringCentres[i], centre, 1e-9);
    for (const std::vector<int>& column : cylinder.columns) {
      ASSERT_EQ(column.size(), params.size());
      // Every column's offset from ring 0's centre, divided by ring 0's radius, is the same on
      // each inserted ring: a new ring is ring 0's outline scaled to its own radius.
      const Vec3d shape0 = (at(cylinder, column[0]) - cylinder.ringCentres[0]) / cylinder.ringRadii[0];
      expectNear((at(cylinder, column[i]) - centre) / radii[i - 1], shape0, 1e-5);
    }
  }
}

TEST(OVMeshRings, ScaleRingPutsEveryBoxCornerAtTheRadius) {
  OVMesh box(PrimitiveBox);
  box.setTransform({1, 1, 1}, {0.1, 0.2, 0.1}, turn({0, 1, 1}, 30), false);
  box.rebuildRings();
  const Vec3d centre = box.ringCentres[1];
  // The box's ring radius is measured to its corners, and scaling keeps the ring's centre where it
  // was.
  box.scaleRing(1, 4.5);
  EXPECT_EQ(box.ringRadii[1], 4.5);
  for (const std::vector<int>& column : box.columns) EXPECT_NEAR((at(box, column[1]) - centre).norm(), 4.5, 1e-5);
  expectNear(box.ringCentre(1), centre, 1e-5);
  // Ring 0 is untouched and a ring that does not exist is ignored.
  EXPECT_NEAR((at(box, 0) - box.ringCentres[0]).norm(), box.ringRadii[0], 1e-5);
  // Only rings 0 and 1 exist, so ring 2 and ring -1 are ignored.
  box.scaleRing(2, 1);
  box.scaleRing(-1, 1);
  EXPECT_EQ(box.ringRadii.size(), 2u);
}

TEST(OVMeshRings, AppendRingsAddsPlaceholderRingsBelowTheTopRing) {
  OVMesh cylinder(PrimitiveCylinder);
  cylinder.rebuildRings();
  cylinder.buildSideFaces();
  cylinder.rebuildBendFaces();
  const size_t vertices = cylinder.n_vertices();
  const std::vector<int> tops = [&] {
    std::vector<int> t;
    for (const std::vector<int>& column : cylinder.columns) t.push_back(column.back());
    return t;
  }();
  // A count of zero or less appends nothing.
  cylinder.appendRings(0);
  cylinder.appendRings(-2);
  EXPECT_EQ(cylinder.ringCentres.size(), 2u);
  EXPECT_EQ(cylinder.n_vertices(), vertices);

  // Three ring entries of radius zero follow the two measured ones, but only two new vertex rings
  // are made; each column's last vertex is still its old top vertex.
  cylinder.appendRings(3);
  EXPECT_EQ(cylinder.ringCentres.size(), 5u);
  EXPECT_EQ(cylinder.ringRadii, (std::vector<double>{cylinder.ringRadii[0], cylinder.ringRadii[1], 0, 0, 0}));
  EXPECT_EQ(cylinder.n_vertices(), vertices + 2 * 24);
  for (size_t j = 0; j < cylinder.columns.size(); ++j) {
    EXPECT_EQ(cylinder.columns[j].size(), 5u);
    EXPECT_EQ(cylinder.columns[j].back(), tops[j]);
  }
}

// Every listed index names a live element; every face is a cap or listed exactly once, and the side
// and bend faces join the rings they belong to.
void expectConsistentBookkeeping(const OVMesh& mesh, size_t capFaces) {
  const int vertices = static_cast<int>(mesh.n_vertices()), faces = static_cast<int>(mesh.n_faces());
  std::map<int, int> ringOf;
  for (const std::vector<int>& column : mesh.columns)
    for (size_t r = 0; r < column.size(); ++r) {
      ASSERT_TRUE(column[r] >= 0 && column[r] < vertices) << column[r];
      ASSERT_FALSE(mesh.status(OVMesh::VertexHandle(column[r])).deleted());
      // ringOf maps a vertex to its ring index; a failed emplace means a vertex stands in two
      // columns or twice in one.
      ASSERT_TRUE(ringOf.emplace(column[r], static_cast<int>(r)).second) << "vertex listed twice " << column[r];
    }
  for (const OVMesh::TemplateRecord& record : mesh.templateRecords) ASSERT_LT(record.index, vertices);
  for (const std::vector<int>& side : mesh.silhouette)
    for (int v : side) ASSERT_TRUE(v >= 0 && v < vertices);

  std::map<int, char> listed;
  auto enter = [&](const std::vector<int>& list, char kind) {
    for (int f : list) {
      ASSERT_TRUE(f >= 0 && f < faces) << f;
      ASSERT_FALSE(mesh.status(OVMesh::FaceHandle(f)).deleted()) << f;
      ASSERT_TRUE(listed.emplace(f, kind).second) << "face listed twice " << f;
    }
  };
  enter(mesh.sideFaces, 's');
  enter(mesh.bendFaces, 'b');
  // Straight faces must all be among the side faces.
  for (int f : mesh.straightFaces) ASSERT_EQ(listed.count(f) ? listed[f] : 0, 's') << f;
  // Faces in no list count as caps; the given cap count must account for the rest of the mesh.
  EXPECT_EQ(listed.size() + capFaces, mesh.n_faces());

  const int lastStraight = static_cast<int>(mesh.straightRings) - 1;
  std::set<std::vector<int>> triangles;
  for (const auto face : mesh.faces()) {
    std::vector<int> t, rings;
    for (const auto v : mesh.fv_range(face)) {
      t.push_back(v.idx());
      rings.push_back(ringOf.count(v.idx()) ? ringOf[v.idx()] : -1);
    }
    std::sort(t.begin(), t.end());
    // The sorted vertex triple is the key, so a face repeated in another winding order is still
    // caught.
    EXPECT_TRUE(triangles.insert(t).second) << "duplicate face " << face.idx();
    const auto kind = listed.find(face.idx());
    if (kind == listed.end()) continue;
    const int low = *std::min_element(rings.begin(), rings.end()), high = *std::max_element(rings.begin(), rings.end());
    // A listed face joins exactly two neighbouring rings; a vertex outside every column reads as
    // ring -1 and fails this.
    EXPECT_EQ(high, low + 1) << "face " << face.idx() << " joins rings " << low << " and " << high;
    if (kind->second == 's') {
      // Side faces stay at or below the last straight ring and bend faces at or above it, so the
      // two kinds meet only at that ring.
      EXPECT_LE(high, lastStraight) << "side face " << face.idx();
    } else {
      EXPECT_GE(low, lastStraight) << "bend face " << face.idx();
    }
  }
  // A vertex that no face uses means a removal left it behind.
  for (const auto v : mesh.vertices()) EXPECT_FALSE(mesh.is_isolated(v)) << "isolated vertex " << v.idx();
}

// Closed means no boundary halfedge; ending the straight part at the copy ring opens the mesh
// until the bend faces join it to the top ring.
bool isClosed(const OVMesh& mesh) {
  for (const auto h : mesh.halfedges())
    if (mesh.is_boundary(h)) return false;
  return true;
}

TEST(OVMeshRings, SweepSequencesKeepEveryListedIndexValid) {
  for (int type : {PrimitiveBox, PrimitiveCylinder}) {
    SCOPED_TRACE(type);
    OVMesh mesh(type);
    mesh.setTransform({0.5, 0, -1}, {0.03, 0.05, 0.03}, turn({1, 0, 0}, 20), true);
    const size_t templateVertices = mesh.n_vertices();
    // Each segment between two neighbouring rings has two triangles per column.
    const size_t c = mesh.columns.size(), segment = 2 * c;
    // The cap faces are the template faces that are not side faces: 12 - 8 = 4 for the box, 92 -
    // 48 = 44 for the cylinder.
    const size_t caps = mesh.n_faces() - mesh.sideFaces.size();

    mesh.rebuildRings();
    EXPECT_EQ(mesh.n_vertices(), templateVertices);
    EXPECT_EQ(mesh.n_faces(), caps);
    expectConsistentBookkeeping(mesh, caps);

    // Straight: 4 rings.
    const double length = mesh.ringParams.back();
    mesh.insertRing(length / 3, mesh.ringRadii[0] * 1.1);
    mesh.insertRing(2 * length / 3, mesh.ringRadii[0] * 0.9);
    mesh.buildSideFaces();
    EXPECT_EQ(mesh.straightRings, 4u);
    EXPECT_EQ(mesh.n_vertices(), templateVertices + 2 * c);
    EXPECT_EQ(mesh.n_faces(), caps + 3 * segment);
    EXPECT_EQ(mesh.sideFaces.size(), 3 * segment);
    // Four rings make three segments; straightFaces are the top segment's faces, which stand last
    // in sideFaces.
    EXPECT_EQ(mesh.straightFaces,
              std::vector<int>(mesh.sideFaces.end() - static_cast<long>(segment), mesh.sideFaces.end()));
    EXPECT_TRUE(isClosed(mesh));
    expectConsistentBookkeeping(mesh, caps);

    // First bend: the last straight segment now ends at a copy of the top ring.
    for (int call = 0; call < 2; ++call) {
      mesh.rebuildBendFaces();
      EXPECT_TRUE(mesh.straightFaces.empty());
      // The copy ring adds c vertices while the face count stays the same, and the mesh is open
      // between the copy and the top ring.
      EXPECT_EQ(mesh.n_vertices(), templateVertices + 3 * c);
      EXPECT_EQ(mesh.n_faces(), caps + 3 * segment);
      EXPECT_EQ(mesh.sideFaces.size(), 3 * segment);
      EXPECT_EQ(mesh.ringCentres.size(), 4u);
      for (const std::vector<int>& column : mesh.columns) EXPECT_EQ(column.size(), 5u);
      EXPECT_FALSE(isClosed(mesh));
      expectConsistentBookkeeping(mesh, caps);
    }
    // The copy sits exactly where the top ring is until the bend moves the rings above it.
    for (const std::vector<int>& column : mesh.columns) EXPECT_EQ(at(mesh, column[3]), at(mesh, column[4]));

    mesh.appendRings(3);
    // appendRings(3) adds only two vertex rings, so 3c becomes 5c.
    EXPECT_EQ(mesh.n_vertices(), templateVertices + 5 * c);
    mesh.buildBendFaces();
    // Copy, two placeholder rings and the top ring make three bend segments.
    EXPECT_EQ(mesh.bendFaces.size(), 3 * segment);
    EXPECT_EQ(mesh.n_faces(), caps + 6 * segment);
    EXPECT_TRUE(isClosed(mesh));
    expectConsistentBookkeeping(mesh, caps);

    // A re-sweep of the bend with fewer rings.
    mesh.rebuildBendFaces();
    EXPECT_EQ(mesh.n_vertices(), templateVertices + 3 * c);
    EXPECT_EQ(mesh.n_faces(), caps + 3 * segment);
    expectConsistentBookkeeping(mesh, caps);
    mesh.appendRings(2);
    mesh.buildBendFaces();
    EXPECT_EQ(mesh.n_faces(), caps + 5 * segment);
    EXPECT_TRUE(isClosed(mesh));
    expectConsistentBookkeeping(mesh, caps);

    // A new snap starts again from the template's two rings and removes the bend and its copy ring.
    mesh.rebuildRings();
    EXPECT_EQ(mesh.n_vertices(), templateVertices);
    EXPECT_EQ(mesh.n_faces(), caps);
    EXPECT_TRUE(mesh.sideFaces.empty() && mesh.bendFaces.empty() && mesh.straightFaces.empty());
    for (const std::vector<int>& column : mesh.columns) EXPECT_EQ(column.size(), 2u);
    expectConsistentBookkeeping(mesh, caps);
    mesh.insertRing(length / 2, mesh.ringRadii[0]);
    mesh.buildSideFaces();
    EXPECT_EQ(mesh.n_faces(), caps + 2 * segment);
    EXPECT_TRUE(isClosed(mesh));
    expectConsistentBookkeeping(mesh, caps);

    // The template vertices never moved in the arrays.
    for (const OVMesh::TemplateRecord& record : mesh.templateRecords)
      EXPECT_FALSE(mesh.status(OVMesh::VertexHandle(record.index)).deleted());
  }
}

// The rings of a snapping pass built in full: the axis cut into count equal parts.
void buildEvenRings(OVMesh& mesh, int count) {
  // count equal parts means count - 1 inner rings and count + 1 rings in all; a count of 1 leaves
  // the two end rings.
  mesh.rebuildRings();
  for (int i = 1; i < count; ++i) mesh.insertRing(i * mesh.axisLength / count, mesh.ringRadii[0]);
}

// What a ring operation may change, for comparing two meshes or one mesh before and after.
struct RingState {
  // Point and face lists are read in index order, so equality also means the same numbering.
  std::vector<OVMesh::Point> points;
  std::vector<std::vector<int>> columns, faces;
  std::vector<OpenMesh::Vec3d> ringCentres;
  std::vector<double> ringRadii, ringParams;
  std::vector<int> sideFaces, straightFaces;
  std::array<std::vector<int>, 2> silhouette;
  Vec3d axisDir;
  double axisLength;
  unsigned int straightRings;

  explicit RingState(const OVMesh& mesh)
      : columns(mesh.columns),
        ringCentres(mesh.ringCentres),
        ringRadii(mesh.ringRadii),
        ringParams(mesh.ringParams),
        sideFaces(mesh.sideFaces),
        straightFaces(mesh.straightFaces),
        silhouette(mesh.silhouette),
        axisDir(mesh.axisDir),
        axisLength(mesh.axisLength),
        straightRings(mesh.straightRings) {
    for (const auto v : mesh.vertices()) points.push_back(mesh.point(v));
    for (const auto f : mesh.faces()) {
      faces.emplace_back();
      for (const auto v : mesh.fv_range(f)) faces.back().push_back(v.idx());
    }
  }

  bool operator==(const RingState& o) const {
    return points == o.points && columns == o.columns && faces == o.faces && ringCentres == o.ringCentres &&
           ringRadii == o.ringRadii && ringParams == o.ringParams && sideFaces == o.sideFaces &&
           straightFaces == o.straightFaces && silhouette == o.silhouette && axisDir == o.axisDir &&
           axisLength == o.axisLength && straightRings == o.straightRings;
  }
};

TEST(OVMeshRings, RespacingBuildsWhatTheFullRebuildBuilds) {
  // Ring counts before and after: kept, more, fewer, from and to no inner ring.
  const std::pair<int, int> counts[] = {{5, 5}, {5, 8}, {8, 5}, {1, 4}, {4, 1}, {1, 1}};
  for (int type : {PrimitiveBox, PrimitiveCylinder}) {
    for (const auto& [before, after] : counts) {
      SCOPED_TRACE("type " + std::to_string(type) + ", " + std::to_string(before) + " to " + std::to_string(after));
      OVMesh mesh(type);
      mesh.setTransform({0.5, 0, -1}, {0.03, 0.05, 0.03}, turn({1, 0, 0}, 20), false);
      buildEvenRings(mesh, before);
      // Each ring gets its own radius, 1 + 0.1 x ring times its old one, so the rings differ
      // before respacing.
      for (int ring = 0; ring <= before; ++ring) mesh.scaleRing(ring, mesh.ringRadii[ring] * (1 + 0.1 * ring));
      mesh.buildSideFaces();
      FakeViewport viewport;
      // A silhouette computed now must be cleared by respacing, since its vertex indices may no
      // longer name ring vertices.
      mesh.computeSilhouette(&viewport);

      // A new placement, as on the next mouse move.
      mesh.setTransform({0.4, 0.1, -1}, {0.031, 0.048, 0.029}, turn({1, 0.2, 0}, 23), false);
      // The copy is taken after the new placement, so the full rebuild below starts from the same
      // placement that respacing sees.
      OVMesh rebuilt(mesh);
      // respaceStraightRings returns true when it has moved the existing mesh to the new ring
      // count; its points must equal the full rebuild's exactly, not only nearly.
      ASSERT_TRUE(mesh.respaceStraightRings(after));
      buildEvenRings(rebuilt, after);
      EXPECT_TRUE(RingState(mesh).points == RingState(rebuilt).points);
      EXPECT_EQ(mesh.columns, rebuilt.columns);
      EXPECT_EQ(mesh.ringCentres, rebuilt.ringCentres);
      EXPECT_EQ(mesh.ringRadii, rebuilt.ringRadii);
      EXPECT_EQ(mesh.ringParams, rebuilt.ringParams);
      EXPECT_EQ(mesh.axisDir, rebuilt.axisDir);
      EXPECT_EQ(mesh.axisLength, rebuilt.axisLength);
      EXPECT_TRUE(mesh.silhouette[0].empty() && mesh.silhouette[1].empty());

      for (int ring = 0; ring <= after; ++ring) {
        mesh.scaleRing(ring, mesh.ringRadii[ring] * (1.2 - 0.05 * ring));
        rebuilt.scaleRing(ring, rebuilt.ringRadii[ring] * (1.2 - 0.05 * ring));
      }
      // After respacing, refreshSideFaces must yield the same faces, numbering and normals that
      // buildSideFaces yields on the rebuilt mesh.
      mesh.refreshSideFaces();
      rebuilt.buildSideFaces();
      EXPECT_TRUE(RingState(mesh) == RingState(rebuilt));
      for (const auto v : mesh.vertices()) ASSERT_EQ(mesh.normal(v), rebuilt.normal(v)) << "vertex " << v.idx();
      for (const auto f : mesh.faces()) ASSERT_EQ(mesh.normal(f), rebuilt.normal(f)) << "face " << f.idx();
      expectConsistentBookkeeping(mesh, mesh.n_faces() - mesh.sideFaces.size());
      EXPECT_TRUE(isClosed(mesh));
    }
  }
}

TEST(OVMeshRings, RespacingRefusesMeshesWhoseRingsItCannotReuse) {
  struct Case {
    const char* name;
    std::function<void(OVMesh&)> prepare;
    int count;
  };
  const auto snapped = [](int count) {
    return [count](OVMesh& mesh) {
      buildEvenRings(mesh, count);
      mesh.buildSideFaces();
    };
  };
  // Each case leaves a mesh that respacing must refuse, returning false without changing anything
  // RingState records.
  const Case cases[] = {
      {"the template's own faces", [](OVMesh&) {}, 1},
      {"no ring count", snapped(3), 0},
      {"a bend", [](OVMesh& mesh) { snapAndBend(mesh, 4, 3); }, 3},
      {"the straight part of a bend about to be swept",
       [&](OVMesh& mesh) {
         snapped(3)(mesh);
         mesh.rebuildBendFaces();
       },
       3},
      {"rings inserted out of order",
       [](OVMesh& mesh) {
         mesh.rebuildRings();
         mesh.insertRing(2 * mesh.axisLength / 3, mesh.ringRadii[0]);
         mesh.insertRing(mesh.axisLength / 3, mesh.ringRadii[0]);
         mesh.buildSideFaces();
       },
       3},
      {"an axis collapsed since",
       [&](OVMesh& mesh) {
         snapped(3)(mesh);
         mesh.setTransform({0, 0, 0}, {1, 0, 1}, unitAxes(), false);
       },
       3},
      {"texture coordinates",
       [&](OVMesh& mesh) {
         snapped(3)(mesh);
         // Only the halfedge texture coordinates differ from a mesh that is respaced.
         mesh.request_halfedge_texcoords2D();
       },
       3},
  };
  for (int type : {PrimitiveBox, PrimitiveCylinder}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", type " + std::to_string(type));
      OVMesh mesh(type);
      mesh.setTransform({0.5, 0, -1}, {0.03, 0.05, 0.03}, turn({0, 0, 1}, 10), false);
      c.prepare(mesh);
      const RingState before(mesh);
      EXPECT_FALSE(mesh.respaceStraightRings(c.count));
      EXPECT_TRUE(RingState(mesh) == before);
    }
    // Each case above differs in one point from a mesh that is reused.
    OVMesh mesh(type);
    mesh.setTransform({0.5, 0, -1}, {0.03, 0.05, 0.03}, turn({0, 0, 1}, 10), false);
    snapped(3)(mesh);
    // A three-part snap in the same placement, with nothing else done, is respaced.
    EXPECT_TRUE(mesh.respaceStraightRings(3));
  }
}

TEST(OVMeshRings, RingOperationsDoNothingWithoutRings) {
  // Sphere and placeholder have no columns, so every ring operation must leave their vertices,
  // faces and ring lists as they are.
  for (int type : {PrimitiveSphere, PrimitiveNone}) {
    OVMesh mesh(type);
    const size_t vertices = mesh.n_vertices(), faces = mesh.n_faces();
    mesh.rebuildRings();
    mesh.buildSideFaces();
    mesh.rebuildBendFaces();
    mesh.buildBendFaces();
    mesh.insertRing(1, 1);
    mesh.scaleRing(0, 1);
    EXPECT_EQ(mesh.n_vertices(), vertices);
    EXPECT_EQ(mesh.n_faces(), faces);
    EXPECT_TRUE(mesh.ringCentres.empty());
  }
  // Bend operations before the first buildSideFaces leave the template alone.
  OVMesh cylinder(PrimitiveCylinder);
  cylinder.rebuildBendFaces();
  cylinder.buildBendFaces();
  // Still the template's 92 faces and two-entry columns: without side faces there is no straight
  // part for a bend to start from.
  EXPECT_EQ(cylinder.n_faces(), 92u);
  EXPECT_EQ(cylinder.columns[0].size(), 2u);
}

TEST(OVMeshRingsDeathTest, DeletingVerticesThatAreNotTheLastOnesIsCaught) {
#ifdef NDEBUG
  GTEST_SKIP() << "assertions are compiled out";
#else
  OVMesh cylinder(PrimitiveCylinder);
  snapAndBend(cylinder, 3, 3);
  // A ring inserted after the bend puts vertices behind the bend's; rebuilding the bend would then
  // renumber them.
  cylinder.insertRing(cylinder.ringParams.back() / 3, 1);
  EXPECT_DEATH(cylinder.rebuildBendFaces(), "only the last vertices");
#endif
}

// The ring re-use truncates the library's arrays, trusting that no kept element names a dropped one. A
// vertex of ring 0, which no deleted face touches, is made to name the last halfedge, as a library that
// left such references behind would: the truncation stops the program instead of keeping the mesh.
TEST(OVMeshRingsDeathTest, TruncationThatLeavesAReferenceToADroppedElementStopsTheProgram) {
  // The death statement runs in a child process that re-runs the test binary from the start.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  OVMesh box(PrimitiveBox);
  box.setTransform({0, 0, -1}, {0.03, 0.05, 0.03}, unitAxes(), false);
  buildEvenRings(box, 5);
  box.buildSideFaces();
  const OVMesh::VertexHandle bottom(box.columns[0].front());
  // The last halfedge belongs to the segments that respacing to two parts removes, so this vertex
  // names an element the truncation drops.
  box.set_halfedge_handle(bottom, OVMesh::HalfedgeHandle(static_cast<int>(box.n_halfedges()) - 1));
  EXPECT_DEATH(box.respaceStraightRings(2),
               "array layout is not the one the ring re-use truncates: a vertex naming a dropped halfedge");
}

// ---------------------------------------------------------------- projection

FakeViewport::Camera cameraAt(const Vec3d& eye) {
  FakeViewport::Camera camera;
  camera.eye = eye;
  return camera;
}

// A cylinder 0.7 high and 0.41 in radius about the origin, its axis tilted towards the camera, with
// rings at both ends and two between.
OVMesh projectedCylinder() {
  OVMesh cylinder(PrimitiveCylinder);
  // Translating by minus the centroid puts the centroid at the origin; at scale 0.02 the height is
  // 34.875 x 0.02 = 0.6975 and the radius 20.6875 x 0.02 = 0.41375.
  cylinder.setTransform(-cylinder.centroid, {0.02, 0.02, 0.02}, turn({1, 0, 0}, 30), true);
  cylinder.rebuildRings();
  // Rings at a third and two thirds of the axis make four rings, two ends and two between.
  cylinder.insertRing(cylinder.ringParams.back() / 3, cylinder.ringRadii[0]);
  cylinder.insertRing(2 * cylinder.ringParams.back() / 3, cylinder.ringRadii[0]);
  return cylinder;
}

Vec3d windowOf(FakeViewport& viewport, const OVMesh& mesh, int vertex) { return viewport.project(at(mesh, vertex)); }

// Side of the projected ring centre the vertex lies on: -1 left, +1 right.
int sideOf(FakeViewport& viewport, const OVMesh& mesh, int ring, int vertex) {
  // Only the window x coordinates are compared, so a vertex at the same x as the centre counts as
  // the right side.
  return windowOf(viewport, mesh, vertex)[0] < viewport.project(mesh.ringCentres[ring])[0] ? -1 : 1;
}

TEST(OVMeshSilhouette, PicksTheOutlineExtremesOfEveryRingOnBothSides) {
  FakeViewport viewport(cameraAt({0.4, 0.2, 5}));
  OVMesh cylinder = projectedCylinder();
  cylinder.computeSilhouette(&viewport);
  const size_t rings = cylinder.columns[0].size();
  ASSERT_EQ(cylinder.silhouette[0].size(), rings);
  ASSERT_EQ(cylinder.silhouette[1].size(), rings);

  // Ring 0's first pick fixes which side silhouette[0] stands for on every ring.
  const int firstSide = sideOf(viewport, cylinder, 0, cylinder.silhouette[0][0]);
  for (size_t r = 0; r < rings; ++r) {
    SCOPED_TRACE("ring " + std::to_string(r));
    // The farthest projected vertex on each side of the projected centre.
    const Vec3d centre = viewport.project(cylinder.ringCentres[r]);
    std::map<int, std::pair<double, int>> farthest;
    for (const std::vector<int>& column : cylinder.columns) {
      const Vec3d w = windowOf(viewport, cylinder, column[r]);
      // Squared window distance in x and y; depth plays no part.
      const double d = (w[0] - centre[0]) * (w[0] - centre[0]) + (w[1] - centre[1]) * (w[1] - centre[1]);
      auto& best = farthest[sideOf(viewport, cylinder, static_cast<int>(r), column[r])];
      // The map's default entry starts at distance 0, so any vertex off the centre replaces it.
      if (d > best.first) best = {d, column[r]};
    }
    EXPECT_EQ(cylinder.silhouette[0][r], farthest[firstSide].second);
    EXPECT_EQ(cylinder.silhouette[1][r], farthest[-firstSide].second);
  }
}

// The second pick is the farthest projection among the vertices more than the ring's own radius from the
// first pick: on a ring much narrower than ring 0 (no chord of it is as long as ring 0's radius), on one
// much wider, and on one whose first pick has a neighbour pushed out to reach farther than the other side,
// it is still the outline vertex on the other side.
TEST(OVMeshSilhouette, TheSecondPickIsOnTheOtherSideOfRingsOfEveryRadius) {
  FakeViewport viewport(cameraAt({0.4, 0.2, 5}));
  OVMesh cylinder = projectedCylinder();
  const double radius = cylinder.ringRadii[0];
  // Ring 1 at 0.3 of ring 0's radius has a diameter of 0.6 radius, shorter than ring 0's radius;
  // ring 2 at 2.5 times is much wider.
  cylinder.scaleRing(1, 0.3 * radius);
  cylinder.scaleRing(2, 2.5 * radius);
  cylinder.computeSilhouette(&viewport);
  const int count = static_cast<int>(cylinder.columns.size());
  int firstColumn = 0;
  while (cylinder.columns[firstColumn][3] != cylinder.silhouette[0][3]) ++firstColumn;
  // The column after the first pick's, or the one before it when the first pick is in the last
  // column.
  const int neighbour = cylinder.columns[(firstColumn + (firstColumn + 1 == count ? -1 : 1)) % count][3];
  ASSERT_NE(neighbour, cylinder.columns[0][3]) << "ring 3's radius is measured at column 0";
  const Vec3d centre3 = cylinder.ringCentres[3];
  // The neighbour is pushed 8% further from ring 3's centre, so it may reach farther than anything
  // on the other side.
  const Vec3d pushed = centre3 + (at(cylinder, neighbour) - centre3) * 1.08;
  cylinder.set_point(OVMesh::VertexHandle(neighbour), OVMesh::Point(pushed[0], pushed[1], pushed[2]));
  cylinder.computeSilhouette(&viewport);
  for (int r : {1, 2, 3}) {
    SCOPED_TRACE("ring " + std::to_string(r));
    const int first = cylinder.silhouette[0][r], second = cylinder.silhouette[1][r];
    EXPECT_EQ(sideOf(viewport, cylinder, r, second), -sideOf(viewport, cylinder, r, first));
    // Of the vertices on the second pick's side, none projects farther from the ring's centre.
    const Vec3d centre = viewport.project(cylinder.ringCentres[r]);
    const auto reach = [&](int vertex) {
      const Vec3d w = windowOf(viewport, cylinder, vertex);
      return std::hypot(w[0] - centre[0], w[1] - centre[1]);
    };
    for (const std::vector<int>& column : cylinder.columns)
      if (sideOf(viewport, cylinder, r, column[r]) == sideOf(viewport, cylinder, r, second)) {
        // No vertex on the second pick's side projects farther from the ring's centre than the
        // second pick itself.
        EXPECT_LE(reach(column[r]), reach(second)) << "vertex " << column[r];
      }
  }
}

TEST(OVMeshSilhouette, FirstSideStaysOnTheSameSideFromRingToRing) {
  FakeViewport viewport;
  OVMesh cylinder = projectedCylinder();
  cylinder.computeSilhouette(&viewport);
  const int side0 = cylinder.silhouette[0][0];
  const int firstSide = sideOf(viewport, cylinder, 0, side0);
  // Ring 1's extreme opposite to ring 0's first pick is pushed outwards, so that on its own ring it is
  // now the farthest of all.
  const int opposite = cylinder.silhouette[1][1];
  const Vec3d centre = cylinder.ringCentres[1];
  // Pushed 20% outwards, the vertex becomes the farthest of its ring, yet it must stay second, on
  // the side opposite ring 0's first pick.
  const Vec3d pushed = centre + (at(cylinder, opposite) - centre) * 1.2;
  cylinder.set_point(OVMesh::VertexHandle(opposite), OVMesh::Point(pushed[0], pushed[1], pushed[2]));

  cylinder.computeSilhouette(&viewport);
  for (size_t r = 0; r < cylinder.silhouette[0].size(); ++r) {
    EXPECT_EQ(sideOf(viewport, cylinder, static_cast<int>(r), cylinder.silhouette[0][r]), firstSide) << "ring " << r;
    EXPECT_EQ(sideOf(viewport, cylinder, static_cast<int>(r), cylinder.silhouette[1][r]), -firstSide) << "ring " << r;
  }
  EXPECT_EQ(cylinder.silhouette[1][1], opposite);
  EXPECT_EQ(cylinder.silhouette[0][0], side0);
}

TEST(OVMeshSilhouette, MeshesWithoutRingsHaveNoSilhouette) {
  FakeViewport viewport;
  OVMesh sphere(PrimitiveSphere);
  // A stale entry shows that computeSilhouette clears the lists when it finds no rings.
  sphere.silhouette[0] = {1};
  sphere.computeSilhouette(&viewport);
  EXPECT_TRUE(sphere.silhouette[0].empty() && sphere.silhouette[1].empty());
  OVMesh unsolved(PrimitiveCylinder);  // no ring centres yet
  unsolved.computeSilhouette(&viewport);
  EXPECT_TRUE(unsolved.silhouette[0].empty());
}

TEST(OVMeshMask, RowZeroIsThePicturesTopRow) {
  FakeViewport viewport;
  viewport.setPictureSize(200, 160);
  OVMesh box(PrimitiveBox);
  // A 0.1-unit box centred 0.12 above the view axis: about 36 pixels wide, 43 pixels above the middle.
  box.setTransform(Vec3d(0, 0.12, 0) - box.centroid, {0.002, 0.002, 0.002}, turn({1, 1, 0}, 25), false);
  const cv::Mat mask = box.renderMask(200, 160, &viewport);
  ASSERT_EQ(mask.type(), CV_8UC1);
  ASSERT_EQ(mask.rows, 160);
  ASSERT_EQ(mask.cols, 200);

  // projectToImage counts rows from the bottom and the mask from the top, so the filled pixel is
  // at row 160 - 1 - y.
  const cv::Point centre = viewport.projectToImage(Vec3d(0, 0.12, 0), nullptr);  // rows counted from the bottom
  EXPECT_EQ(mask.at<uchar>(160 - 1 - centre.y, centre.x), 255);
  // The same row counted from the top lies below the middle, where the box is not.
  EXPECT_EQ(mask.at<uchar>(centre.y, centre.x), 0);
  int filled = 0;
  for (int row = 0; row < mask.rows; ++row)
    for (int col = 0; col < mask.cols; ++col) {
      const uchar value = mask.at<uchar>(row, col);
      ASSERT_TRUE(value == 0 || value == 255);
      if (value == 0) continue;
      ++filled;
      // The box sits above the view axis, so every filled pixel is in the top half, rows below 80.
      EXPECT_LT(row, 80) << "filled pixel below the middle at column " << col;
    }
  EXPECT_GT(filled, 20 * 20);
}

TEST(OVMeshMask, MeshOutsideThePictureLeavesTheMaskEmpty) {
  FakeViewport viewport;
  viewport.setPictureSize(200, 160);
  OVMesh cylinder(PrimitiveCylinder);
  // Moved 1.2 to the right of the view axis, the cylinder falls outside a 200 x 160 picture.
  cylinder.setTransform(Vec3d(1.2, 0, 0) - cylinder.centroid, {0.01, 0.01, 0.01}, unitAxes(), false);
  const cv::Mat mask = cylinder.renderMask(200, 160, &viewport);
  EXPECT_EQ(cv::countNonZero(mask), 0);
  // In a wider picture the same mesh shows.
  viewport.setPictureSize(1000, 800);
  // With the picture set to 1000 x 800, the same placement falls inside it.
  EXPECT_GT(cv::countNonZero(cylinder.renderMask(1000, 800, &viewport)), 0);
}

}  // namespace
