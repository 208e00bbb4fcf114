/*
 * Tests the pieces that build an edge-service upload and read its answer: a zlib stream of the
 * picture file, a payload of a two-byte length, an encrypted head and the whole stream, the
 * multipart body around it, the parsing of the JSON reply, the reply's byte bound, and the filling
 * of a probability matrix from the reply's arrays. The payload and parser tests check the results
 * against EdgeServiceStandIn's decrypt and inflate rather than against fixed bytes.
 */
#include "CobProtocol.h"

#include "EdgeServiceStandIn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const std::string kKey = "0123456789abcdef0123456789abcdef";
const std::string kIv = "fedcba9876543210";

// Cycles through 23 characters from first, so count 25 from 'a' gives "a" to "w", then "ab"; the
// pattern gives the head and stream contents that can be compared byte for byte.
std::string bytes(std::size_t count, char first = 'a') {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text.push_back(static_cast<char>(first + i % 23));
  return text;
}

// Reads the first two payload bytes as a little-endian number, low byte first: 0x50 then 0x00
// gives 80. The payload must hold at least two bytes.
unsigned lengthField(const std::string& payload) {
  return static_cast<unsigned char>(payload[0]) | static_cast<unsigned>(static_cast<unsigned char>(payload[1])) << 8;
}

// Worked case: a 20-byte stream with head 50 gives H = 20 bytes, 16 - 20 mod 16 = 12 "@" and P =
// 32, and the encrypted part is one block longer, L = 48.
TEST(CobPayload, SizesFollowTheHeadAndItsPadding) {
  // Worked out by hand: H = min(head, |Z|) bytes, P = H + (16 - |H| mod 16) "@", L = |P| + 16.
  struct Case {
    std::size_t stream;
    int head;
    std::size_t padding;  // k
    unsigned length;      // L
  };
  const Case cases[] = {
      {48, 50, 16, 80},   // H is the whole stream and fills three blocks: a whole block of "@"
      {20, 50, 12, 48},   // H = 20 bytes, P = 32
      {500, 50, 14, 80},  // the default head of a longer stream: P = 64, C = 80
      {500, 0, 16, 32},   // nothing encrypted: P is one block of "@"
      {500, 64, 16, 96},
      {0, 50, 16, 32},    // an empty stream
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stream << " stream bytes, head " << c.head);
    const std::string stream = bytes(c.stream);
    // The payload is two length bytes, then L encrypted bytes, then the stream.
    const std::string payload = cobPayloadOfStream(stream, c.head, kKey, kIv);
    ASSERT_EQ(lengthField(payload), c.length);
    EXPECT_EQ(payload.size(), 2 + c.length + c.stream);
    // The head bytes therefore appear twice: encrypted after the length and again in plain at the
    // start of the stream.
    EXPECT_EQ(payload.substr(2 + c.length), stream) << "the whole stream follows the encrypted head";
    const std::string head = stream.substr(0, std::min<std::size_t>(stream.size(), c.head));
    // Decrypting exactly L bytes must give back the head followed by k "@" bytes, which checks
    // both the head and its padding.
    EXPECT_EQ(EdgeServiceStandIn::decrypt(payload.substr(2, c.length), kKey, kIv), head + std::string(c.padding, '@'));
  }
}

TEST(CobPayload, DefaultHeadWritesTheLengthAs0x50And0x00) {
  // 50 mod 16 = 2, so 14 "@" make P = 64 and L = 80 = 0x50; the payload is 2 + 80 + 200 = 282
  // bytes.
  const std::string payload = cobPayloadOfStream(bytes(200), 50, kKey, kIv);
  EXPECT_EQ(static_cast<unsigned char>(payload[0]), 0x50);
  EXPECT_EQ(static_cast<unsigned char>(payload[1]), 0x00);
  EXPECT_EQ(payload.size(), 82u + 200u);
}

