#include "PictureMemory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

constexpr std::uint64_t GiB = std::uint64_t(1) << 30;

TEST(PictureMemory, APictureFitsWhenItsBytesPerPixelDo) {
  struct Case {
    std::uint64_t width, height, available;
    bool fits;
  };
  const Case cases[] = {
      {4000, 3000, 1 * GiB, true},         // 12 MP: 768 MB
      {16000, 16000, 16 * GiB, true},      // 16.4 GB in 17.2 GB
      {16000, 16000, 16000000000, false},
      {11000, 11000, 8 * GiB, true},       // 7.7 GB in 8.6 GB: the limit with nothing else mapped
      {12000, 12000, 8 * GiB, false},      // 9.2 GB
      {30000, 30000, 5 * GiB, false},      // 57.6 GB
      {30000, 30000, 64 * GiB, true},
      {100, 100, 640000, true},            // exactly 64 bytes a pixel
      {100, 100, 639999, false},
      {4294967295, 4294967295, ~std::uint64_t(0), false},  // more bytes than 64 bits count
      {1, 4294967295, 64 * 4294967295ull, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ov::pictureFits(c.width, c.height, c.available), c.fits) << c.width << " x " << c.height << " in "
                                                                        << c.available;
}

// The limit is set in a child process, so that this one keeps its own.
TEST(PictureMemory, AvailableMemoryStaysWithinTheAddressSpaceLimit) {
  const std::uint64_t unlimited = ov::availableMemoryBytes();
  std::uint64_t meminfo = 0;
  std::ifstream info("/proc/meminfo");
  std::string name, unit;
  while (info >> name >> meminfo >> unit && name != "MemAvailable:") {
  }
  ASSERT_EQ(name, "MemAvailable:");
  // Within what the system had a moment ago, give or take what it freed meanwhile.
  EXPECT_GT(unlimited, 0u);
  EXPECT_LT(unlimited, meminfo * 1024 + 256 * 1024 * 1024);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::uint64_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const std::uint64_t mapped = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const std::uint64_t headroom = 200 * 1024 * 1024;
    const rlimit limit{mapped + headroom, mapped + headroom};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    const std::uint64_t available = ov::availableMemoryBytes();
    // Reading the files maps a page or two.
    _exit(available <= headroom && available > headroom - 16 * 1024 * 1024 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
