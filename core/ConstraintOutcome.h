#pragma once

#include <cstddef>
#include <vector>

class OVMesh;

// What one run of the constraint optimisation did, for telling the user.
struct ConstraintOutcome {
  size_t records = 0;          // records in the scene's list
  size_t recordsLeftOut = 0;   // records naming a mesh the optimisation cannot move
  int outerIterations = 0;     // outer iterations of the augmented Lagrangian that ran
  int failedMinimisations = 0; // inner minimisations that ended without finding a minimum
  // Every record the run enforced holds at the end, on the meshes as re-placed and re-snapped:
  // directions within about half a degree, distances within a hundredth of the axes' length. When
  // it does not, no mesh was moved.
  bool relationsMet = false;
  // The meshes re-placed, re-snapped and re-swept; their textures are out of date. Empty when the
  // relations were not met.
  std::vector<OVMesh*> placed;

  // Nothing was optimised: no record, or only records left out.
  bool nothingOptimised() const { return outerIterations == 0; }
};
