#pragma once

#include "PictureCodecs.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

// The entry point of the program's picture-codec library (core/codecs), which PictureCodecs loads
// when a picture is first decoded or encoded: one C function that returns the table of the
// library's operations. The library is built with the program, so the table may hold C++ types.
namespace ov {

struct PictureCodecTable {
  // cv::imdecode of the bytes of a picture file.
  cv::Mat (*decode)(const std::string& bytes, int flags);
  // cv::imencode.
  bool (*encode)(const std::string& extension, const cv::Mat& picture, std::vector<unsigned char>& bytes,
                 const std::vector<int>& parameters);
  // cv::haveImageWriter.
  bool (*canWrite)(const std::string& path);
  // The JPEG library's reading of a JPEG file's entropy-coded data (checkJpegData).
  JpegData (*checkJpeg)(const std::string& bytes, std::string& damage);
};

}  // namespace ov

// The name the loader looks up.
#define ORVANE_PICTURE_CODECS_ENTRY "orvanePictureCodecs"

extern "C" const ov::PictureCodecTable* orvanePictureCodecs();
