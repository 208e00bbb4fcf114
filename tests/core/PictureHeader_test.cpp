#include "PictureHeader.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <string>
#include <vector>

namespace {

// A picture with detail everywhere, so that every part of the file holds scan data.
cv::Mat pattern(int cols = 53, int rows = 37) {
  cv::Mat picture(rows, cols, CV_8UC3);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) picture.at<cv::Vec3b>(y, x) = cv::Vec3b(x * 37 % 256, y * 53 % 256, (x * y) % 256);
  return picture;
}

std::string encoded(const std::string& extension, const cv::Mat& picture, const std::vector<int>& parameters = {}) {
  std::vector<uchar> bytes;
  EXPECT_TRUE(cv::imencode(extension, picture, bytes, parameters));
  return std::string(bytes.begin(), bytes.end());
}

// An APP1 segment holding a whole small JPEG (its own start and end markers), as cameras store a
// thumbnail, placed right after the start-of-image marker.
std::string withThumbnail(const std::string& jpeg) {
  const std::string thumbnail = encoded(".jpg", pattern(8, 8));
  const std::size_t length = thumbnail.size() + 2;
  std::string segment = "\xff\xe1";
  segment += static_cast<char>(length >> 8);
  segment += static_cast<char>(length & 0xff);
  return jpeg.substr(0, 2) + segment + thumbnail + jpeg.substr(2);
}

