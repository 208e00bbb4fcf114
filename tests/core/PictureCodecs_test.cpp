#include "PictureCodecs.h"

#include "TestFolder.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <future>
#include <vector>

namespace {

class PictureCodecsTest : public TestFolderTest {
protected:
  static std::string encoded(const std::string& extension, const cv::Mat& picture) {
    std::vector<uchar> bytes;
    EXPECT_TRUE(cv::imencode(extension, picture, bytes));
    return std::string(bytes.begin(), bytes.end());
  }

  // A picture whose every pixel differs from its neighbours.
  static cv::Mat pattern() {
    cv::Mat picture(37, 53, CV_8UC3);
    for (int y = 0; y < picture.rows; ++y)
      for (int x = 0; x < picture.cols; ++x) picture.at<cv::Vec3b>(y, x) = cv::Vec3b(x * 4, y * 6, (x + y) * 2);
    return picture;
  }
};

TEST_F(PictureCodecsTest, DecodesWhatTheLibraryEncodes) {
  const cv::Mat picture = pattern();
  const std::string bytes = encoded(".png", picture);
  const cv::Mat decoded = ov::decodePicture(bytes, cv::IMREAD_COLOR);
  ASSERT_EQ(decoded.size(), picture.size());
  ASSERT_EQ(decoded.type(), CV_8UC3);
  EXPECT_EQ(cv::norm(decoded, picture, cv::NORM_INF), 0);
  // The flags reach the library: a grey decode has one channel.
  EXPECT_EQ(ov::decodePicture(bytes, cv::IMREAD_GRAYSCALE).type(), CV_8UC1);
  EXPECT_TRUE(ov::pictureCodecsProblem().empty());
}

TEST_F(PictureCodecsTest, EncodesWhatTheLibraryDecodes) {
  const cv::Mat picture = pattern();
  std::vector<unsigned char> bmp;
  ASSERT_TRUE(ov::encodePicture(".bmp", picture, bmp));
  EXPECT_EQ(std::string(bmp.begin(), bmp.begin() + 2), "BM");
  EXPECT_EQ(cv::norm(cv::imdecode(bmp, cv::IMREAD_COLOR), picture, cv::NORM_INF), 0);
  // Parameters reach the library too: the lowest JPEG quality gives fewer bytes.
  std::vector<unsigned char> high, low;
  ASSERT_TRUE(ov::encodePicture(".jpg", picture, high, {cv::IMWRITE_JPEG_QUALITY, 100}));
  ASSERT_TRUE(ov::encodePicture(".jpg", picture, low, {cv::IMWRITE_JPEG_QUALITY, 1}));
  EXPECT_LT(low.size(), high.size());
}

TEST_F(PictureCodecsTest, BehavesAsTheLibraryOnFilesItCannotHandle) {
  EXPECT_TRUE(ov::decodePicture("not a picture", cv::IMREAD_COLOR).empty());
  EXPECT_TRUE(ov::decodePicture("", cv::IMREAD_COLOR).empty());
  EXPECT_TRUE(ov::canWritePicture(path("c.png")));
  EXPECT_TRUE(ov::canWritePicture(path("c.JPG")));
  EXPECT_FALSE(ov::canWritePicture(path("c.xyz")));
  EXPECT_FALSE(ov::canWritePicture(path("c")));
  // The library raises an error for an extension it has no writer for.
  std::vector<unsigned char> bytes;
  EXPECT_THROW(ov::encodePicture(".xyz", pattern(), bytes), cv::Exception);
}

// A JPEG's data cut short with its end marker put back, for each kind of scan the library writes;
// the image library decodes every one of them to a whole picture, its missing part grey.
TEST_F(PictureCodecsTest, TellsJpegDataThatEndBeforeThePictureFromWholeData) {
  cv::Mat noise(64, 96, CV_8UC3);
  cv::RNG(7).fill(noise, cv::RNG::UNIFORM, 0, 256);
  const auto jpeg = [&](const std::vector<int>& parameters) {
    std::vector<uchar> bytes;
    EXPECT_TRUE(cv::imencode(".jpg", noise, bytes, parameters));
    return std::string(bytes.begin(), bytes.end());
  };
  const std::string baseline = jpeg({});
  const std::string progressive = jpeg({cv::IMWRITE_JPEG_PROGRESSIVE, 1});
  const std::string restarts = jpeg({cv::IMWRITE_JPEG_RST_INTERVAL, 1});
  cv::Mat grey;
  cv::cvtColor(noise, grey, cv::COLOR_BGR2GRAY);
  std::vector<uchar> greyBytes;
  ASSERT_TRUE(cv::imencode(".jpg", grey, greyBytes));
  const std::string greyJpeg(greyBytes.begin(), greyBytes.end());
  const std::string end = "\xff\xd9";
  // The first fraction of the data of the scan that starts at the marker found from position from,
  // then the end marker.
  const auto cutScan = [&](const std::string& file, double fraction, std::size_t from = 0) {
    const std::size_t scan = file.find("\xff\xda", from);
    const std::size_t next = file.find("\xff", scan + 2 + ((static_cast<unsigned char>(file[scan + 2]) << 8) |
                                                           static_cast<unsigned char>(file[scan + 3])));
    std::size_t dataEnd = next;
    while (file.compare(dataEnd, 2, "\xff\x00") == 0) dataEnd = file.find("\xff", dataEnd + 2);
    return file.substr(0, next + static_cast<std::size_t>((dataEnd - next) * fraction)) + end;
  };
  // Restart interval 3 of the baseline with restarts loses its second half; the others are whole.
  const std::size_t third = restarts.find("\xff\xd2"), fourth = restarts.find("\xff\xd3");
  const std::string intervalCut = restarts.substr(0, third - (fourth - third) / 2) + restarts.substr(third);
  std::string twelveBits = baseline;
  twelveBits[twelveBits.find("\xff\xc0") + 4] = 12;

  struct Case {
    const char* name;
    std::string bytes;
    ov::JpegData data;
    const char* damage;
  };
  const Case cases[] = {
      {"baseline", baseline, ov::JpegData::Whole, ""},
      {"baseline, other data after the end marker", baseline + std::string(300, '\xff'), ov::JpegData::Whole, ""},
      {"grey", greyJpeg, ov::JpegData::Whole, ""},
      {"progressive", progressive, ov::JpegData::Whole, ""},
      {"restart intervals", restarts, ov::JpegData::Whole, ""},
      {"baseline, half", cutScan(baseline, 0.5), ov::JpegData::CutShort, ""},
      {"baseline, nine tenths", cutScan(baseline, 0.9), ov::JpegData::CutShort, ""},
      {"grey, half", cutScan(greyJpeg, 0.5), ov::JpegData::CutShort, ""},
      {"progressive, in its first scan", cutScan(progressive, 0.5), ov::JpegData::CutShort, ""},
      {"progressive, in its last scan", cutScan(progressive, 0.5, progressive.rfind("\xff\xda")),
       ov::JpegData::CutShort, ""},
      {"restart interval cut", intervalCut, ov::JpegData::CutShort, ""},
      {"12-bit samples", twelveBits, ov::JpegData::Damaged, "Unsupported JPEG data precision 12"},
      {"no frame", "\xff\xd8" + end, ov::JpegData::Damaged, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damage;
    EXPECT_EQ(ov::checkJpegData(c.bytes, damage), c.data);
    if (c.data != ov::JpegData::Damaged) continue;
    EXPECT_FALSE(damage.empty());
    EXPECT_EQ(damage.substr(0, std::string(c.damage).size()), c.damage);
  }
  for (const Case& c : cases) {
    if (c.data != ov::JpegData::CutShort) continue;
    SCOPED_TRACE(c.name);
    const std::vector<uchar> bytes(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(cv::imdecode(bytes, cv::IMREAD_UNCHANGED).cols, 96) << "the image library opens it";
  }
}

TEST_F(PictureCodecsTest, DecodesWaitForALoadInTheBackground) {
  const std::string bytes = encoded(".png", pattern());
  std::future<void> loaded = ov::loadPictureCodecsInBackground();
  ASSERT_TRUE(loaded.valid());
  // Decoded at once, while the load may still run on its thread.
  EXPECT_FALSE(ov::decodePicture(bytes, cv::IMREAD_COLOR).empty());
  EXPECT_EQ(loaded.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // Another load ends at once, the codecs being loaded.
  std::future<void> again = ov::loadPictureCodecsInBackground();
  EXPECT_EQ(again.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(ov::decodePicture(bytes, cv::IMREAD_COLOR).empty());
}

}  // namespace
