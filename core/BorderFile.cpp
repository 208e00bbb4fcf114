#include "BorderFile.h"

#include "RegularFile.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <limits>
#include <streambuf>
#include <vector>

namespace ov {

std::string borderFilePath(const std::string& picturePath) {
  // std::filesystem takes the extension from the file name alone and does not count the leading
  // dot of a hidden file, so a dotted folder or a hidden file keeps its name.
  return std::filesystem::path(picturePath).replace_extension(".ovborder").string();
}

namespace {

// Collects formatted text and hands it to the stream in large pieces.
class TextSink {
public:
  explicit TextSink(std::ostream& out) : out_(out) { buffer_.reserve(kFlushSize + 64); }
  ~TextSink() { flush(); }

  void number(std::int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    buffer_.append(digits, end);
    if (buffer_.size() >= kFlushSize) flush();
  }
  void space() { buffer_.push_back(' '); }
  void lineEnd() { buffer_.append("\r\n"); }

private:
  static constexpr std::size_t kFlushSize = 1 << 20;
  void flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
  }
  std::ostream& out_;
  std::string buffer_;
};

// The number of distinct values of a 32-bit map.
std::int64_t distinctValueCount(const cv::Mat& labels) {
  std::vector<int> values;
  values.reserve(labels.total());
  for (int r = 0; r < labels.rows; ++r) values.insert(values.end(), labels.ptr<int>(r), labels.ptr<int>(r) + labels.cols);
  std::sort(values.begin(), values.end());
  return std::unique(values.begin(), values.end()) - values.begin();
}

}  // namespace

bool writeBorder(std::ostream& out, const cv::Mat& labels) {
  if (labels.type() != CV_32SC1 || labels.dims > 2) return false;
  const std::int64_t pixelCount = static_cast<std::int64_t>(labels.total());
  double lowest = 0, highest = 0;
  if (pixelCount > 0) cv::minMaxLoc(labels, &lowest, &highest);

  // Pixel count per label value 1..curveCount (entry 0 unused).
  std::vector<std::int64_t> counts;
  std::int64_t curveCount = 0;
  if (lowest >= 0 && highest <= static_cast<double>(pixelCount)) {
    counts.assign(static_cast<std::size_t>(highest) + 1, 0);
    for (int r = 0; r < labels.rows; ++r) {
      const int* row = labels.ptr<int>(r);
      for (int x = 0; x < labels.cols; ++x) ++counts[static_cast<std::size_t>(row[x])];
    }
    std::int64_t distinct = 0;
    for (std::int64_t c : counts) distinct += c > 0;
    curveCount = std::max(distinct, static_cast<std::int64_t>(highest));
    counts.resize(static_cast<std::size_t>(curveCount) + 1, 0);
  } else {
    curveCount = distinctValueCount(labels);
    counts.assign(static_cast<std::size_t>(curveCount) + 1, 0);
    for (int r = 0; r < labels.rows; ++r) {
      const int* row = labels.ptr<int>(r);
      for (int x = 0; x < labels.cols; ++x)
        if (row[x] > 0 && row[x] <= curveCount) ++counts[static_cast<std::size_t>(row[x])];
    }
  }
  counts[0] = 0;

  // Place the written pixels curve after curve in file order by a counting sort over a column-by-
  // column scan: the transposed map holds column x as row x, bottom pixel first, so y descends.
  std::vector<std::int64_t> start(counts.size() + 1, 0);
  for (std::size_t label = 1; label < counts.size(); ++label) start[label + 1] = start[label] + counts[label];
  std::vector<cv::Point> points(static_cast<std::size_t>(start.back()));
  std::vector<std::int64_t> next(start.begin(), start.end() - 1);
  cv::Mat byColumn;
  if (pixelCount > 0) cv::transpose(labels, byColumn);
  for (int x = 0; x < byColumn.rows; ++x) {
    const int* column = byColumn.ptr<int>(x);
    for (int r = 0; r < byColumn.cols; ++r)
      if (column[r] > 0 && column[r] <= curveCount)
        points[static_cast<std::size_t>(next[column[r]]++)] = {x, labels.rows - 1 - r};
  }

  TextSink text(out);
  text.number(curveCount);
  text.lineEnd();
  for (std::int64_t label = 1; label <= curveCount; ++label) {
    text.number(counts[static_cast<std::size_t>(label)]);
    text.lineEnd();
  }
  for (std::int64_t label = 1; label <= curveCount; ++label) {
    for (std::int64_t i = start[static_cast<std::size_t>(label)]; i < start[static_cast<std::size_t>(label) + 1]; ++i) {
      const cv::Point& p = points[static_cast<std::size_t>(i)];
      text.number(p.x);
      text.space();
      text.number(p.y);
      text.space();
    }
    text.lineEnd();
  }
  return true;
}

namespace {

// Reads decimal integers the way "%d" does: white space is skipped, an optional sign and at least
// one digit make the number, and it ends at the first character that is not a digit.
class NumberScanner {
public:
  enum Status { Ok, Missing, NotANumber, Overflow };

  explicit NumberScanner(std::streambuf& in) : in_(in) {}

