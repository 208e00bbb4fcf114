#include "PictureCodecs.h"

#include "TestFolder.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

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