TEST(PictureHeader, TellsAJpegCutShortFromAWholeOne) {
  const std::string baseline = encoded(".jpg", pattern());
  const std::string progressive = encoded(".jpg", pattern(), {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
  const std::string restarts = encoded(".jpg", pattern(), {cv::IMWRITE_JPEG_RST_INTERVAL, 1});
  const std::string thumbnailed = withThumbnail(baseline);
  struct Case {
    const char* name;
    std::string bytes;
    bool truncated;
  };
  const Case cases[] = {
      {"baseline", baseline, false},
      // As a motion photograph appends a video.
      {"baseline, data after the end marker",
       baseline + std::string("\x00\x00\x00\x18" "ftypmp42", 12) + std::string(200, '\xff'), false},
      {"baseline, half", baseline.substr(0, baseline.size() / 2), true},
      {"baseline, without its end marker", baseline.substr(0, baseline.size() - 2), true},
      {"baseline, half of its end marker", baseline.substr(0, baseline.size() - 1), true},
      {"progressive", progressive, false},
      {"progressive, after its first scans", progressive.substr(0, progressive.size() * 2 / 3), true},
      {"restart markers", restarts, false},
      {"restart markers, cut after one", restarts.substr(0, restarts.find("\xff\xd3") + 2), true},
      {"thumbnail", thumbnailed, false},
      // The thumbnail's own end marker is not the picture's.
      {"thumbnail, picture data half", thumbnailed.substr(0, thumbnailed.size() - baseline.size() / 2), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ov::PictureHeader header = ov::readPictureHeader(c.bytes);
    EXPECT_EQ(header.truncated, c.truncated);
    EXPECT_EQ(header.width, 53u);
    EXPECT_EQ(header.height, 37u);
  }
  // Cut before the frame header: truncated, of no known size.
  const ov::PictureHeader start = ov::readPictureHeader(baseline.substr(0, 20));
  EXPECT_TRUE(start.truncated);
  EXPECT_FALSE(start.knownSize());
}

// The segments of a JPEG file between its start marker and its first scan, in order, each with its
// marker; and the rest, from the scan's marker on.
struct JpegSegments {
  std::vector<std::string> segments;
  std::string rest;
};

JpegSegments splitJpeg(const std::string& jpeg) {
  JpegSegments split;
  std::size_t pos = 2;
  while (jpeg.compare(pos, 2, "\xff\xda") != 0) {
    const std::size_t length = (static_cast<unsigned char>(jpeg[pos + 2]) << 8) | static_cast<unsigned char>(jpeg[pos + 3]);
    split.segments.push_back(jpeg.substr(pos, length + 2));
    pos += length + 2;
  }
  split.rest = jpeg.substr(pos);
  return split;
}

// The frame header may come after the Huffman tables (whose marker, 0xC4, lies among those of the
// frame headers), and after quantisation tables and restart intervals, as some writers order them.
TEST(PictureHeader, ReadsAJpegsSizeFromItsFrameHeaderWhereverItComes) {
  const std::string jpeg = encoded(".jpg", pattern(), {cv::IMWRITE_JPEG_RST_INTERVAL, 2});
  const JpegSegments split = splitJpeg(jpeg);
  std::string frame, tables, others;
  for (const std::string& segment : split.segments) {
    const auto marker = static_cast<unsigned char>(segment[1]);
    (marker == 0xC0 ? frame : marker == 0xC4 || marker == 0xDD ? tables : others) += segment;
  }
  ASSERT_FALSE(frame.empty());
  ASSERT_FALSE(tables.empty());
  ASSERT_LT(jpeg.find("\xff\xc0"), jpeg.find("\xff\xc4")) << "the library writes the frame header first";
  const std::string reordered = jpeg.substr(0, 2) + others + tables + frame + split.rest;
  // Still a JPEG of 53 x 37 pixels to the image library.
  const std::vector<uchar> bytes(reordered.begin(), reordered.end());
  ASSERT_EQ(cv::imdecode(bytes, cv::IMREAD_COLOR).size(), cv::Size(53, 37));
  const ov::PictureHeader header = ov::readPictureHeader(reordered);
  EXPECT_EQ(header.width, 53u);
  EXPECT_EQ(header.height, 37u);
  EXPECT_EQ(header.format, ov::PictureHeader::Format::Jpeg);
  EXPECT_FALSE(header.truncated);
}

TEST(PictureHeader, ReadsTheSizeOfPngAndBmpHeaders) {
  // Hand-made headers: a PNG of 30000 x 30000, and BMP information headers of 40 bytes (stored
  // top row first, so with a negative height) and of 12 bytes.
  std::string png = "\x89PNG\r\n\x1a\n" + std::string("\x00\x00\x00\x0dIHDR", 8) + std::string("\x00\x00\x75\x30", 4) +
                    std::string("\x00\x00\x75\x30", 4) + std::string("\x08\x02\x00\x00\x00", 5);
  std::string topDown = "BM" + std::string(12, '\0') + std::string("\x28\x00\x00\x00", 4) +
                        std::string("\x00\x04\x00\x00", 4) + std::string("\x00\xfd\xff\xff", 4);
  std::string core =
      "BM" + std::string(12, '\0') + std::string("\x0c\x00\x00\x00", 4) + std::string("\x40\x01\xf0\x00", 4);
  using Format = ov::PictureHeader::Format;
  struct Case {
    const char* name;
    std::string bytes;
    std::uint64_t width, height;
    Format format;
  };
  const Case cases[] = {
      {"PNG", encoded(".png", pattern()), 53, 37, Format::Png},
      {"BMP", encoded(".bmp", pattern()), 53, 37, Format::Bmp},
      {"JPEG", encoded(".jpg", pattern()), 53, 37, Format::Jpeg},
      {"PNG header", png, 30000, 30000, Format::Png},
      {"BMP top row first", topDown, 1024, 768, Format::Bmp},
      {"BMP core header", core, 320, 240, Format::Bmp},
      {"PNG header cut", png.substr(0, 23), 0, 0, Format::Png},
      {"BMP header cut", topDown.substr(0, 20), 0, 0, Format::Bmp},
      // Formats the image library reads by their content, whatever the file's name.
      {"TIFF", encoded(".tiff", pattern()), 0, 0, Format::Unknown},
      {"PPM", encoded(".ppm", pattern()), 0, 0, Format::Unknown},
      {"two bytes of a JPEG start", "\xff\xd8\x00\x00", 0, 0, Format::Unknown},
      {"text", "not a picture", 0, 0, Format::Unknown},
      {"nothing", "", 0, 0, Format::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ov::PictureHeader header = ov::readPictureHeader(c.bytes);
    EXPECT_EQ(header.width, c.width);
    EXPECT_EQ(header.height, c.height);
    EXPECT_EQ(header.format, c.format);
    EXPECT_FALSE(header.truncated);
  }
}

}  // namespace
