#pragma once

// The scene of the Optimize benchmarks, for tests too: ten cylinders in two rows of five related by
// fifteen records of every type; and records added from a table of cylinder positions.
#include "SweptCylinder.h"
#include "orvane.h"

#include <vector>

// A record to add: its type and the positions of its two meshes in a list of cylinders.
struct CylinderRelation {
  int type, first, second;
};

inline void relateCylinders(ov::Orvane& core, const std::vector<OVMesh*>& cylinders,
                            const std::vector<CylinderRelation>& relations) {
  for (const CylinderRelation& r : relations) core.addConstraint(r.type, {cylinders[r.first], cylinders[r.second]});
}

// Fifteen records of every type over ten cylinders in two rows of five (0-4 and 5-9): each row's
// neighbours, the rows' columns and two long pairs.
inline void relateTenCylinders(ov::Orvane& core, const std::vector<OVMesh*>& cylinders) {
  relateCylinders(core, cylinders, {
      {Parallelism, 0, 1},           {Orthogonality, 1, 2},         {Parallelism, 2, 3},
      {CoplanarAxes, 3, 4},          {Parallelism, 5, 6},           {Orthogonality, 6, 7},
      {CoplanarAxes, 7, 8},          {Parallelism, 8, 9},           {OverlappingAxisEndpoints, 0, 5},
      {ColinearAxisEndpoints, 1, 6}, {CoplanarAxisEndpoints, 2, 7}, {OverlappingAxisEndpoints, 3, 8},
      {ColinearAxisEndpoints, 4, 9}, {Parallelism, 0, 9},           {Orthogonality, 2, 5},
  });
}

// Sweeps the ten cylinders through the core's viewport, in window pixels of a 1000 x 800 canvas:
// nearly upright, leaning a little more from one column to the next, 140 pixels high. Returns them
// in order; empty when one had no placement.
inline std::vector<OVMesh*> sweepTenCylinders(ov::Orvane& core) {
  std::vector<OVMesh*> cylinders;
  for (int i = 0; i < 10; ++i) {
    const OpenMesh::Vec2d base(260 + 120 * (i % 5), i < 5 ? 230 : 420);
    OVMesh* mesh = sweepCylinder(core, base, 84 + 3 * (i % 5), 25, 140);
    if (!mesh) return {};
    cylinders.push_back(mesh);
  }
  return cylinders;
}
