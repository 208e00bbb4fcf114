#pragma once

#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>

#include <string>

// Wavefront OBJ text of the built-in template of a primitive type (a PrimitiveType value), ready for
// OpenMesh's OBJ reader; empty for the placeholder type none and for unknown types.
//
// Vertex order and face order are part of the templates' contract: OVMesh derives its columns, side
// faces and anchor vertices from them. Faces are polygons oriented outwards; a triangle mesh reads each
// as a fan from its first vertex.
// - box (group "Box001"): a 50-unit cube standing on y = 0, bottom square 0..3, top square 4..7.
// - cylinder (group "Mesh1 Model"): a 24-sided prism along +y, bottom ring 0..23, top ring 24..47;
//   coordinates with six significant digits, each top vertex printed from the same x and z as the
//   bottom vertex below it so that the two compare equal as floats.
// - sphere (group "Sphere001"): radius 10 about the origin, poles on the z axis, 15 rings of 32
//   vertices between the poles 0 and 481; coordinates with four decimals.
std::string primitiveTemplate(int type);

// Clears the mesh and reads the template of the type into it with OpenMesh's OBJ reader (from memory,
// format ".OBJ", default options): vertices in template order, each polygon as a fan of triangles from
// its first vertex. False, with the mesh left empty, when the type has no template.
bool readPrimitiveTemplate(int type, OpenMesh::TriMesh_ArrayKernelT<>& mesh);
