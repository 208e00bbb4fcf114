#pragma once

#include <opencv2/core.hpp>

#include <cstddef>
#include <new>

// While it exists, the image library's default allocator refuses every matrix of at least limit
// bytes with std::bad_alloc, as an allocation does when memory runs out; smaller ones are made by
// the allocator that was the default before. Matrices made before keep their own allocator.
class FailingMatAllocator : public cv::MatAllocator {
public:
  explicit FailingMatAllocator(std::size_t limit) : limit_(limit), previous_(cv::Mat::getDefaultAllocator()) {
    cv::Mat::setDefaultAllocator(this);
  }
  ~FailingMatAllocator() override { cv::Mat::setDefaultAllocator(previous_); }
  FailingMatAllocator(const FailingMatAllocator&) = delete;
  FailingMatAllocator& operator=(const FailingMatAllocator&) = delete;

  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                         cv::UMatUsageFlags usageFlags) const override {
    std::size_t bytes = CV_ELEM_SIZE(type);
    for (int i = 0; i < dims; ++i) bytes *= static_cast<std::size_t>(sizes[i]);
    if (!data && bytes >= limit_) throw std::bad_alloc();
    return previous_->allocate(dims, sizes, type, data, step, flags, usageFlags);
  }
  bool allocate(cv::UMatData* data, cv::AccessFlag accessFlags, cv::UMatUsageFlags usageFlags) const override {
    return previous_->allocate(data, accessFlags, usageFlags);
  }
  void deallocate(cv::UMatData* data) const override { previous_->deallocate(data); }

private:
  std::size_t limit_;
  cv::MatAllocator* previous_;
};
