#pragma once

#include "RefusingMatAllocator.h"

// Refuses every matrix of at least limit bytes.
struct MatricesOfAtLeast {
  std::size_t limit;
  bool operator()(std::size_t bytes) const { return bytes >= limit; }
};

// While it exists, every matrix of at least limit bytes is refused, as when memory runs out;
// smaller ones are made.
class FailingMatAllocator : public RefusingMatAllocator<MatricesOfAtLeast> {
public:
  explicit FailingMatAllocator(std::size_t limit) : RefusingMatAllocator(limit) {}
};
