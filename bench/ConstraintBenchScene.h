#pragma once

// What the Optimize benchmarks share: the constraints that relate their ten cylinders, and a way to
// keep the run's console traces out of the figures (a terminal's speed is not ours).
#include "orvane.h"

#include <iostream>
#include <streambuf>
#include <vector>

// Standard output dropped for the object's life.
class QuietStdout {
public:
  QuietStdout() : previous_(std::cout.rdbuf(&dropped_)) {}
  ~QuietStdout() { std::cout.rdbuf(previous_); }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

private:
  class Dropped : public std::streambuf {
  protected:
    int overflow(int c) override { return c; }
  };
  Dropped dropped_;
  std::streambuf* previous_;
};

// Fifteen records of every type over ten cylinders in two rows of five (0-4 and 5-9): each row's
// neighbours, the rows' columns and two long pairs.
inline void relateTenCylinders(ov::Orvane& core, const std::vector<OVMesh*>& cylinders) {
  struct Relation {
    int type, first, second;
  };
  static const Relation relations[15] = {
      {Parallelism, 0, 1},           {Orthogonality, 1, 2},         {Parallelism, 2, 3},
      {CoplanarAxes, 3, 4},          {Parallelism, 5, 6},           {Orthogonality, 6, 7},
      {CoplanarAxes, 7, 8},          {Parallelism, 8, 9},           {OverlappingAxisEndpoints, 0, 5},
      {ColinearAxisEndpoints, 1, 6}, {CoplanarAxisEndpoints, 2, 7}, {OverlappingAxisEndpoints, 3, 8},
      {ColinearAxisEndpoints, 4, 9}, {Parallelism, 0, 9},           {Orthogonality, 2, 5},
  };
  for (const Relation& r : relations) core.addConstraint(r.type, {cylinders[r.first], cylinders[r.second]});
}
