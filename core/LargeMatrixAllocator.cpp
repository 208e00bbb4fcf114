#include "LargeMatrixAllocator.h"

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <mutex>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace ov {

namespace {

// The library's marker of a step to be computed (CV_AUTOSTEP of its C interface).
constexpr std::size_t kAutoStep = 0x7fffffff;

struct KeptBuffer {
  void* memory;
  std::size_t bytes;
};

// The buffers kept for reuse, oldest first; shared by every thread that allocates matrices.
struct Keeper {
  std::mutex mutex;
  int openScopes = 0;
  std::deque<KeptBuffer> buffers;
  std::size_t keptBytes = 0;
  std::size_t freshBuffers = 0;
};

Keeper& keeper() {
  // Never destroyed: matrices freed during the program's exit still reach it.
  static auto* shared = new Keeper();
  return *shared;
}

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer through the C library, whose allocations the sanitizer guards.
void* allocateLarge(std::size_t bytes) {
  void* memory = nullptr;
  if (posix_memalign(&memory, LargeMatrixAllocator::kHugePageBytes, bytes) != 0) throw std::bad_alloc();
  return memory;
}

void freeLarge(void* memory, std::size_t) { std::free(memory); }
#elif defined(__linux__)
// Straight from the system, aligned to a huge page and marked for huge pages before anything
// touches it. Not through the C library: it would raise its threshold for mapping allocations
// afresh each time one of these is freed, and then keep the medium-sized allocations of a load
// in its heap, where freed memory mostly stays resident.
void* allocateLarge(std::size_t bytes) {
  const std::size_t align = LargeMatrixAllocator::kHugePageBytes;
  const std::size_t mapped = bytes + align;
  void* region = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(region);
  const std::uintptr_t aligned = (start + align - 1) / align * align;
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t end = (aligned + bytes + page - 1) / page * page;
  if (aligned > start) munmap(region, aligned - start);
  if (start + mapped > end) munmap(reinterpret_cast<void*>(end), start + mapped - end);
#if defined(MADV_HUGEPAGE)
  // Only whole 2 MB pages inside the buffer become huge pages; a kernel without them ignores the
  // advice.
  madvise(reinterpret_cast<void*>(aligned), end - aligned, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

void freeLarge(void* memory, std::size_t bytes) { munmap(memory, bytes); }
#else
void* allocateLarge(std::size_t bytes) { return cv::fastMalloc(bytes); }
void freeLarge(void* memory, std::size_t) { cv::fastFree(memory); }
#endif

// A kept buffer of exactly that size, or a new one.
void* takeLarge(std::size_t bytes) {
  Keeper& k = keeper();
  {
    std::lock_guard<std::mutex> lock(k.mutex);
    // The newest first: the oldest, which the limit gives back first, are then those least in use.
    for (auto kept = k.buffers.rbegin(); kept != k.buffers.rend(); ++kept) {
      if (kept->bytes != bytes) continue;
      void* memory = kept->memory;
      k.keptBytes -= bytes;
      k.buffers.erase(std::next(kept).base());
      return memory;
    }
    ++k.freshBuffers;
  }
  return allocateLarge(bytes);
}

void giveBackLarge(void* memory, std::size_t bytes) {
  Keeper& k = keeper();
  std::vector<KeptBuffer> released;
  {
    std::lock_guard<std::mutex> lock(k.mutex);
    if (k.openScopes == 0 || bytes > LargeMatrixAllocator::kKeptBytesLimit) {
      released.push_back({memory, bytes});
    } else {
      k.buffers.push_back({memory, bytes});
      k.keptBytes += bytes;
      while (k.keptBytes > LargeMatrixAllocator::kKeptBytesLimit) {
        released.push_back(k.buffers.front());
        k.keptBytes -= k.buffers.front().bytes;
        k.buffers.pop_front();
      }
    }
  }
  for (const KeptBuffer& buffer : released) freeLarge(buffer.memory, buffer.bytes);
}

}  // namespace

cv::UMatData* LargeMatrixAllocator::allocate(int dims, const int* sizes, int type, void* data0, size_t* step,
                                             cv::AccessFlag, cv::UMatUsageFlags) const {
  // The steps and the total as the library's own allocator computes them.
  std::size_t total = CV_ELEM_SIZE(type);
  for (int i = dims - 1; i >= 0; --i) {
    if (step) {
      if (data0 && step[i] != kAutoStep) {
        CV_Assert(total <= step[i]);
        total = step[i];
      } else {
        step[i] = total;
      }
    }
    total *= static_cast<std::size_t>(sizes[i]);
  }
  auto* u = new cv::UMatData(this);
  if (data0) {
    u->data = u->origdata = static_cast<uchar*>(data0);
    u->flags |= cv::UMatData::USER_ALLOCATED;
  } else {
    u->data = u->origdata = static_cast<uchar*>(total >= kLargeBytes ? takeLarge(total) : cv::fastMalloc(total));
  }
  u->size = total;
  return u;
}

bool LargeMatrixAllocator::allocate(cv::UMatData* data, cv::AccessFlag, cv::UMatUsageFlags) const {
  return data != nullptr;
}

void LargeMatrixAllocator::deallocate(cv::UMatData* u) const {
  if (!u) return;
  CV_Assert(u->urefcount == 0 && u->refcount == 0);
  if (!(u->flags & cv::UMatData::USER_ALLOCATED)) {
    if (u->size >= kLargeBytes)
      giveBackLarge(u->origdata, u->size);
    else
      cv::fastFree(u->origdata);
    u->origdata = nullptr;
  }
  delete u;
}

LargeMatrixAllocator& LargeMatrixAllocator::instance() {
  // Never destroyed, like the keeper.
  static auto* allocator = new LargeMatrixAllocator();
  return *allocator;
}

bool LargeMatrixAllocator::onHugePageBoundary(const cv::Mat& matrix) {
  return matrix.u && matrix.u->currAllocator == &instance() && matrix.u->size >= kLargeBytes &&
         reinterpret_cast<std::uintptr_t>(matrix.u->origdata) % kHugePageBytes == 0;
}

std::size_t LargeMatrixAllocator::keptBuffers() const {
  Keeper& k = keeper();
  std::lock_guard<std::mutex> lock(k.mutex);
  return k.buffers.size();
}

std::size_t LargeMatrixAllocator::keptBytes() const {
  Keeper& k = keeper();
  std::lock_guard<std::mutex> lock(k.mutex);
  return k.keptBytes;
}

std::size_t LargeMatrixAllocator::freshBuffers() const {
  Keeper& k = keeper();
  std::lock_guard<std::mutex> lock(k.mutex);
  return k.freshBuffers;
}

void LargeMatrixAllocator::giveBackKeptBuffers() {
  std::deque<KeptBuffer> released;
  {
    Keeper& k = keeper();
    std::lock_guard<std::mutex> lock(k.mutex);
    released.swap(k.buffers);
    k.keptBytes = 0;
  }
  for (const KeptBuffer& buffer : released) freeLarge(buffer.memory, buffer.bytes);
}

void LargeMatrixAllocator::openReuse() {
  Keeper& k = keeper();
  std::lock_guard<std::mutex> lock(k.mutex);
  ++k.openScopes;
}

// What is still kept when the last scope ends stays for the next one: the next picture's maps take
// those buffers instead of fresh pages.
void LargeMatrixAllocator::closeReuse() {
  Keeper& k = keeper();
  std::lock_guard<std::mutex> lock(k.mutex);
  --k.openScopes;
}

void useLargeMatrixAllocator() {
  static std::once_flag installed;
  std::call_once(installed, [] { cv::Mat::setDefaultAllocator(&LargeMatrixAllocator::instance()); });
}

BufferReuse::BufferReuse() { LargeMatrixAllocator::instance().openReuse(); }

BufferReuse::~BufferReuse() { LargeMatrixAllocator::instance().closeReuse(); }

}  // namespace ov
