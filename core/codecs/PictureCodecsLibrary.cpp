// The image library's picture codecs behind one C entry point, for PictureCodecs to load.
#include "JpegDataCheck.h"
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

bool encode(const std::string& extension, const cv::Mat& picture, std::vector<unsigned char>& bytes,
            const std::vector<int>& parameters) {
  return cv::imencode(extension, picture, bytes, parameters);
}

bool canWrite(const std::string& path) { return cv::haveImageWriter(path); }

const ov::PictureCodecTable table{decode, encode, canWrite, readJpegData};

}  // namespace

extern "C" const ov::PictureCodecTable* orvanePictureCodecs() { return &table; }
