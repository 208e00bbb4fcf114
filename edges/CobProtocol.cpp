/*
 * Builds the upload for the edge-detection service and reads its answer. A picture's bytes are
 * deflated by zlibStreamOf a megabyte at a time, with a stop callback asked between pieces.
 * cobPayloadOfStream then AES-CBC-encrypts the stream's head, puts its 16-bit length in front and
 * appends the whole stream, and cobRequestBody wraps that payload, under cobFormFileName's escaped
 * name, in a single multipart part. On the way back, cobReplyByteBound bounds the reply's size.
 * parseCobReply runs the body through nlohmann's SAX parser into ReplyReader, which tracks nesting
 * depth and the current top-level member to collect rows, cols and values. fillCobProbabilities
 * then scatters those entries into a zeroed matrix.
 */
#include "CobProtocol.h"

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

const char* const cobBoundary = "gc0p4Jq0M2Yt08";

namespace {

// The AES block size; the head is padded to a multiple of it before encryption.
constexpr std::size_t kBlock = 16;
constexpr const char* kCrLf = "\r\n";
// The bytes compressed between two looks at whether to stop: some tens of milliseconds' work at most.
constexpr std::size_t kCompressedPiece = 1 << 20;

// A view of the string's bytes, valid only while the string is alive and unchanged.
const CryptoPP::byte* bytesOf(const std::string& text) { return reinterpret_cast<const CryptoPP::byte*>(text.data()); }

// padded is already a multiple of 16, yet PKCS padding still adds one full block. A 16-byte input
// therefore gives 32 bytes of cipher text. SetKeyWithIV throws when the key or iv has a length AES
// does not accept.
std::string encryptHead(const std::string& padded, const std::string& key, const std::string& iv) {
  CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption cipher;
  cipher.SetKeyWithIV(bytesOf(key), key.size(), bytesOf(iv), iv.size());
  std::string encrypted;
  CryptoPP::StringSource(padded, true,
                         new CryptoPP::StreamTransformationFilter(cipher, new CryptoPP::StringSink(encrypted),
                                                                  CryptoPP::StreamTransformationFilter::PKCS_PADDING));
  return encrypted;
}

// Constants for cobReplyByteBound: bytes allowed per pixel, a fixed allowance of 1 MiB, and a cap
// of 1 GiB.
constexpr std::int64_t kReplyBytesPerPixel = 64;
constexpr std::int64_t kReplyAllowance = std::int64_t(1) << 20;
constexpr std::int64_t kReplyLimit = std::int64_t(1) << 30;

// A failed reply carries only its problem; success stays false and the arrays stay empty.
CobReply failure(std::string problem) {
  CobReply reply;
  reply.problem = std::move(problem);
  return reply;
}

// The events of nlohmann's streaming parser, turned into a CobReply. Only the members of the
// top-level object count; a member named twice counts by its last value, as in a parsed document.
class ReplyReader {
public:
  using json = nlohmann::json;

  // cancelled may be null; goOn then never stops the reading.
  explicit ReplyReader(const std::atomic<bool>* cancelled) : cancelled_(cancelled) {}

