#pragma once

#include <opencv2/core.hpp>

#include <cstddef>
#include <new>
#include <utility>

// While it exists, the image library's default allocator refuses each matrix for whose bytes the
// policy says true with std::bad_alloc, as an allocation does once memory has run out; the others
// are made by the allocator that was the default before. Matrices made before keep their own
// allocator. The policy is made before the allocator is installed and outlives its removal, so a
// thread allocating meanwhile always meets a whole one.
template <class Policy>
class RefusingMatAllocator : public cv::MatAllocator {
public:
  template <class... Arguments>
  explicit RefusingMatAllocator(Arguments&&... arguments)
      : policy_{std::forward<Arguments>(arguments)...}, previous_(cv::Mat::getDefaultAllocator()) {
    cv::Mat::setDefaultAllocator(this);
  }
  ~RefusingMatAllocator() override { cv::Mat::setDefaultAllocator(previous_); }
  RefusingMatAllocator(const RefusingMatAllocator&) = delete;
  RefusingMatAllocator& operator=(const RefusingMatAllocator&) = delete;

  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                         cv::UMatUsageFlags usageFlags) const override {
    std::size_t bytes = CV_ELEM_SIZE(type);
    for (int i = 0; i < dims; ++i) bytes *= static_cast<std::size_t>(sizes[i]);
    // A matrix over the caller's own data allocates nothing.
    if (!data && policy_(bytes)) throw std::bad_alloc();
    return previous_->allocate(dims, sizes, type, data, step, flags, usageFlags);
  }
  bool allocate(cv::UMatData* data, cv::AccessFlag accessFlags, cv::UMatUsageFlags usageFlags) const override {
    return previous_->allocate(data, accessFlags, usageFlags);
  }
  void deallocate(cv::UMatData* data) const override { previous_->deallocate(data); }

protected:
  mutable Policy policy_;

private:
  cv::MatAllocator* previous_;
};
