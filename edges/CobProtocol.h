#pragma once

#include <opencv2/core.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// What the remote edge-detection service ("COB") accepts and answers. Byte strings are
// std::string; integers in the payload are little-endian. Plain HTTP and the fixed
// initialisation vector are the service's protocol.

// Boundary of the multipart body.
extern const char* const cobBoundary;

// The largest number of encrypted head bytes whose cipher text length still fits the payload's
// 16-bit length field.
constexpr int kMaxCobHeadBytes = 65503;

// The upload payload of a zlib stream Z: the 16-bit length L of C, then C, then all of Z, where C
// is the AES-256-CBC encryption (PKCS #7 padding) under key (32 bytes) and iv (16 bytes) of H, the
// first headBytes bytes of Z (all of Z when shorter), followed by 16 - |H| mod 16 bytes "@".
// Needs 0 <= headBytes <= kMaxCobHeadBytes and a key and iv of those lengths (see
// cobHeadBytesProblem and serviceCredentialsValid); Crypto++ raises its exceptions otherwise.
std::string cobPayloadOfStream(const std::string& zlibStream, int headBytes, const std::string& key,
                               const std::string& iv);

// The zlib stream (deflate level 6, 2^15-byte window) of fileBytes. stop, when given, is asked
// between pieces of about a megabyte; once it answers true the compression ends and the result is
// empty (a zlib stream never is). Throws when there is no memory for it.
std::string zlibStreamOf(const std::string& fileBytes, const std::function<bool()>& stop = nullptr);

// Why headBytes cannot be the number of encrypted bytes; empty when it can.
std::string cobHeadBytesProblem(int headBytes);

// The file name written into the body for a picture path: its base name, with the double quote,
// carriage return and line feed percent-encoded as browsers do, so that a name cannot end the
// header or start a part.
std::string cobFormFileName(const std::string& picturePath);

// The multipart/form-data body: one part named "file" with the given file name and the payload,
// ended by the boundary line without the closing "--".
std::string cobRequestBody(const std::string& fileName, const std::string& payload);

// The content type of the request, naming the boundary.
std::string cobContentType();

// A reply of the service, read from its JSON.
struct CobReply {
  bool success = false;   // "status" is "success" and the arrays were read
  std::string problem;    // on failure: the service's "info", or what is malformed in the reply
  std::vector<int> rows;  // row of each entry, 0 = top row
  std::vector<int> cols;
  std::vector<double> values;
};

// The most bytes a reply for a picture of the given size may take: 64 bytes for each pixel (an
// entry of every pixel, each of its three numbers on a line of its own and indented, as a
// pretty-printer writes them), 1 MiB for the rest (the status, an explanation, white space), and
// never more than 1 GiB.
std::int64_t cobReplyByteBound(cv::Size pictureSize);

// Reads a reply body (UTF-8 JSON) as it streams by, without building the whole document.
// Malformed replies (not JSON, not an object, a failure without an "info" string, arrays missing
// or holding other than numbers, rows or columns that are not integers of int's range) fail with a
// short description of the fault. When cancelled becomes true the reading stops soon after, and
// fails.
CobReply parseCobReply(std::string_view body, const std::atomic<bool>* cancelled = nullptr);

// probabilities = a 64-bit float matrix of the given size (rows x cols), reallocated only when its
// size or type differ, zero but for the reply's first n entries (n the shortest array's length)
// that lie inside it; a later entry for a position overwrites an earlier one.
void fillCobProbabilities(const CobReply& reply, cv::Size size, cv::Mat& probabilities);
