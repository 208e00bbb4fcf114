#pragma once

#include <vector>

class OVMesh;

// The kind of a global constraint between the axes of two meshes.
enum consType : int {
  Parallelism = 0,
  Orthogonality = 1,
  ColinearAxisEndpoints = 2,
  OverlappingAxisEndpoints = 3,
  CoplanarAxisEndpoints = 4,
  CoplanarAxes = 5
};

// One global constraint. The meshes are owned by the core; the record only names them.
struct ConstraintRecord {
  int type = Parallelism;
  std::vector<OVMesh*> meshes;
  // For the end-point types: the end point (0 or 1) of mesh 1 and of mesh 2, chosen at the
  // first optimisation that includes the record and kept from then on.
  std::vector<int> endpoints;
};
