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
  std::vector<cv::Vec3b> picture = {};  // (9, 99, 199) everywhere when empty
};

// The object (known foreground) is where alpha is exactly 1.
struct Pictures {
  cv::Mat foreground, alpha, where, object, picture;
};

Pictures picturesOf(const Row& row) {
  const int n = static_cast<int>(row.alpha.size());
  Pictures p{cv::Mat(3, n, CV_8UC3), cv::Mat(3, n, CV_64FC1), cv::Mat(3, n, CV_8UC1), cv::Mat(3, n, CV_8UC1),
             cv::Mat(3, n, CV_8UC3, cv::Scalar(9, 99, 199))};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < n; ++x) {
      p.alpha.at<double>(y, x) = row.alpha[x];
      p.foreground.at<cv::Vec3b>(y, x) = row.foreground[x];
      p.where.at<uchar>(y, x) = row.shown[x] ? 255 : 0;
      p.object.at<uchar>(y, x) = row.alpha[x] == 1.0 ? 255 : 0;
      if (!row.picture.empty()) p.picture.at<cv::Vec3b>(y, x) = row.picture[x];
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
  fillUndeterminedForeground(p.foreground, p.alpha, p.where, p.object, p.picture);
  const std::vector<cv::Vec3b> expected = {kRed, kRed, kGreen, kGreen, kGreen, kBlue, kBlack, kBlue, kBlue};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_EQ(p.foreground.at<cv::Vec3b>(y, x), expected[x]) << x << ", " << y;
}

TEST(FillUndeterminedForeground, WithoutADeterminedPixelThePictureIsShown) {
  const Row row{{0.0, 0.02, 0.01, 0.0}, {kBlack, kRed, kBlack, kBlack}, {true, true, false, true}};
  Pictures p = picturesOf(row);
  fillUndeterminedForeground(p.foreground, p.alpha, p.where, p.object, p.picture);
  const cv::Vec3b own(9, 99, 199);
  const std::vector<cv::Vec3b> expected = {own, own, kBlack, own};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(p.foreground.at<cv::Vec3b>(1, x), expected[x]) << x;
}

cv::Vec3b grey(int level) { return cv::Vec3b::all(static_cast<uchar>(level)); }

struct DarkCase {
  const char* name;
  Row row;
  std::vector<cv::Vec3b> expected;
};

// A foreground far darker than both the picture and the object (the foreground at the nearest
// object pixel) is not trusted even above the alpha bound; brightness is the largest channel and
// the margin 40 levels.
TEST(FillUndeterminedForeground, ImplausiblyDarkEstimatesGiveWayToTrustedColours) {
  const std::vector<bool> all(5, true);
  const DarkCase cases[] = {
      {"near black just above the bound, beside a light object",
       {{1.0, 1.0, 0.03, 0.03, 0.0}, {grey(200), grey(200), grey(0), grey(10), grey(0)}, all,
        std::vector<cv::Vec3b>(5, grey(180))},
       {grey(200), grey(200), grey(200), grey(200), grey(200)}},
      {"dark beside a dark object",
       {{1.0, 0.5, 0.03}, {grey(20), grey(5), grey(0)}, all, {grey(20), grey(150), grey(200)}},
       {grey(20), grey(5), grey(0)}},
      {"40 levels of the largest channel darker stays, 41 does not",
       {{1.0, 0.5, 0.5}, {grey(200), {80, 0, 0}, {0, 79, 0}}, all, std::vector<cv::Vec3b>(3, grey(120))},
       {grey(200), {80, 0, 0}, {80, 0, 0}}},
      {"a nearest trusted colour too dark where it is taken",
       {{1.0, 0.5, 0.0}, {grey(200), grey(60), grey(0)}, all, {grey(200), grey(90), grey(220)}},
       {grey(200), grey(60), grey(200)}},
      {"without an object pixel only alpha counts",
       {{0.9, 0.03, 0.0}, {grey(200), grey(0), grey(0)}, all, std::vector<cv::Vec3b>(3, grey(180))},
       {grey(200), grey(0), grey(0)}},
  };
  for (const DarkCase& c : cases) {
    SCOPED_TRACE(c.name);
    Pictures p = picturesOf(c.row);
    fillUndeterminedForeground(p.foreground, p.alpha, p.where, p.object, p.picture);
    for (int y = 0; y < 3; ++y)
      for (size_t x = 0; x < c.expected.size(); ++x)
        EXPECT_EQ(p.foreground.at<cv::Vec3b>(y, static_cast<int>(x)), c.expected[x]) << x << ", " << y;
  }
}

// Each undetermined pixel takes the colour of its own nearest determined pixel, not one colour for
// every determined pixel connected to it: three rows whose determined pixels (columns 3 to 5, one
// connected block) have a colour per row, left of them the undetermined ones.
TEST(FillUndeterminedForeground, EachPixelTakesItsOwnNearestColour) {
  const cv::Vec3b rowColours[3] = {kRed, kGreen, kBlue};
  cv::Mat foreground(3, 6, CV_8UC3, cv::Scalar(0, 0, 0)), alpha(3, 6, CV_64FC1, cv::Scalar(0.0));
  for (int y = 0; y < 3; ++y)
    for (int x = 3; x < 6; ++x) {
      alpha.at<double>(y, x) = 0.5;
      foreground.at<cv::Vec3b>(y, x) = x == 3 ? rowColours[y] : cv::Vec3b(90, 90, 90);
    }
  const cv::Mat where(3, 6, CV_8UC1, cv::Scalar(255)), object = cv::Mat::zeros(3, 6, CV_8UC1);
  const cv::Mat picture(3, 6, CV_8UC3, cv::Scalar(9, 99, 199));
  fillUndeterminedForeground(foreground, alpha, where, object, picture);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(foreground.at<cv::Vec3b>(y, x), rowColours[y]) << x << ", " << y;
}

}  // namespace
