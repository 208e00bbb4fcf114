/*
 * Keeps both generators in one function-local static built on first use; every FillRandom locks
 * its mutex for its whole lifetime, so draws and restarts happen under that lock.
 */
#include "FillRandom.h"

#include <cstdlib>
#include <random>

struct FillRandom::Generators {
  Generators() { initstate_r(1, libraryState, sizeof libraryState, &library); }

  void restart() {
    // A seed() call without an argument restores the engine's default seed.
    patchMatchRng.seed();
    srandom_r(1, &library);
  }

  std::mutex holder;
  std::mt19937 patchMatchRng;
  std::uniform_int_distribution<std::uint32_t> uniform{0, 2147483647u};
  // A state of rand's size; initstate_r asks for a zeroed record.
  char libraryState[128] = {};
  random_data library = {};
};

FillRandom::Generators& FillRandom::generators() {
  static Generators shared;
  return shared;
}

FillRandom::FillRandom() : hold(generators().holder) {}

std::uint32_t FillRandom::patchMatchDraw() {
  Generators& g = generators();
  return g.uniform(g.patchMatchRng);
}

int FillRandom::libraryDraw() {
  std::int32_t value = 0;
  random_r(&generators().library, &value);
  return value;
}

void FillRandom::restart() { generators().restart(); }
