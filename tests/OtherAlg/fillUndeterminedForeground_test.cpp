#include "fillUndeterminedForeground.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Three equal rows of nine pixels: along a row the nearest determined pixel is the nearest one in
// the row.
struct Row {
  std::vector<double> alpha;
  std::vector<cv::Vec3b> foreground;
  std::vector<bool> shown;
};

struct Pictures {
  cv::Mat foreground, alpha, where, picture;
};

Pictures picturesOf(const Row& row) {
  const int n = static_cast<int>(row.alpha.size());
  Pictures p{cv::Mat(3, n, CV_8UC3), cv::Mat(3, n, CV_64FC1), cv::Mat(3, n, CV_8UC1),
             cv::Mat(3, n, CV_8UC3, cv::Scalar(9, 99, 199))};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < n; ++x) {
      p.alpha.at<double>(y, x) = row.alpha[x];
      p.foreground.at<cv::Vec3b>(y, x) = row.foreground[x];
      p.where.at<uchar>(y, x) = row.shown[x] ? 255 : 0;
    }
  return p;
}

const cv::Vec3b kBlack(0, 0, 0), kRed(0, 0, 200), kGreen(0, 180, 0), kBlue(210, 0, 0);

// Above 0.02 a pixel's foreground is determined and stays; at 0.02 and below, where shown, it takes
// the colour of the nearest determined pixel; where not shown it stays.
TEST(FillUndeterminedForeground, ShownUndeterminedPixelsTakeTheNearestDeterminedColour) {
  const Row row{{1.0, 0.5, 0.0201, 0.02, 0.0, 0.0, 0.0, 0.03, 0.01},
                {kRed, kRed, kGreen, kBlack, kBlack, kBlack, kBlack, kBlue, kBlack},
                {true, true, true, true, true, true, false, true, true}};
  Pictures p = picturesOf(row);
  fillUndeterminedForeground(p.foreground, p.alpha, p.where, p.picture);
  const std::vector<cv::Vec3b> expected = {kRed, kRed, kGreen, kGreen, kGreen, kBlue, kBlack, kBlue, kBlue};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_EQ(p.foreground.at<cv::Vec3b>(y, x), expected[x]) << x << ", " << y;
}

TEST(FillUndeterminedForeground, WithoutADeterminedPixelThePictureIsShown) {
  const Row row{{0.0, 0.02, 0.01, 0.0}, {kBlack, kRed, kBlack, kBlack}, {true, true, false, true}};
  Pictures p = picturesOf(row);
  fillUndeterminedForeground(p.foreground, p.alpha, p.where, p.picture);
  const cv::Vec3b own(9, 99, 199);
  const std::vector<cv::Vec3b> expected = {own, own, kBlack, own};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(p.foreground.at<cv::Vec3b>(1, x), expected[x]) << x;
}

}  // namespace
