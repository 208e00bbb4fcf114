#pragma once

#include <cstdint>
#include <mutex>

// The random draws of the foreground removal, and the right to make them.
//
// Two generators, each with a state of the fill's own that lives for the whole process, so that a
// removal's sequence continues where the last one stopped and nothing else in the process shifts
// it: patchMatchRng, a 32-bit Mersenne Twister with the default seed 5489, and the C library's
// additive generator seeded 1, which gives the sequence of rand in a program that never seeds it.
//
// The generators are for one thread at a time: a FillRandom holds them, and constructing one waits
// until no other exists (so a thread that holds one must not make another). Whatever draws takes
// the FillRandom it draws from.
class FillRandom {
public:
  FillRandom();
  FillRandom(const FillRandom&) = delete;
  FillRandom& operator=(const FillRandom&) = delete;

  // A uniform draw in [0, 2147483647] from patchMatchRng.
  std::uint32_t patchMatchDraw();
  // The C library generator's next value, in [0, RAND_MAX].
  int libraryDraw();
  // Both generators as at start-up. The program never restarts them; tests do, to repeat a fill.
  void restart();

private:
  struct Generators;
  static Generators& generators();

  std::unique_lock<std::mutex> hold;
};
