#pragma once

#include "OVMesh.h"

#include <gtest/gtest.h>

#include <vector>

using Vertices = std::vector<OpenMesh::Vec3f>;

// The positions of the mesh's vertices, by index.
inline Vertices verticesOf(const OVMesh* mesh) {
  Vertices positions;
  for (const OVMesh::VertexHandle v : mesh->vertices()) positions.push_back(mesh->point(v));
  return positions;
}

// Every template vertex of the mesh is where its recorded transform puts it: nothing a tool
// previewed is left out of step with what the core recorded.
inline void expectInStepWithRecordedTransform(const OVMesh& mesh) {
  OVMesh replaced(mesh);
  replaced.setTransform(mesh.translation, mesh.scale, mesh.rotation, false);
  for (const OVMesh::TemplateRecord& record : mesh.templateRecords) {
    const OVMesh::VertexHandle v(record.index);
    EXPECT_LT((replaced.point(v) - mesh.point(v)).norm(), 2e-5f) << "vertex " << record.index;
  }
}

// The recorded transform of a mesh, as the core keeps it.
struct Recorded {
  OpenMesh::Vec3d translation, scale;
  Matrix33 rotation;
  AnchorPoints anchors;
};

inline Recorded recordedOf(const OVMesh* mesh) {
  return {mesh->translation, mesh->scale, mesh->rotation, mesh->anchors};
}

inline void expectSameRecord(const Recorded& a, const Recorded& b) {
  EXPECT_EQ(a.translation, b.translation);
  EXPECT_EQ(a.scale, b.scale);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(a.rotation(r, c), b.rotation(r, c));
  EXPECT_EQ(a.anchors, b.anchors);
}
