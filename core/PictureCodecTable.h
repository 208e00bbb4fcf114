#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

// The entry point of the program's picture-codec library (core/codecs), which PictureCodecs loads
// when a picture is first decoded or written: one C function that returns the table of the
// library's operations. The library is built with the program, so the table may hold C++ types.
namespace ov {

struct PictureCodecTable {
  // cv::imdecode of the bytes of a picture file.
  cv::Mat (*decode)(const std::string& bytes, int flags);
  // cv::imwrite.
  bool (*write)(const std::string& path, const cv::Mat& picture, const std::vector<int>& parameters);
  // cv::haveImageWriter.
  bool (*canWrite)(const std::string& path);
};

}  // namespace ov

// The name the loader looks up.
#define ORVANE_PICTURE_CODECS_ENTRY "orvanePictureCodecs"

extern "C" const ov::PictureCodecTable* orvanePictureCodecs();