  bool null() { return other(); }
  bool boolean(bool) { return other(); }
  bool binary(json::binary_t&) { return other(); }
  // An unsigned value above INT_MAX is still kept as a double in "values", but in "rows" or "cols"
  // it marks a bad index.
  bool number_unsigned(json::number_unsigned_t value) {
    const bool index = value <= static_cast<std::uint64_t>(std::numeric_limits<int>::max());
    return number(index, index ? static_cast<int>(value) : 0, static_cast<double>(value));
  }
  bool number_integer(json::number_integer_t value) {
    const bool index = value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
    return number(index, index ? static_cast<int>(value) : 0, static_cast<double>(value));
  }
  // Floating-point rows and columns count when they are whole numbers of int's range.
  bool number_float(json::number_float_t value, const std::string&) {
    const bool index = value == std::floor(value) && value >= std::numeric_limits<int>::min() &&
                       value <= std::numeric_limits<int>::max();
    return number(index, index ? static_cast<int>(value) : 0, value);
  }
  // Only a value at depth 1 is a member's value. Status counts as success only when it is exactly
  // "success". A string inside one of the three arrays marks that array as holding a non-number.
  bool string(std::string& text) {
    if (depth_ == 1) {
      startMember();
      if (member_ == Status) statusSuccess_ = text == "success";
      if (member_ == Info) {
        info_ = std::move(text);
        infoIsString_ = true;
      }
    }
    markNonNumber();
    return goOn();
  }
  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  // Keys of nested objects leave member_ unchanged, so only top-level names select what is read.
  bool key(std::string& name) {
    if (depth_ == 1) member_ = memberNamed(name);
    return true;
  }
  // Returning false makes sax_parse return false, which result reports as "not JSON".
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  // The reply, once the parser has returned whether the body was read whole.
  CobReply result(bool parsed) {
    // Checked first because a cancelled read also ends with parsed false. Without this order it
    // would be reported as malformed.
    if (wasCancelled_) return failure("the reading was cancelled");
    if (!parsed) return failure("the reply is not JSON");
    if (!topIsObject_) return failure("the reply is not a JSON object");
    // A non-string "info", such as a number, is ignored and the generic text is used.
    if (!statusSuccess_) return failure(infoIsString_ ? info_ : "the reply reports a failure without a reason");
    // Rows are checked before cols and values; only the first fault found is reported.
    for (Member member : {Rows, Cols, Values}) {
      const ArrayState& state = arrays_[member - Rows];
      const std::string name = std::string("\"") + memberName(member) + "\"";
      if (!state.isArray) return failure("the reply has no " + name + " array");
      if (state.nonNumber) return failure("the " + name + " array holds an element that is not a number");
    }
    if (arrays_[0].badIndex) return failure("the \"rows\" array holds a number that is not a row");
    if (arrays_[1].badIndex) return failure("the \"cols\" array holds a number that is not a column");
    reply_.success = true;
    return std::move(reply_);
  }

private:
  // Rows, Cols and Values are consecutive, so member - Rows indexes arrays_ from 0 to 2. Each
  // enumerator also indexes memberName's table.
  enum Member { Other, Status, Info, Rows, Cols, Values };
  struct ArrayState {
    bool isArray = false;
    bool nonNumber = false;  // an element that is not a number
    bool badIndex = false;   // rows and cols: a number that is not an int
  };

  static Member memberNamed(const std::string& name) {
    for (Member member : {Status, Info, Rows, Cols, Values})
      if (name == memberName(member)) return member;
    return Other;
  }
  static const char* memberName(Member member) {
    static const char* const names[] = {"", "status", "info", "rows", "cols", "values"};
    return names[member];
  }

  // A value of the current member of the top-level object begins: it replaces any earlier one.
  void startMember() {
    switch (member_) {
      case Status:
        statusSuccess_ = false;
        break;
      case Info:
        infoIsString_ = false;
        info_.clear();
        break;
      case Rows:
      case Cols:
      case Values:
        arrays_[member_ - Rows] = ArrayState();
        if (member_ == Rows) reply_.rows.clear();
        if (member_ == Cols) reply_.cols.clear();
        if (member_ == Values) reply_.values.clear();
        break;
      case Other:
        break;
    }
  }
  // Whether the value at hand is an element of one of the three arrays.
  bool inArray() const { return depth_ == 2 && openArray_ != Other; }

