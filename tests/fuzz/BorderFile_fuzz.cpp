// Feeds arbitrary bytes to the border-file reader for a small picture: whatever the bytes, the
// reader must either refuse them or give a map of the picture's size with labels 0..N.
#include "BorderFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const cv::Size pictureSize(7, 5);
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  cv::Mat labels;
  std::string error;
  if (!ov::readBorder(in, pictureSize, labels, error)) {
    if (error.empty() || !labels.empty()) std::abort();
    return 0;
  }
  if (labels.size() != pictureSize || labels.type() != CV_32SC1) std::abort();
  double lowest = 0, highest = 0;
  cv::minMaxLoc(labels, &lowest, &highest);
  if (lowest < 0 || highest > pictureSize.area()) std::abort();
  return 0;
}
