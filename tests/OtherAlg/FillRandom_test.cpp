#include "FillRandom.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

namespace {

// From their start-up state the generators give a Mersenne Twister's sequence of seed 5489 (as
// uniform draws below 2^31) and rand's sequence in a program that never seeds it; a later holder
// continues where the last one stopped.
TEST(FillRandom, RestartsAtTheStartUpSequencesAndContinuesAcrossHolders) {
  std::vector<std::uint32_t> patchMatch;
  std::vector<int> library;
  {
    FillRandom random;
    random.patchMatchDraw();
    random.libraryDraw();
    random.restart();
    for (int i = 0; i < 3; ++i) patchMatch.push_back(random.patchMatchDraw());
    for (int i = 0; i < 3; ++i) library.push_back(random.libraryDraw());
  }
  {
    FillRandom random;
    for (int i = 0; i < 3; ++i) patchMatch.push_back(random.patchMatchDraw());
    for (int i = 0; i < 3; ++i) library.push_back(random.libraryDraw());
  }
  std::mt19937 twister;
  std::uniform_int_distribution<std::uint32_t> uniform(0, 2147483647u);
  std::srand(1);
  for (size_t i = 0; i < patchMatch.size(); ++i) {
    EXPECT_EQ(patchMatch[i], uniform(twister)) << i;
    EXPECT_EQ(library[i], std::rand()) << i;
  }
}

// While one thread holds the generators another one waits for them.
TEST(FillRandom, ASecondHolderWaitsForTheFirst) {
  std::atomic<bool> entered{false};
  std::thread second;
  {
    FillRandom random;
    second = std::thread([&entered] {
      FillRandom mine;
      entered = true;
    });
    // Long enough for the thread to have started and reached the generators, were they free.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(entered);
  }
  second.join();
  EXPECT_TRUE(entered);
}

}  // namespace
