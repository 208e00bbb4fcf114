#pragma once

#include <cstdint>
#include <string>

namespace ov {

// What the first bytes of a PNG, JPEG or BMP file (the formats the open dialog offers) say about
// its picture, read without decoding a pixel.
struct PictureHeader {
  // The format the file's signature names; Unknown for any other content.
  enum class Format { Unknown, Png, Jpeg, Bmp };
  Format format = Format::Unknown;
  // Width and height in pixels; 0 and 0 for another format or a header too short to hold them.
  // As the header states them: up to 2^32 - 1 each.
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  // A JPEG whose data end before its end-of-image marker: the file was cut short. The image
  // library decodes such a file without complaint and fills its missing part with grey.
  bool truncated = false;

  bool knownSize() const { return width > 0 && height > 0; }
};

// The header of the picture file whose bytes these are.
PictureHeader readPictureHeader(const std::string& bytes);

}  // namespace ov
