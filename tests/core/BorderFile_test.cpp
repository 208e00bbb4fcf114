/*
 * Tests the text border format that links curves to a 32-bit label map: a count N, then N point
 * counts, then N lines of x y pairs, the k-th curve giving label k. The writer takes maps stored
 * bottom row first and the reader gives them top row first, so the helpers build both forms from
 * the same rows. On-disk tests cover the loader's refusals, its stderr message, the size limit and
 * the file name rule. Each of these tests runs in a fresh folder that is removed afterwards.
 */
#include "BorderFile.h"

#include "SpecialFiles.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using Rows = std::vector<std::vector<int>>;

// A 32-bit map from rows listed top row first, as the picture shows them.
cv::Mat topFirst(const Rows& rows) {
  // Width is taken from the first row, so rows must be non-empty and equally long.
  cv::Mat map(static_cast<int>(rows.size()), static_cast<int>(rows.front().size()), CV_32SC1);
  for (int r = 0; r < map.rows; ++r)
    for (int c = 0; c < map.cols; ++c) map.at<int>(r, c) = rows[r][c];
  return map;
}

// The same map stored bottom row first, as the writer takes it.
cv::Mat bottomFirst(const Rows& rows) {
  cv::Mat map;
  // Flip code 0 reverses the row order, giving the bottom-row-first storage the writer takes.
  cv::flip(topFirst(rows), map, 0);
  return map;
}

std::string written(const cv::Mat& labels) {
  // The writer's success is checked here, so callers only compare the returned bytes.
  std::ostringstream out(std::ios::binary);
  EXPECT_TRUE(ov::writeBorder(out, labels));
  return out.str();
}

// Wraps readBorder for a string; error is optional and receives the reader's reason whatever the
// outcome.
bool read(const std::string& text, cv::Size size, cv::Mat& labels, std::string* error = nullptr) {
  std::istringstream in(text);
  std::string why;
  const bool ok = ov::readBorder(in, size, labels, why);
  if (error) *error = why;
  return ok;
}

void expectSameMap(const cv::Mat& expected, const cv::Mat& actual) {
  ASSERT_EQ(actual.type(), CV_32SC1);
  ASSERT_EQ(actual.size(), expected.size());
  // Element-wise != marks each differing pixel, so a count of zero means the labels are identical.
  EXPECT_EQ(cv::countNonZero(expected != actual), 0);
}

// Top row first: curve 1 of three pixels, curve 2 of two, and unlabelled pixels.
const Rows kTwoCurves = {{1, 1, 0, 2}, {0, 1, 0, 2}, {0, 0, 0, 0}};
// N = 3 because the values 0, 1 and 2 are all counted; the counts are 3, 2 and 0; curve 1 is (0,0)
// (1,1) (1,0), curve 2 is (3,1) (3,0), and curve 3 is the empty last line. Points are x then y,
// with y counted from the top row.
const std::string kTwoCurvesFile = "3\r\n3\r\n2\r\n0\r\n0 0 1 1 1 0 \r\n3 1 3 0 \r\n\r\n";

TEST(BorderFile, WriterCountsTheUnlabelledValueAndEndsWithAnEmptyCurve) {
  // Within a curve: x ascending, then the bottom-most pixel of the column first.
  EXPECT_EQ(written(bottomFirst(kTwoCurves)), kTwoCurvesFile);
}

TEST(BorderFile, WriterOfAFullyLabelledMapHasNoTrailingEmptyCurve) {
  // Only values 1 and 2 occur: N = 2, counts 3 and 1, and no empty curve follows.
  EXPECT_EQ(written(bottomFirst({{1, 2}, {1, 1}})), "2\r\n3\r\n1\r\n0 1 0 0 1 1 \r\n1 0 \r\n");
}

// N is 5 here, the largest label, not the 3 distinct values: curves 1, 3 and 4 are written as
// empty lines, and curve 2 holds (0,0) and curve 5 holds (2,0).
TEST(BorderFile, WriterKeepsTheHighestCurvesOfAMapWithGaps) {
  // Values 0, 2 and 5: three distinct values, but curve 5 must still be written.
  EXPECT_EQ(written(bottomFirst({{2, 0, 5}, {0, 0, 0}})), "5\r\n0\r\n1\r\n0\r\n0\r\n1\r\n\r\n0 0 \r\n\r\n\r\n2 0 \r\n");
}

