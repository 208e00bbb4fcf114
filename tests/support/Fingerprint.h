#pragma once

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>

// FNV-1a over the bytes of the values added in turn: a fingerprint of a result that changes with
// any of its bits, for tests that pin a large result without storing it.
class Fingerprint {
 public:
  void add(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash_ = (hash_ ^ bytes[i]) * 1099511628211ull;
  }
  // A value of trivially copyable type, by its bytes (padding-free types only).
  template <typename T>
  void add(const T& value) {
    add(&value, sizeof value);
  }
  // Type, size and pixels; a view's gaps between rows are left out.
  void add(const cv::Mat& map) {
    add(map.type());
    add(map.rows);
    add(map.cols);
    for (int r = 0; r < map.rows; ++r) add(map.ptr(r), map.cols * map.elemSize());
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 14695981039346656037ull;
};
