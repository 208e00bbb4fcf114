#pragma once

// What the Optimize benchmarks share: the constraints that relate their ten cylinders
// (TenRelatedCylinders.h, which tests use too), and a way to keep the run's console traces out of
// the figures (a terminal's speed is not ours).
#include "TenRelatedCylinders.h"

#include <iostream>
#include <streambuf>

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