TEST(BorderFile, WriterNumbersTheValuesOfAMapWithLabelsNoFileCanNumber) {
  // N counts the distinct values, 0 and the odd one included; only the labels 1..N are written.
  const std::pair<Rows, std::string> cases[] = {
      {{{1, 9}, {1, 0}}, "3\r\n2\r\n0\r\n0\r\n0 1 0 0 \r\n\r\n\r\n"},      // 9 beyond the 4 pixels
      {{{1, -1}, {0, 0}}, "3\r\n1\r\n0\r\n0\r\n0 0 \r\n\r\n\r\n"},         // a negative label
      {{{2, 2147483647}, {1, 1}}, "3\r\n2\r\n1\r\n0\r\n0 1 1 1 \r\n0 0 \r\n\r\n"},  // the largest int
  };
  // {1,9},{1,0} has the values 0, 1 and 9, so N = 3: label 9 is dropped and curves 2 and 3 are
  // empty. With the largest int, the values 1, 2 and the maximum also give N = 3.
  for (const auto& [rows, file] : cases) EXPECT_EQ(written(bottomFirst(rows)), file);
}

TEST(BorderFile, WriterRefusesWhatIsNotALabelMap) {
  const cv::Mat cases[] = {
      cv::Mat(2, 2, CV_8UC1, cv::Scalar(1)),     // not a labelled map
      cv::Mat(2, 2, CV_32SC2, cv::Scalar(1)),    // two channels
  };
  for (const cv::Mat& labels : cases) {
    std::ostringstream out;
    EXPECT_FALSE(ov::writeBorder(out, labels));
    // A refused map writes nothing at all, not even the count line.
    EXPECT_TRUE(out.str().empty());
  }
}

TEST(BorderFile, WriteThenReadGivesTheSameMap) {
  // The last map's label 12 equals its 12 pixels, the reader's limit: 13 curves are refused for a
  // 4 x 3 picture.
  const Rows maps[] = {
      kTwoCurves,
      {{1, 2}, {1, 1}},
      {{0, 0, 0}, {0, 0, 0}},
      {{2, 0, 5}, {0, 7, 7}, {0, 0, 0}},  // gaps in the labels
      {{12, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 3}},  // the largest label a 3x4 map can hold
  };
  for (const Rows& rows : maps) {
    cv::Mat labels;
    // Written bottom first and read back top first, the map must match its top-first form.
    ASSERT_TRUE(read(written(bottomFirst(rows)), topFirst(rows).size(), labels));
    expectSameMap(topFirst(rows), labels);
  }
}

// Every form differs only in white space, a leading plus sign or text after the last curve, and
// all must read the same map.
TEST(BorderFile, ReaderIgnoresLineEndsAndSpacing) {
  const cv::Mat expected = topFirst(kTwoCurves);
  const std::string forms[] = {
      kTwoCurvesFile,
      "3\n3\n2\n0\n0 0 1 1 1 0 \n3 1 3 0 \n\n",
      "3\r\n3\r\n2\r\n0\r\n0 0 1 1 1 0 3 1 3 0",         // every pair on one line, no final line end
      "  3 3\t2 0\n\n0\n0\r\n1 1\n1 0   3 1\n3\n0",       // any white space anywhere
      "+3\n3\n2\n0\n0 0 1 1 1 0 \n3 1 3 0 \nleftover text 7",  // a sign, and text after the last curve
  };
  for (const std::string& text : forms) {
    cv::Mat labels;
    ASSERT_TRUE(read(text, expected.size(), labels)) << text;
    expectSameMap(expected, labels);
  }
}

TEST(BorderFile, ReaderSkipsPointsOutsideThePicture) {
  // 4 columns, 3 rows: (-1, 1), (4, 1), (1, -1) and (1, 3) lie outside.
  cv::Mat labels;
  // Curve 1 keeps only (0,0) and curve 2 only (2,2); the other four points are dropped without
  // error.
  ASSERT_TRUE(read("2\n3\n3\n-1 1 0 0 4 1\n1 -1 2 2 1 3\n", {4, 3}, labels));
  expectSameMap(topFirst({{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 2, 0}}), labels);
}

TEST(BorderFile, ReaderOfNoCurvesGivesAnEmptyMap) {
  cv::Mat labels;
  // Zero curves read as an all-zero map of the given size: 4 wide and 3 high, so 3 rows of 4.
  ASSERT_TRUE(read("0\r\n", {4, 3}, labels));
  expectSameMap(cv::Mat::zeros(3, 4, CV_32SC1), labels);
}

