#include "CobProtocol.h"

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

const char* const cobBoundary = "gc0p4Jq0M2Yt08";

namespace {

constexpr std::size_t kBlock = 16;
constexpr const char* kCrLf = "\r\n";

const CryptoPP::byte* bytesOf(const std::string& text) { return reinterpret_cast<const CryptoPP::byte*>(text.data()); }

std::string encryptHead(const std::string& padded, const std::string& key, const std::string& iv) {
  CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption cipher;
  cipher.SetKeyWithIV(bytesOf(key), key.size(), bytesOf(iv), iv.size());
  std::string encrypted;
  CryptoPP::StringSource(padded, true,
                         new CryptoPP::StreamTransformationFilter(cipher, new CryptoPP::StringSink(encrypted),
                                                                  CryptoPP::StreamTransformationFilter::PKCS_PADDING));
  return encrypted;
}

// The array under name, or the reason it cannot be read.
const nlohmann::json* numberArray(const nlohmann::json& reply, const char* name, std::string& problem) {
  const auto found = reply.find(name);
  if (found == reply.end() || !found->is_array()) {
    problem = std::string("the reply has no \"") + name + "\" array";
    return nullptr;
  }
  for (const nlohmann::json& element : *found)
    if (!element.is_number()) {
      problem = std::string("the \"") + name + "\" array holds an element that is not a number";
      return nullptr;
    }
  return &*found;
}

// Whole numbers of int's range, as integers or as floating-point numbers without a fraction.
bool readIndices(const nlohmann::json& array, std::vector<int>& out) {
  out.clear();
  out.reserve(array.size());
  for (const nlohmann::json& element : array) {
    if (element.is_number_unsigned()) {
      const auto value = element.get<std::uint64_t>();
      if (value > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
      out.push_back(static_cast<int>(value));
      continue;
    }
    if (element.is_number_integer()) {
      const auto value = element.get<std::int64_t>();
      if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return false;
      out.push_back(static_cast<int>(value));
      continue;
    }
    const double value = element.get<double>();
    if (value != std::floor(value) || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max())
      return false;
    out.push_back(static_cast<int>(value));
  }
  return true;
}

CobReply failure(std::string problem) {
  CobReply reply;
  reply.problem = std::move(problem);
  return reply;
}

}  // namespace

std::string zlibStreamOf(const std::string& fileBytes) {
  uLongf size = compressBound(static_cast<uLong>(fileBytes.size()));
  std::string stream(size, '\0');
  // compress2 writes the zlib format with a 2^15-byte window.
  const int result = compress2(reinterpret_cast<Bytef*>(&stream[0]), &size,
                               reinterpret_cast<const Bytef*>(fileBytes.data()), static_cast<uLong>(fileBytes.size()), 6);
  if (result != Z_OK) throw std::runtime_error("the picture could not be compressed");
  stream.resize(size);
  return stream;
}

std::string cobPayloadOfStream(const std::string& zlibStream, int headBytes, const std::string& key,
                               const std::string& iv) {
  std::string head = zlibStream.substr(0, std::min(zlibStream.size(), static_cast<std::size_t>(std::max(headBytes, 0))));
  head.append(kBlock - head.size() % kBlock, '@');
  const std::string encrypted = encryptHead(head, key, iv);
  const auto length = static_cast<std::uint16_t>(encrypted.size());
  std::string payload;
  payload.reserve(2 + encrypted.size() + zlibStream.size());
  payload.push_back(static_cast<char>(length & 0xff));
  payload.push_back(static_cast<char>(length >> 8));
  payload += encrypted;
  payload += zlibStream;
  return payload;
}

std::string cobHeadBytesProblem(int headBytes) {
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
  body.reserve(payload.size() + fileName.size() + 160);
  body += std::string("--") + cobBoundary + kCrLf;
  body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + fileName + "\"" + kCrLf;
  body += std::string("Content-Type: image") + kCrLf + kCrLf;
  body += payload;
  body += kCrLf;
  body += std::string("--") + cobBoundary + kCrLf + kCrLf;
  return body;
}

std::string cobContentType() { return std::string("multipart/form-data; boundary=") + cobBoundary; }

CobReply parseCobReply(const std::string& body) {
  const nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
  if (reply.is_discarded()) return failure("the reply is not JSON");
  if (!reply.is_object()) return failure("the reply is not a JSON object");
  const auto status = reply.find("status");
  if (status == reply.end() || !status->is_string() || status->get<std::string>() != "success") {
    const auto info = reply.find("info");
    if (info == reply.end() || !info->is_string()) return failure("the reply reports a failure without a reason");
    return failure(info->get<std::string>());
  }
  std::string problem;
  const nlohmann::json* rows = numberArray(reply, "rows", problem);
  const nlohmann::json* cols = rows ? numberArray(reply, "cols", problem) : nullptr;
  const nlohmann::json* values = cols ? numberArray(reply, "values", problem) : nullptr;
  if (!values) return failure(problem);
  CobReply read;
  if (!readIndices(*rows, read.rows)) return failure("the \"rows\" array holds a number that is not a row");
  if (!readIndices(*cols, read.cols)) return failure("the \"cols\" array holds a number that is not a column");
  read.values = values->get<std::vector<double>>();
  read.success = true;
  return read;
}

void fillCobProbabilities(const CobReply& reply, cv::Size size, cv::Mat& probabilities) {
  probabilities.create(size, CV_64FC1);
  probabilities.setTo(0);
  const std::size_t n = std::min({reply.rows.size(), reply.cols.size(), reply.values.size()});
  for (std::size_t i = 0; i < n; ++i) {
    const int row = reply.rows[i], col = reply.cols[i];
    if (row < 0 || row >= size.height || col < 0 || col >= size.width) continue;
    probabilities.at<double>(row, col) = reply.values[i];
  }
}