  Status next(int& value) {
    using Traits = std::streambuf::traits_type;
    const auto eof = Traits::eof();
    auto c = in_.sgetc();
    while (c != eof && isSpace(c)) c = in_.snextc();
    if (c == eof) return Missing;
    const bool negative = c == '-';
    if (c == '-' || c == '+') c = in_.snextc();
    if (c == eof || !isDigit(c)) return NotANumber;
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<int>::min())
                                        : std::numeric_limits<int>::max();
    std::int64_t magnitude = 0;
    do {
      magnitude = magnitude * 10 + (c - '0');
      if (magnitude > limit) return Overflow;
      c = in_.snextc();
    } while (c != eof && isDigit(c));
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return Ok;
  }

private:
  static bool isSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
  static bool isDigit(int c) { return c >= '0' && c <= '9'; }
  std::streambuf& in_;
};

std::string describe(NumberScanner::Status status) {
  switch (status) {
    case NumberScanner::Missing: return "missing (the file ends early)";
    case NumberScanner::NotANumber: return "not a number";
    case NumberScanner::Overflow: return "too large for an integer";
    case NumberScanner::Ok: break;
  }
  return "read";
}

}  // namespace

bool readBorder(std::istream& in, cv::Size pictureSize, cv::Mat& labels, std::string& error) {
  std::streambuf* buffer = in.rdbuf();
  if (buffer == nullptr || pictureSize.width < 0 || pictureSize.height < 0) {
    error = "nothing to read into";
    return false;
  }
  NumberScanner scanner(*buffer);
  const std::int64_t pixelCount = static_cast<std::int64_t>(pictureSize.width) * pictureSize.height;
  const auto fail = [&error](const std::string& what, const std::string& why) {
    error = what + " is " + why;
    return false;
  };

  int curveCount = 0;
  if (auto status = scanner.next(curveCount); status != NumberScanner::Ok)
    return fail("the number of curves", describe(status));
  if (curveCount < 0) return fail("the number of curves", "negative");
  if (curveCount > pixelCount) return fail("the number of curves", "larger than the picture's pixel count");

  std::vector<int> counts(static_cast<std::size_t>(curveCount));
  std::int64_t total = 0;
  for (int label = 1; label <= curveCount; ++label) {
    int& count = counts[static_cast<std::size_t>(label - 1)];
    const std::string what = "the pixel count of curve " + std::to_string(label);
    if (auto status = scanner.next(count); status != NumberScanner::Ok) return fail(what, describe(status));
    if (count < 0) return fail(what, "negative");
    total += count;
    if (total > pixelCount) return fail("the sum of the pixel counts", "larger than the picture's pixel count");
  }

  cv::Mat map = cv::Mat::zeros(pictureSize, CV_32SC1);
  std::int64_t inside = 0;
  for (int label = 1; label <= curveCount; ++label) {
    const int count = counts[static_cast<std::size_t>(label - 1)];
    for (int i = 0; i < count; ++i) {
      int x = 0, y = 0;
      auto status = scanner.next(x);
      if (status == NumberScanner::Ok) status = scanner.next(y);
      if (status != NumberScanner::Ok)
        return fail("point " + std::to_string(i + 1) + " of the " + std::to_string(count) + " of curve " +
                        std::to_string(label),
                    describe(status));
      if (x >= 0 && x < pictureSize.width && y >= 0 && y < pictureSize.height) {
        map.ptr<int>(y)[x] = label;
        ++inside;
      }
    }
  }
  // Such a file belongs to another picture: taken, it would leave this one without any edge.
  if (total > 0 && inside == 0) {
    error = "none of its points lies inside the picture";
    return false;
  }
  labels = map;
  return true;
}

namespace {

// Far more than a border file of the picture can hold, however its numbers are spaced: for every
// pixel a line with a curve's count, the end of a curve's line and a point's two numbers.
constexpr std::int64_t kBorderBytesPerPixel = 64;
// The header and line ends of a small picture.
constexpr std::int64_t kBorderAllowance = 1 << 20;

std::size_t largestBorderFile(cv::Size pictureSize) {
  const std::int64_t pixels = std::int64_t(std::max(pictureSize.width, 0)) * std::max(pictureSize.height, 0);
  return static_cast<std::size_t>(pixels * kBorderBytesPerPixel + kBorderAllowance);
}

// Lets a stream read bytes held in memory without copying them.
class MemoryReadBuffer : public std::streambuf {
public:
  explicit MemoryReadBuffer(std::string& bytes) { setg(bytes.data(), bytes.data(), bytes.data() + bytes.size()); }
};

}  // namespace

bool loadBorderFile(const std::string& path, cv::Size pictureSize, cv::Mat& labels, std::string* problem) {
  // Read as the settings file is: a FIFO or a device in its place is refused at once instead of
  // being waited on, and a file larger than the picture's can be is not read at all.
  RegularFile file = readRegularFile(path, largestBorderFile(pictureSize));
  if (file.status == RegularFile::Missing) return false;
  std::string error;
  if (file.read()) {
    MemoryReadBuffer buffer(file.content);
    std::istream in(&buffer);
    if (readBorder(in, pictureSize, labels, error)) return true;
    std::cerr << "Ignoring malformed border file " << path << ": " << error << std::endl;
  } else {
    error = file.problem;
    std::cerr << "Ignoring border file " << path << ": " << error << std::endl;
  }
  if (problem) *problem = error;
  return false;
}

}  // namespace ov
