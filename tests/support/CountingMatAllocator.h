#pragma once

#include <opencv2/core.hpp>

#include <atomic>
#include <cstddef>
#include <limits>
#include <new>

// While it exists, the image library's default allocator counts the matrices it makes and, from
// the refused-th one on (counting from 1), refuses each with std::bad_alloc, as an allocation does
// once memory has run out. Matrices made before keep their own allocator.
class CountingMatAllocator : public cv::MatAllocator {
public:
  explicit CountingMatAllocator(std::size_t refused = std::numeric_limits<std::size_t>::max())
      : refused_(refused), previous_(cv::Mat::getDefaultAllocator()) {
    cv::Mat::setDefaultAllocator(this);
  }
  ~CountingMatAllocator() override { cv::Mat::setDefaultAllocator(previous_); }
  CountingMatAllocator(const CountingMatAllocator&) = delete;
  CountingMatAllocator& operator=(const CountingMatAllocator&) = delete;

  // Matrices asked for so far, the refused ones included.
  std::size_t count() const { return count_; }

  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                         cv::UMatUsageFlags usageFlags) const override {
    if (!data && ++count_ >= refused_) throw std::bad_alloc();
    return previous_->allocate(dims, sizes, type, data, step, flags, usageFlags);
  }
  bool allocate(cv::UMatData* data, cv::AccessFlag accessFlags, cv::UMatUsageFlags usageFlags) const override {
    return previous_->allocate(data, accessFlags, usageFlags);
  }
  void deallocate(cv::UMatData* data) const override { previous_->deallocate(data); }

private:
  std::size_t refused_;
  cv::MatAllocator* previous_;
  mutable std::atomic<std::size_t> count_{0};
};
