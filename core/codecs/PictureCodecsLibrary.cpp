// The image library's picture codecs behind one C entry point, for PictureCodecs to load.
#include "PictureCodecTable.h"

#include <opencv2/imgcodecs.hpp>

#include <limits>

namespace {

cv::Mat decode(const std::string& bytes, int flags) {
  // The library takes the bytes as one row of a matrix, whose length is an int.
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return cv::Mat();
  // The library reads the bytes in place; they are not written to.
  const cv::Mat buffer(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<char*>(bytes.data()));
  return cv::imdecode(buffer, flags);
}

bool write(const std::string& path, const cv::Mat& picture, const std::vector<int>& parameters) {
  return cv::imwrite(path, picture, parameters);
}

bool canWrite(const std::string& path) { return cv::haveImageWriter(path); }

const ov::PictureCodecTable table{decode, write, canWrite};

}  // namespace

extern "C" const ov::PictureCodecTable* orvanePictureCodecs() { return &table; }
