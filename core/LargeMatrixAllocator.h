#pragma once

#include <opencv2/core.hpp>

#include <cstddef>

namespace ov {

// The image library's allocator for matrices, made for the large maps of a picture.
//
// A picture's maps are tens of megabytes each. The C library maps every allocation of that size
// afresh from the system and gives it back when it is freed, so each new picture would fault in
// and clear all of its buffers again, four kilobytes at a time: hundreds of thousands of faults
// for a 12-megapixel load, most of its time. Buffers of kLargeBytes and more are therefore
//   - aligned to the 2 MB of a huge page and marked for huge pages, which takes one fault per 2 MB
//     instead (a fresh process still clears its pages once);
//   - kept when they are freed while a BufferReuse is open, and handed out again for a buffer of
//     the same size, so that a load reuses the buffers of the maps it replaces and of its own
//     earlier steps;
//   - still kept when the last BufferReuse ends, so that the next load of a picture of that size
//     reuses them as well instead of clearing fresh pages: a 12-megapixel picture keeps about
//     280 MB between loads. At most kKeptBytesLimit are kept; beyond it the oldest go back to the
//     system, so buffers of a size no longer in use do not stay for long.
// A buffer freed outside any BufferReuse goes back to the system at once. Smaller matrices are
// allocated as the library does by default.
class LargeMatrixAllocator : public cv::MatAllocator {
public:
  static constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;
  static constexpr std::size_t kLargeBytes = std::size_t(4) << 20;
  // The temporary maps of a 24-megapixel load.
  static constexpr std::size_t kKeptBytesLimit = std::size_t(1024) << 20;

  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                         cv::UMatUsageFlags usageFlags) const override;
  bool allocate(cv::UMatData* data, cv::AccessFlag accessFlags, cv::UMatUsageFlags usageFlags) const override;
  void deallocate(cv::UMatData* data) const override;

  // The allocator installed by useLargeMatrixAllocator, created at the first call.
  static LargeMatrixAllocator& instance();
  // Whether a matrix's buffer came from here as a large buffer: it then starts on a huge-page
  // boundary.
  static bool onHugePageBoundary(const cv::Mat& matrix);
  // Buffers kept for reuse and not yet handed out again, and their bytes.
  std::size_t keptBuffers() const;
  std::size_t keptBytes() const;
  // Large buffers taken from the system so far: each costs the clearing of fresh pages.
  std::size_t freshBuffers() const;
  // Gives the kept buffers back to the system now; open scopes stay open.
  void giveBackKeptBuffers();

private:
  friend class BufferReuse;
  void openReuse();
  void closeReuse();
};

// Makes LargeMatrixAllocator the default allocator of the image library's matrices, once per
// process (later calls do nothing). Matrices allocated before keep their own allocator.
void useLargeMatrixAllocator();

// While one exists (on any thread), freed large buffers are kept for reuse.
class BufferReuse {
public:
  BufferReuse();
  ~BufferReuse();
  BufferReuse(const BufferReuse&) = delete;
  BufferReuse& operator=(const BufferReuse&) = delete;
};

}  // namespace ov