  // markNonNumber runs before depth grows, so an array or object used as an element marks its
  // array. A member such as "rows":{} never sets isArray, so result reports that the array is
  // missing.
  bool open(bool isArray) {
    if (depth_ == 0) topIsObject_ = !isArray;
    if (depth_ == 1) {
      startMember();
      if (isArray && member_ >= Rows) {
        arrays_[member_ - Rows].isArray = true;
        openArray_ = member_;
      }
    }
    markNonNumber();
    ++depth_;
    return goOn();
  }
  bool close() {
    // Returning to depth 1 ends the member's value, so later numbers no longer go into that array.
    if (--depth_ == 1) openArray_ = Other;
    return goOn();
  }
  // A value that is neither a number nor a container.
  bool other() {
    if (depth_ == 1) startMember();
    markNonNumber();
    return goOn();
  }
  void markNonNumber() {
    if (inArray()) arrays_[openArray_ - Rows].nonNumber = true;
  }
  // Values keeps any double. A row or column that is not an int is flagged but not stored, so the
  // three arrays can differ in length.
  bool number(bool isIndex, int index, double value) {
    if (depth_ == 1) startMember();
    if (inArray()) {
      if (openArray_ == Values)
        reply_.values.push_back(value);
      else if (!isIndex)
        arrays_[openArray_ - Rows].badIndex = true;
      else
        (openArray_ == Rows ? reply_.rows : reply_.cols).push_back(index);
    }
    return goOn();
  }
  // A relaxed load is enough because the flag only asks the reading to stop. Once seen, the stop
  // sticks through wasCancelled_.
  bool goOn() {
    if (cancelled_ && cancelled_->load(std::memory_order_relaxed)) wasCancelled_ = true;
    return !wasCancelled_;
  }

  const std::atomic<bool>* cancelled_;
  bool wasCancelled_ = false;
  int depth_ = 0;  // containers open around the value at hand; 1 inside the top-level object
  Member member_ = Other;     // the top-level member whose value is being read
  Member openArray_ = Other;  // the array among rows, cols and values open at depth 1
  bool topIsObject_ = false;
  bool statusSuccess_ = false;
  bool infoIsString_ = false;
  std::string info_;
  ArrayState arrays_[3];
  CobReply reply_;
};

}  // namespace

// The matching header's default leaves stop empty, and then it is never asked.
std::string zlibStreamOf(const std::string& fileBytes, const std::function<bool()>& stop) {
  // Level 6 with deflateInit's 2^15-byte window and zlib header, as compress2 writes it, but fed a
  // piece at a time so that a stop is seen between pieces.
  z_stream z{};
  // Any failure of deflateInit is reported as std::bad_alloc.
  if (deflateInit(&z, 6) != Z_OK) throw std::bad_alloc();
  std::string stream;
  int result = Z_OK;
  try {
    // Sized for the whole input up front, so the output never has to move; z.total_out is the
    // write position within it.
    stream.resize(deflateBound(&z, static_cast<uLong>(fileBytes.size())));
    std::size_t offset = 0;
    int flush = Z_NO_FLUSH;
    while (result == Z_OK) {
      // Clearing the output marks a stop, since a finished zlib stream is never empty.
      if (stop && stop()) {
        stream.clear();
        break;
      }
      // New input is given only once the last piece is consumed. For 2.5 MiB the pieces are 1, 1
      // and 0.5 MiB, and the last sets Z_FINISH. An empty file sets Z_FINISH at once with zero
      // input. After Z_FINISH, deflate is called until it returns Z_STREAM_END.
      if (z.avail_in == 0 && flush == Z_NO_FLUSH) {
        const std::size_t piece = std::min(kCompressedPiece, fileBytes.size() - offset);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(fileBytes.data() + offset));
        z.avail_in = static_cast<uInt>(piece);
        offset += piece;
        if (offset == fileBytes.size()) flush = Z_FINISH;
      }
      // deflateBound leaves room for all of it; the counters are 32 bits wide.
      z.next_out = reinterpret_cast<Bytef*>(&stream[z.total_out]);
      // avail_out is a uInt, so the room handed over is capped at UINT_MAX.
      z.avail_out = static_cast<uInt>(std::min<std::size_t>(stream.size() - z.total_out, UINT_MAX));
      result = deflate(&z, flush);
    }
  } catch (...) {
    deflateEnd(&z);
    throw;
  }
  deflateEnd(&z);
  if (stream.empty()) return stream;
  // The loop also ends on a deflate error, which leaves a non-empty buffer without Z_STREAM_END.
  if (result != Z_STREAM_END) throw std::runtime_error("the picture could not be compressed");
  stream.resize(z.total_out);
  return stream;
}