TEST(CobPayload, StreamInflatesBackToThePictureFile) {
  std::ifstream file(ORVANE_TEST_DATA_DIR "/photos/fruits.jpg", std::ios::binary);
  const std::string picture((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // An unreadable file would leave picture empty, so this stops the test before it compares empty
  // streams.
  ASSERT_GT(picture.size(), 1000u);
  const std::string stream = zlibStreamOf(picture);
  // RFC 1950 header: deflate with a 2^15-byte window (0x78), then the level class of level 6 (the
  // default, 2) with the check bits that make the pair a multiple of 31: 0x9c.
  EXPECT_EQ(static_cast<unsigned char>(stream[0]), 0x78);
  EXPECT_EQ(static_cast<unsigned char>(stream[1]), 0x9c);
  EXPECT_EQ(EdgeServiceStandIn::inflate(stream), picture);
  // Even an empty file gives a stream that inflates, to nothing.
  EXPECT_EQ(EdgeServiceStandIn::inflate(zlibStreamOf("")), "");
}

TEST(CobPayload, StreamOfManyPiecesInflatesBackAndStopsWhenAsked) {
  // 3.5 pieces of a megabyte: the last piece is short.
  const std::string file = bytes((7 << 20) / 2);
  int asked = 0;
  // The callback never answers true here, so all four pieces are written.
  const std::string whole = zlibStreamOf(file, [&] { return ++asked < 0; });
  EXPECT_EQ(EdgeServiceStandIn::inflate(whole), file);
  EXPECT_EQ(asked, 4) << "asked before each piece";
  // Told to stop before the third piece.
  asked = 0;
  // The callback answers true on its third call; the result is then empty, not a partial stream,
  // and it is not called again.
  EXPECT_EQ(zlibStreamOf(file, [&] { return ++asked == 3; }), "");
  EXPECT_EQ(asked, 3);
}

TEST(CobPayload, HeadBytesMustFitTheLengthField) {
  struct Case {
    int head;
    bool fits;
  };
  const Case cases[] = {{0, true}, {50, true}, {kMaxCobHeadBytes, true}, {-1, false}, {kMaxCobHeadBytes + 1, false}};
  // An empty problem text means the head is accepted; negative heads and heads past
  // kMaxCobHeadBytes are refused.
  for (const Case& c : cases) EXPECT_EQ(cobHeadBytesProblem(c.head).empty(), c.fits) << c.head;
  // The largest head still gives a length the field holds.
  const std::string payload = cobPayloadOfStream(bytes(70000), kMaxCobHeadBytes, kKey, kIv);
  // By the size formula a head of 65503 needs one "@" for P = 65504 and L = 65520, while a head of
  // 65504 would need a whole block, P = 65520 and L = 65536, which two bytes cannot hold.
  EXPECT_EQ(lengthField(payload), 65520u);
  EXPECT_NE(cobHeadBytesProblem(70000).find("between 0 and 65503"), std::string::npos);
}

TEST(CobRequest, BodyHoldsOnePartAndEndsWithTheBoundaryLine) {
  // Built with an explicit length so that the NUL byte stays in; the body must carry it through
  // unchanged.
  const std::string payload = std::string("\x50\x00", 2) + "xyz";
  const std::string body = cobRequestBody("mug.jpg", payload);
  // The payload sits raw between the part's blank line and the closing boundary line, with no
  // encoding of its bytes.
  EXPECT_EQ(body,
            "--gc0p4Jq0M2Yt08\r\n"
            "Content-Disposition: form-data; name=\"file\"; filename=\"mug.jpg\"\r\n"
            "Content-Type: image\r\n\r\n" +
                payload + "\r\n--gc0p4Jq0M2Yt08\r\n\r\n");
  EXPECT_EQ(cobContentType(), "multipart/form-data; boundary=gc0p4Jq0M2Yt08");
}

// The name is what follows the last '/'; '"' becomes %22 and CR and LF become %0D and %0A, so a
// name cannot end the quoted value or start a header line. UTF-8 bytes pass unchanged.
TEST(CobRequest, FileNameIsTheBaseNameWithQuotesAndLineBreaksEncoded) {
  struct Case {
    std::string path, name;
  };
  const Case cases[] = {
      {"/home/ann/Pictures/mug.jpg", "mug.jpg"},
      {"mug.jpg", "mug.jpg"},
      {"/tmp/a\"b.png", "a%22b.png"},
      {"/tmp/x\r\nContent-Type: text\r\n\r\n.png", "x%0D%0AContent-Type: text%0D%0A%0D%0A.png"},
      {"/tmp/caf\xc3\xa9.jpg", "caf\xc3\xa9.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(cobFormFileName(c.path), c.name) << c.path;
}

// Cases show that 3.0 is read as row 3, that members of nested objects do not count, that a
// repeated member counts by its last value, and that empty arrays are accepted.
TEST(CobReply, SuccessReadsTheThreeArrays) {
  struct Case {
    const char* what;
    const char* body;
    std::vector<int> rows, cols;
    std::vector<double> values;
  };
  const Case cases[] = {
      {"plain", R"({"status": "success", "rows": [0, -1, 2, 3.0], "cols": [0, 5, 7, 1], "values": [0.9, 1, 1, 0.5]})",
       {0, -1, 2, 3}, {0, 5, 7, 1}, {0.9, 1, 1, 0.5}},
      {"status last, other members with arrays and objects of their own",
       R"({"rows": [1], "meta": {"rows": "x", "list": [{"values": [true]}, [2]]}, "cols": [2], "values": [0.5],
           "info": ["ignored"], "status": "success"})",
       {1}, {2}, {0.5}},
      {"a member named twice counts by its last value",
       R"({"status": "error", "status": "success", "rows": [9], "rows": [1, 4], "cols": ["x"], "cols": [2, 3],
           "values": [7], "values": [0.25, 0.75]})",
       {1, 4}, {2, 3}, {0.25, 0.75}},
      {"empty arrays", R"({"status":"success","rows":[],"cols":[],"values":[]})", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CobReply reply = parseCobReply(c.body);
    ASSERT_TRUE(reply.success) << reply.problem;
    EXPECT_EQ(reply.rows, c.rows);
    EXPECT_EQ(reply.cols, c.cols);
    EXPECT_EQ(reply.values, c.values);
  }
}

TEST(CobReply, CancelledReadingStopsAndFails) {
  const std::string body = R"({"status": "success", "rows": [1, 2], "cols": [1, 2], "values": [0.5, 0.5]})";
  std::atomic<bool> cancelled{false};
  // The flag is read while parsing; unset, the same body parses as a success.
  EXPECT_TRUE(parseCobReply(body, &cancelled).success);
  cancelled = true;
  const CobReply reply = parseCobReply(body, &cancelled);
  EXPECT_FALSE(reply.success);
  // A cancelled parse fails with this fixed problem and returns none of the arrays.
  EXPECT_EQ(reply.problem, "the reading was cancelled");
  EXPECT_TRUE(reply.rows.empty());
}

// The bound is 64 bytes per pixel plus 1 MiB, capped at 1 GiB: 48 x 32 gives 98304 + 1048576 =
// 1146880, while 30000 x 30000 gives 57.6 GB and so the cap.
TEST(CobReply, BoundOfAReplyFollowsThePictureSize) {
  struct Case {
    cv::Size size;
    std::int64_t bytes;
  };
  const Case cases[] = {
      {{0, 0}, 1048576},                       // no picture: the allowance alone
      {{48, 32}, 48 * 32 * 64 + 1048576},      // 1146880
      {{4000, 3000}, 768000000 + 1048576},     // 12 MP
      {{30000, 30000}, std::int64_t(1) << 30}, // 57.6 GB by the pixels: the limit
  };
  for (const Case& c : cases) EXPECT_EQ(cobReplyByteBound(c.size), c.bytes) << c.size;
}

// Whenever status is not the string "success", a string "info" becomes the problem, otherwise a
// fixed text. Arrays must be arrays of numbers, and row and column numbers must be whole and fit
// an int (3.7, 1e12 and 3e9 fail). The [3.5] rows with ["x"] values report the values: an element
// that is not a number is found before a number that is not a row.
TEST(CobReply, FailuresAndMalformedRepliesSayWhy) {
  struct Case {
    const char* body;
    const char* problem;
  };
  const Case cases[] = {
      {R"({"status": "error", "info": "busy"})", "busy"},
      {R"({"info": "no status"})", "no status"},
      {R"({"status": 1, "info": "odd"})", "odd"},
      {R"({"status": "error"})", "the reply reports a failure without a reason"},
      {R"({"status": "error", "info": 5})", "the reply reports a failure without a reason"},
      {"<html><body>Bad gateway</body></html>", "the reply is not JSON"},
      {"", "the reply is not JSON"},
      {"[1, 2]", "the reply is not a JSON object"},
      {R"({"status": "success", "cols": [1], "values": [1]})", "the reply has no \"rows\" array"},
      {R"({"status": "success", "rows": 1, "cols": [1], "values": [1]})", "the reply has no \"rows\" array"},
      {R"({"status": "success", "rows": [1], "cols": [1]})", "the reply has no \"values\" array"},
      {R"({"status": "success", "rows": ["1"], "cols": [1], "values": [1]})",
       "the \"rows\" array holds an element that is not a number"},
      {R"({"status": "success", "rows": [1], "cols": [1], "values": [true]})",
       "the \"values\" array holds an element that is not a number"},
      {R"({"status": "success", "rows": [3.7], "cols": [1], "values": [1]})",
       "the \"rows\" array holds a number that is not a row"},
      {R"({"status": "success", "rows": [1], "cols": [1e12], "values": [1]})",
       "the \"cols\" array holds a number that is not a column"},
      {R"({"status": "success", "rows": [3000000000], "cols": [1], "values": [1]})",
       "the \"rows\" array holds a number that is not a row"},
      {R"({"status": "success", "rows": [-3000000000], "cols": [1], "values": [1]})",
       "the \"rows\" array holds a number that is not a row"},
      {R"({"status": "success", "rows": [[1]], "cols": [1], "values": [1]})",
       "the \"rows\" array holds an element that is not a number"},
      {R"({"status": "success", "rows": [1], "cols": [{"c": 1}], "values": [1]})",
       "the \"cols\" array holds an element that is not a number"},
      {R"({"status": "success", "rows": [1], "cols": [1], "values": [null]})",
       "the \"values\" array holds an element that is not a number"},
      {R"({"status": "success", "rows": [3.5], "cols": [1], "values": ["x"]})",
       "the \"values\" array holds an element that is not a number"},
      {R"({"status": "success", "rows": {"0": 1}, "cols": [1], "values": [1]})", "the reply has no \"rows\" array"},
      {R"({"status": "success", "rows": [1], "cols": [1], "values": [1], "status": "busy", "info": "later"})", "later"},
      {R"({"info": "first", "info": 3, "status": "x"})", "the reply reports a failure without a reason"},
      {R"({"status": ["success"], "info": "odd status"})", "odd status"},
      {R"({"status": "success", "rows": [1], "cols": [1], "values": [1]} x)", "the reply is not JSON"},
      {R"({"status": "success", "rows": [1, 2], "cols": [1, 2], "values": [1)", "the reply is not JSON"},
      {R"("success")", "the reply is not a JSON object"},
      {R"([{"status": "success", "rows": [], "cols": [], "values": []}])", "the reply is not a JSON object"},
  };
  for (const Case& c : cases) {
    const CobReply reply = parseCobReply(c.body);
    EXPECT_FALSE(reply.success) << c.body;
    EXPECT_EQ(reply.problem, c.problem) << c.body;
  }
}

// Entries are read up to the shortest array's length, entries outside the size are dropped, a
// later entry for the same pixel wins, and every other pixel becomes 0.
TEST(CobReply, EntriesOutsideThePictureAreSkippedAndTheShortestArrayCounts) {
  struct Case {
    const char* what;
    CobReply reply;
    std::vector<std::pair<cv::Point, double>> set;  // (column, row) and value
  };
  const auto make = [](std::vector<int> rows, std::vector<int> cols, std::vector<double> values) {
    CobReply reply;
    reply.success = true;
    reply.rows = std::move(rows);
    reply.cols = std::move(cols);
    reply.values = std::move(values);
    return reply;
  };
  // A picture of 6 columns and 4 rows.
  const Case cases[] = {
      {"out of range", make({0, -1, 2, 4}, {0, 5, 6, 1}, {0.9, 1.0, 1.0, 1.0}), {{{0, 0}, 0.9}}},
      {"lengths 3, 2 and 5", make({1, 2, 3}, {1, 2}, {0.1, 0.2, 0.3, 0.4, 0.5}), {{{1, 1}, 0.1}, {{2, 2}, 0.2}}},
      {"a later entry overwrites", make({1, 1}, {3, 3}, {0.4, 0.7}), {{{3, 1}, 0.7}}},
      {"the last row and column", make({3}, {5}, {0.6}), {{{5, 3}, 0.6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Filled with 0.5 so that the expected zeros show the matrix is cleared before the entries are
    // written.
    cv::Mat probabilities(4, 6, CV_64FC1, cv::Scalar(0.5));
    const double* before = probabilities.ptr<double>();
    fillCobProbabilities(c.reply, cv::Size(6, 4), probabilities);
    // The same buffer is reused when size and type already fit.
    EXPECT_EQ(probabilities.ptr<double>(), before) << "kept, as its size and type fit";
    cv::Mat expected(4, 6, CV_64FC1, cv::Scalar(0));
    for (const auto& entry : c.set) expected.at<double>(entry.first) = entry.second;
    EXPECT_EQ(cv::norm(probabilities, expected, cv::NORM_INF), 0);
  }
  cv::Mat none;
  // With a size of 0 x 0 the entry at (0, 0) is dropped and the empty matrix stays empty.
  fillCobProbabilities(make({0}, {0}, {1}), cv::Size(0, 0), none);
  EXPECT_TRUE(none.empty()) << "no picture: nothing is read out of range";
}

TEST(CobReply, EntriesOnePastAnyBorderAreNotWritten) {
  // The 6 x 4 matrix is a view into a larger one with a ring of -1 around it: an entry written one
  // row or column past any border would land in the ring.
  cv::Mat guarded(6, 8, CV_64FC1, cv::Scalar(-1));
  // Rect(1, 1, 6, 4) takes rows 1 to 4 and columns 1 to 6 of the 6 x 8 matrix, leaving one ring of
  // -1 on every side.
  cv::Mat probabilities = guarded(cv::Rect(1, 1, 6, 4));
  CobReply reply;
  reply.success = true;
  // The first four entries lie one past the top, bottom, left and right border; only (0, 0) and
  // (3, 5) are inside.
  reply.rows = {-1, 4, 0, 0, 0, 3};
  reply.cols = {0, 0, -1, 6, 0, 5};
  reply.values = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
  fillCobProbabilities(reply, cv::Size(6, 4), probabilities);
  ASSERT_EQ(probabilities.data, guarded.ptr(1, 1)) << "the view is kept, as its size and type fit";
  cv::Mat expected(6, 8, CV_64FC1, cv::Scalar(-1));
  // Inside the ring everything is cleared to 0, while the ring itself must keep its -1.
  expected(cv::Rect(1, 1, 6, 4)).setTo(0);
  expected.at<double>(1, 1) = 0.5;  // (0, 0)
  expected.at<double>(4, 6) = 0.6;  // (3, 5), the last row and column
  EXPECT_EQ(cv::norm(guarded, expected, cv::NORM_INF), 0) << guarded;
}

}  // namespace
