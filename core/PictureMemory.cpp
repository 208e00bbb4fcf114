#include "PictureMemory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <string>

namespace ov {

namespace {

constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();

// MemAvailable of /proc/meminfo, in bytes.
std::uint64_t systemAvailableBytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string name;
  std::uint64_t kilobytes = 0;
  std::string unit;
  while (meminfo >> name >> kilobytes >> unit)
    if (name == "MemAvailable:") return kilobytes * 1024;
  return kUnknown;
}

// What RLIMIT_AS leaves beside the address space mapped now (the first field of
// /proc/self/statm, in pages).
std::uint64_t addressSpaceLeftBytes() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnknown;
  std::uint64_t pages = 0;
  if (!(std::ifstream("/proc/self/statm") >> pages)) return kUnknown;
  const std::uint64_t mapped = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  return limit.rlim_cur > mapped ? limit.rlim_cur - mapped : 0;
}

}  // namespace

std::uint64_t availableMemoryBytes() { return std::min(systemAvailableBytes(), addressSpaceLeftBytes()); }

bool pictureFits(std::uint64_t width, std::uint64_t height, std::uint64_t availableBytes) {
  // Compared by pixels: the bytes of a header's largest sizes do not fit in 64 bits.
  const std::uint64_t pixels = availableBytes / kPictureBytesPerPixel;
  return width == 0 || height == 0 || (width <= pixels && height <= pixels / width);
}

}  // namespace ov