std::string cobPayloadOfStream(const std::string& zlibStream, int headBytes, const std::string& key,
                               const std::string& iv) {
  // A negative headBytes counts as 0; a stream shorter than headBytes is taken whole.
  std::string head = zlibStream.substr(0, std::min(zlibStream.size(), static_cast<std::size_t>(std::max(headBytes, 0))));
  // Always appends 1 to 16 '@' bytes: 13 bytes get 3, and 16 bytes get a full 16.
  head.append(kBlock - head.size() % kBlock, '@');
  const std::string encrypted = encryptHead(head, key, iv);
  // At headBytes 65503 the head pads to 65504 bytes and encrypts to 65520, which fits. At 65504 it
  // pads to 65520 and encrypts to 65536, which wraps to 0.
  const auto length = static_cast<std::uint16_t>(encrypted.size());
  std::string payload;
  payload.reserve(2 + encrypted.size() + zlibStream.size());
  // Little-endian: a 48-byte cipher text gives the bytes 0x30, 0x00.
  payload.push_back(static_cast<char>(length & 0xff));
  payload.push_back(static_cast<char>(length >> 8));
  payload += encrypted;
  payload += zlibStream;
  return payload;
}

std::string cobHeadBytesProblem(int headBytes) {
  // Both ends of the range are allowed.
  if (headBytes >= 0 && headBytes <= kMaxCobHeadBytes) return {};
  return "The number of encrypted bytes must lie between 0 and " + std::to_string(kMaxCobHeadBytes) + ", not " +
         std::to_string(headBytes) + ".";
}

std::string cobFormFileName(const std::string& picturePath) {
  const std::size_t slash = picturePath.find_last_of('/');
  const std::string base = slash == std::string::npos ? picturePath : picturePath.substr(slash + 1);
  std::string name;
  for (char c : base) {
    if (c == '"')
      name += "%22";
    else if (c == '\r')
      name += "%0D";
    else if (c == '\n')
      name += "%0A";
    else
      name += c;
  }
  return name;
}

std::string cobRequestBody(const std::string& fileName, const std::string& payload) {
  std::string body;
  // The 160 covers the fixed header text and boundary lines around the name and payload.
  body.reserve(payload.size() + fileName.size() + 160);
  body += std::string("--") + cobBoundary + kCrLf;
  body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + fileName + "\"" + kCrLf;
  body += std::string("Content-Type: image") + kCrLf + kCrLf;
  body += payload;
  body += kCrLf;
  // The closing boundary line lacks the trailing "--" and is followed by an empty line.
  body += std::string("--") + cobBoundary + kCrLf + kCrLf;
  return body;
}

std::string cobContentType() { return std::string("multipart/form-data; boundary=") + cobBoundary; }

std::int64_t cobReplyByteBound(cv::Size pictureSize) {
  // Negative dimensions count as 0. For 1000 x 800 the bound is 800000 * 64 + 1048576 = 52248576.
  // The cap is reached above 16760832 pixels.
  const std::int64_t pixels = std::int64_t(std::max(pictureSize.width, 0)) * std::max(pictureSize.height, 0);
  return std::min(pixels * kReplyBytesPerPixel + kReplyAllowance, kReplyLimit);
}

CobReply parseCobReply(std::string_view body, const std::atomic<bool>* cancelled) {
  ReplyReader reader(cancelled);
  // Returns false on malformed JSON or as soon as any reader callback returns false.
  const bool parsed = nlohmann::json::sax_parse(body.begin(), body.end(), &reader);
  return reader.result(parsed);
}

void fillCobProbabilities(const CobReply& reply, cv::Size size, cv::Mat& probabilities) {
  // create reuses the buffer when size and type already match; setTo clears any earlier contents.
  probabilities.create(size, CV_64FC1);
  probabilities.setTo(0);
  // With 3 rows, 3 cols and 2 values, only the first 2 entries are used.
  const std::size_t n = std::min({reply.rows.size(), reply.cols.size(), reply.values.size()});
  for (std::size_t i = 0; i < n; ++i) {
    const int row = reply.rows[i], col = reply.cols[i];
    // Entries outside the matrix are skipped, not reported.
    if (row < 0 || row >= size.height || col < 0 || col >= size.width) continue;
    probabilities.at<double>(row, col) = reply.values[i];
  }
}