TEST(BorderFile, MalformedFilesAreRefusedWithoutTouchingTheMap) {
  struct Case {
    const char* what;
    std::string text;
  };
  // The picture is 4 x 3: 12 pixels.
  const Case cases[] = {
      {"empty file", ""},
      {"only white space", " \r\n\r\n"},
      {"negative number of curves", "-1\n"},
      {"more curves than pixels", "13\n"},
      {"absurd number of curves", "2000000000\n"},
      {"number of curves overflows", "99999999999\n"},
      {"text for the number of curves", "three\n"},
      {"sign without digits", "-\n"},
      {"negative count", "1\n-2\n"},
      {"count over the pixel count", "1\n13\n"},
      {"sum of counts over the pixel count", "2\n7\n6\n"},
      {"missing count", "2\n1\n"},
      {"text for a count", "1\nx\n"},
      {"text for a coordinate", "1\n1\nx 0 \n"},
      {"text after a number", "1\n2\n0 0 1a 0\n"},
      {"coordinate overflows", "1\n1\n0 2147483648\n"},
      {"fewer pairs than the count", "1\n3\n0 0 1 0 \n"},
      {"half a pair", "1\n1\n0 \n"},
      {"a later curve truncated", "2\n1\n1\n0 0 \n"},
      {"every point outside the picture", "2\n2\n1\n-1 1 4 1 \n1 3 \n"},
  };
  for (const Case& c : cases) {
    // A 1 x 1 8-bit map holding 7: after a refused read, the same data pointer and value show the
    // caller's map was neither reallocated nor written.
    cv::Mat labels(1, 1, CV_8UC1, cv::Scalar(7));
    const uchar* before = labels.data;
    std::string error;
    EXPECT_FALSE(read(c.text, {4, 3}, labels, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_EQ(labels.data, before) << c.what;
    EXPECT_EQ(labels.at<uchar>(0, 0), 7) << c.what;
  }
}

TEST(BorderFile, ExtremeIntegersAreNumbers) {
  // Points far outside the picture are skipped, not refused.
  cv::Mat labels;
  // Both int extremes parse as numbers; that point lies outside and is skipped, while (0,0) gives
  // label 1.
  ASSERT_TRUE(read("1\n2\n-2147483648 2147483647 0 0\n", {4, 3}, labels));
  expectSameMap(topFirst({{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}), labels);
}

class BorderFileOnDisk : public ::testing::Test {
protected:
  void SetUp() override {
    dir = makeTestFolder("orvane_border_");
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string writeFile(const std::string& name, const std::string& bytes) {
    const std::string path = (dir / name).string();
    // Binary mode writes the bytes as given; the temporary stream closes at the end of the
    // statement, before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::filesystem::path dir;
};

TEST_F(BorderFileOnDisk, MissingFileIsRefusedSilently) {
  cv::Mat labels;
  ::testing::internal::CaptureStderr();
  // A missing file is refused with nothing on stderr, and the map is left empty.
  EXPECT_FALSE(ov::loadBorderFile((dir / "none.ovborder").string(), {4, 3}, labels));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(labels.empty());
}

TEST_F(BorderFileOnDisk, MalformedFileIsRefusedWithOneLine) {
  const std::string path = writeFile("bad.ovborder", "1\n3\n0 0\n");
  cv::Mat labels;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(ov::loadBorderFile(path, {4, 3}, labels));
  const std::string message = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(message.find(path), std::string::npos) << message;
  // The message must name the path and be exactly one line.
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  EXPECT_TRUE(labels.empty());
}

TEST_F(BorderFileOnDisk, MalformedFileGivesItsReason) {
  const std::string path = writeFile("outside.ovborder", "2\n2\n1\n-1 1 4 1 \n1 3 \n");
  cv::Mat labels;
  std::string problem;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(ov::loadBorderFile(path, {4, 3}, labels, &problem));
  const std::string message = ::testing::internal::GetCapturedStderr();
  // Points that all lie outside the picture are a reason for refusal, given both through problem
  // and in the printed message.
  EXPECT_EQ(problem, "none of its points lies inside the picture");
  EXPECT_NE(message.find(problem), std::string::npos) << message;
  EXPECT_TRUE(labels.empty());
  // A file that is read leaves the reason alone.
  problem = "unchanged";
  // (-1,1) is skipped and (3,2) is kept, so one pixel is labelled, and a successful load leaves
  // the reason as it was.
  EXPECT_TRUE(ov::loadBorderFile(writeFile("one.ovborder", "1\n2\n-1 1 3 2 \n"), {4, 3}, labels, &problem));
  EXPECT_EQ(problem, "unchanged");
  EXPECT_EQ(cv::countNonZero(labels), 1);
}

TEST_F(BorderFileOnDisk, SpecialFileIsIgnoredAtOnceWithItsReason) {
  for (const SpecialCase& c : kSpecialCases) {
    SCOPED_TRACE(c.what);
    const std::string path = (dir / "mug.ovborder").string();
    SpecialFile special(path, c.kind);
    ASSERT_TRUE(special.made());
    cv::Mat labels;
    std::string problem;
    bool loaded = true;
    ::testing::internal::CaptureStderr();
    // The loader must refuse each special file within a second.
    const double seconds = secondsToRead(special, [&] { loaded = ov::loadBorderFile(path, {4, 3}, labels, &problem); });
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_LT(seconds, 1.0);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(problem, "it is not a regular file");
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_TRUE(labels.empty());
  }
}

TEST_F(BorderFileOnDisk, FileLargerThanThePictureCanNeedIsNotRead) {
  // 4 x 3 pixels of 64 bytes each and 1 MiB: 1049344 bytes. No curves, then white space.
  struct Case {
    std::size_t bytes;
    bool loaded;
  };
  // 4 x 3 pixels x 64 bytes = 768, plus 1048576, gives 1049344: a file of exactly that size loads,
  // and one byte more is refused with a reason naming the limit.
  for (const Case& c : {Case{1049344, true}, Case{1049345, false}}) {
    SCOPED_TRACE(c.bytes);
    std::string text = "0\n";
    // Pads "0\n" with spaces up to the size under test; white space after zero curves still reads
    // as an empty map.
    text.resize(c.bytes, ' ');
    const std::string path = writeFile("padded.ovborder", text);
    cv::Mat labels;
    std::string problem;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ov::loadBorderFile(path, {4, 3}, labels, &problem), c.loaded);
    ::testing::internal::GetCapturedStderr();
    // On success problem is not touched and stays empty.
    EXPECT_EQ(problem, c.loaded ? "" : "it is larger than 1049344 bytes");
    EXPECT_EQ(labels.empty(), !c.loaded);
    if (c.loaded) {
      EXPECT_EQ(cv::countNonZero(labels), 0);
    }
  }
}

TEST_F(BorderFileOnDisk, FileRoundTripKeepsTheBytes) {
  std::string path = (dir / "mug.ovborder").string();
  {
    std::ofstream out(path, std::ios::binary);
    ASSERT_TRUE(ov::writeBorder(out, bottomFirst(kTwoCurves)));
  }
  std::ifstream in(path, std::ios::binary);
  // The file holds exactly the writer's bytes, \r\n line ends included, and loading it gives the
  // top-first map.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kTwoCurvesFile);
  cv::Mat labels;
  ASSERT_TRUE(ov::loadBorderFile(path, {4, 3}, labels));
  expectSameMap(topFirst(kTwoCurves), labels);
}

TEST(BorderFile, BorderPathReplacesTheExtensionOfTheFileName) {
  const std::pair<const char*, const char*> cases[] = {
      {"mug.jpg", "mug.ovborder"},
      {"/home/user/mug.jpg", "/home/user/mug.ovborder"},
      {"/home/user/mug", "/home/user/mug.ovborder"},
      {"/a/v1.2/mug", "/a/v1.2/mug.ovborder"},
      {"/a/v1.2/mug.png", "/a/v1.2/mug.ovborder"},
      {"/a/.hidden", "/a/.hidden.ovborder"},
      {"/a/.hidden.jpg", "/a/.hidden.ovborder"},
      {"photos/mug.tar.jpg", "photos/mug.tar.ovborder"},
      {"./mug.jpg", "./mug.ovborder"},
      {"../pics.old/mug", "../pics.old/mug.ovborder"},
      {"mug.", "mug.ovborder"},
  };
  // Only the last dot of the last path component starts an extension: dots in folder names stay, a
  // name that is only a leading dot and a word gets the extension added, and a trailing dot is
  // replaced.
  for (const auto& [picture, border] : cases) EXPECT_EQ(ov::borderFilePath(picture), border) << picture;
}

}  // namespace
