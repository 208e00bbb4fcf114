// Reading picture files: the picture to open and the background. Only PNG, JPEG and BMP files,
// whose size their header gives, are decoded, and only once that size is known to fit.
#include "orvane.h"

#include "CurrentFailure.h"
#include "PictureCodecs.h"
#include "PictureHeader.h"
#include "PictureMemory.h"
#include "RegularFile.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <future>
#include <initializer_list>
#include <limits>
#include <system_error>
#include <vector>

namespace ov {

namespace {

void say(std::string* problem, const std::string& why) {
  if (problem) *problem = why;
}

// "It is not a regular file." of "it is not a regular file".
std::string sentence(std::string clause) {
  if (!clause.empty()) clause[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(clause[0])));
  return clause + ".";
}

// Bytes in gigabytes (or megabytes below one) with one decimal.
std::string amountOf(double bytes) {
  char text[64];
  if (bytes >= 1e9)
    std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
  else
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  return text;
}

std::string sizeOf(std::uint64_t width, std::uint64_t height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// Why a picture of this size is not opened.
std::string tooLarge(const PictureHeader& header, std::uint64_t available) {
  const double needed = static_cast<double>(header.width) * header.height * kPictureBytesPerPixel;
  return "At " + sizeOf(header.width, header.height) + " it needs about " + amountOf(needed) + " of memory, and " +
         amountOf(static_cast<double>(available)) + " are free.";
}

// Bytes of the matrices' pixels, each buffer counted once.
std::uint64_t bytesHeld(std::initializer_list<const cv::Mat*> matrices) {
  std::vector<const cv::UMatData*> counted;
  std::uint64_t bytes = 0;
  for (const cv::Mat* matrix : matrices) {
    if (matrix->empty() || std::find(counted.begin(), counted.end(), matrix->u) != counted.end()) continue;
    counted.push_back(matrix->u);
    bytes += matrix->total() * matrix->elemSize();
  }
  return bytes;
}

// The check of a JPEG's data, which takes half as long as its decoding, on a thread of its own
// while the picture is decoded; at once Whole for the other formats. The future's destruction waits
// for the check, which reads bytes and writes damage.
std::future<JpegData> checkJpegDataBeside(const PictureHeader& header, const std::string& bytes, std::string& damage) {
  if (header.format != PictureHeader::Format::Jpeg)
    return std::async(std::launch::deferred, [] { return JpegData::Whole; });
  const auto check = [&bytes, &damage] { return checkJpegData(bytes, damage); };
  try {
    return std::async(std::launch::async, check);
  } catch (const std::system_error&) {
    // No thread to be had: the check runs when its result is asked for.
    return std::async(std::launch::deferred, check);
  }
}

// Enough of a file's start for the headers of every picture file met in practice: a JPEG's frame
// header follows its metadata segments, of at most 64 KiB each.
constexpr std::size_t kHeaderPrefixBytes = std::size_t(4) << 20;

// Why a header read from a file's first bytes, or from all of them (whole), is not decoded; empty
// when it may be. The image library picks its decoder by the content, whatever the name: a TIFF or
// PPM file could reserve gigabytes from a header of a few bytes. Only the formats whose size is
// read here are decoded.
std::string headerProblem(const PictureHeader& header, bool whole) {
  if (header.format == PictureHeader::Format::Unknown) return "It is not a PNG, JPEG or BMP picture.";
  // Only the whole file shows its end marker.
  if (whole && header.truncated) return "The JPEG file ends before its picture does: it was cut short.";
  if (!header.knownSize()) return "Its header gives no size of a picture: the file is damaged.";
  return std::string();
}

// The largest file of the header's format that a picture of its size can take, chosen generously
// above the worst the encoders write. A BMP holds at most 4 bytes a pixel, each row padded to 4
// bytes; a PNG at most 8 (16-bit samples with alpha) before compression, and a JPEG well below 16
// even at the highest quality. Beside the pixels: headers, colour profiles and other metadata, and
// what cameras append to a JPEG after its end.
std::uint64_t largestFileBytes(const PictureHeader& header) {
  const bool bmp = header.format == PictureHeader::Format::Bmp;
  const std::uint64_t perPixel = bmp ? 4 : 16;
  const std::uint64_t besides = (std::uint64_t(bmp ? 16 : 64) << 20) + perPixel * header.height;
  // The largest sizes a header can state need more than 64 bits: no file is larger than that.
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  if (header.width != 0 && header.height > (most - besides) / perPixel / header.width) return most;
  return perPixel * header.width * header.height + besides;
}

std::string largerThanItsPicture(const PictureHeader& header, std::uint64_t fileBytes) {
  return "At " + amountOf(static_cast<double>(fileBytes)) + " the file is larger than a picture of " +
         sizeOf(header.width, header.height) + " can be: it is damaged, or not a picture.";
}

}  // namespace

bool Orvane::readPictureFile(const std::string& path, std::string& bytes, PictureHeader& header, std::string* problem,
                             const std::function<bool(const PictureHeader&)>& admit) {
  const auto refused = [&](const RegularFile& file) {
    say(problem, file.status == RegularFile::Missing ? "The file does not exist." : sentence(file.problem));
    return false;
  };
  // The header from the file's first bytes: a file that is no picture, or larger than its picture
  // can be, is refused without being read whole.
  RegularFile start = readRegularFilePrefix(path, kHeaderPrefixBytes);
  if (!start.read()) return refused(start);
  const bool whole = start.content.size() < kHeaderPrefixBytes;
  header = readPictureHeader(start.content);
  std::string why = headerProblem(header, whole);
  const std::uint64_t fileBytes = std::max<std::uint64_t>(start.size, start.content.size());
  if (why.empty() && fileBytes > largestFileBytes(header)) why = largerThanItsPicture(header, fileBytes);
  if (!why.empty()) {
    say(problem, why);
    return false;
  }
  if (admit && !admit(header)) return false;
  if (whole) {
    bytes = std::move(start.content);
    return true;
  }
  // The image library takes the bytes as one row of a matrix, whose length is an int.
  const auto bound = std::min<std::uint64_t>(largestFileBytes(header), std::numeric_limits<int>::max());
  RegularFile file = readRegularFile(path, static_cast<std::size_t>(bound));
  if (!file.read()) return refused(file);
  // The file may have changed since its first bytes were read: what is decoded is checked again.
  const PictureHeader read = readPictureHeader(file.content);
  why = headerProblem(read, true);
  if (why.empty() && (read.format != header.format || read.width != header.width || read.height != header.height))
    why = "The file changed while it was read.";
  if (!why.empty()) {
    say(problem, why);
    return false;
  }
  header = read;
  bytes = std::move(file.content);
  return true;
}

cv::Mat Orvane::decodePictureFile(const std::string& bytes, const PictureHeader& header, std::string* problem) {
  cv::Mat decoded;
  try {
    std::string damage;
    std::future<JpegData> data = checkJpegDataBeside(header, bytes, damage);
    decoded = decodePicture(bytes, cv::IMREAD_COLOR);
    switch (data.get()) {
      case JpegData::CutShort:
        say(problem, "The JPEG file's picture data end before its picture does: it was cut short.");
        return cv::Mat();
      case JpegData::Damaged:
        say(problem, "The JPEG file is damaged: " + damage + ".");
        return cv::Mat();
      case JpegData::Whole:
        break;
    }
  } catch (...) {
    say(problem, failureSentence("decode it"));
    return cv::Mat();
  }
  if (decoded.empty()) {
    const std::string codecs = pictureCodecsProblem();
    say(problem, codecs.empty() ? "It is not a picture the image library can read, or it is damaged."
                                : "The picture codecs could not be loaded: " + codecs + ".");
  }
  return decoded;
}

cv::Mat Orvane::readPicture(const std::string& path, std::string* problem) const {
  // Opening the picture gives back the open picture's maps before it makes the new ones; what the
  // canvas holds of the open picture it replaces only afterwards.
  const auto fits = [&](const PictureHeader& stated) {
    const std::uint64_t available =
        availableMemoryBytes() + bytesHeld({&picture, &backgroundPicture, &labelMap, &distanceMap, &nearestLabelMap});
    if (pictureFits(stated.width, stated.height, available)) return true;
    say(problem, tooLarge(stated, available));
    return false;
  };
  PictureHeader header;
  std::string bytes;
  if (!readPictureFile(path, bytes, header, problem, fits)) return cv::Mat();
  return decodePictureFile(bytes, header, problem);
}

bool Orvane::setBackgroundFromFile(const std::string& path, std::string* problem) {
  const auto otherSize = [&](std::uint64_t width, std::uint64_t height) {
    say(problem, "The background picture is " + sizeOf(width, height) + "; it must have the picture's size, " +
                     sizeOf(picture.cols, picture.rows) + ".");
  };
  if (picture.empty()) {
    say(problem, "There is no picture to give a background to.");
    return false;
  }
  // The decoded picture may be turned a quarter as its orientation tag says: either way round
  // here, exactly once decoded.
  const auto isPictureSize = [this](std::uint64_t width, std::uint64_t height) {
    return width == static_cast<std::uint64_t>(picture.cols) && height == static_cast<std::uint64_t>(picture.rows);
  };
  const auto pictureSized = [&](const PictureHeader& stated) {
    if (isPictureSize(stated.width, stated.height) || isPictureSize(stated.height, stated.width)) return true;
    otherSize(stated.width, stated.height);
    return false;
  };
  PictureHeader header;
  std::string bytes;
  if (!readPictureFile(path, bytes, header, problem, pictureSized)) return false;
  cv::Mat background = decodePictureFile(bytes, header, problem);
  if (background.empty()) return false;
  if (background.size() != picture.size()) {
    otherSize(background.cols, background.rows);
    return false;
  }
  cancelBackgroundFill();
  backgroundPicture = background;
  return true;
}

}  // namespace ov
