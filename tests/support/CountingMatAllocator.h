#pragma once

#include "RefusingMatAllocator.h"

#include <atomic>
#include <limits>

// Counts the matrices asked for and refuses each from the refused-th one on (counting from 1).
struct MatricesFromTheNth {
  std::size_t refused;
  std::atomic<std::size_t> count{0};
  bool operator()(std::size_t) { return ++count >= refused; }
};

// While it exists, the matrices made are counted and, from the refused-th one on, each is refused,
// as when memory has run out.
class CountingMatAllocator : public RefusingMatAllocator<MatricesFromTheNth> {
public:
  explicit CountingMatAllocator(std::size_t refused = std::numeric_limits<std::size_t>::max())
      : RefusingMatAllocator(refused) {}

  // Matrices asked for so far, the refused ones included.
  std::size_t count() const { return policy_.count; }
};
