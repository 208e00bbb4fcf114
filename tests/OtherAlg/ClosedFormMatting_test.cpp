#include "ClosedFormMatting.h"

#include <Eigen/QR>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

namespace {

const cv::Vec3d kForeground(200, 60, 30);
const cv::Vec3d kBackground(20, 120, 220);

// A picture blended from two flat colours under a known alpha, and the trimap that marks the
// pixels of alpha 1 and 0 farther than `band` pixels from the blend as known.
struct Blend {
  cv::Mat picture;
  cv::Mat trueAlpha;
  cv::Mat trimap;
};

Blend blendOf(int cols, int rows, const std::function<double(int x, int y)>& alphaAt, int band) {
  Blend blend{cv::Mat(rows, cols, CV_8UC3), cv::Mat(rows, cols, CV_64FC1), cv::Mat(rows, cols, CV_8UC1)};
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) {
      const double a = alphaAt(x, y);
      blend.trueAlpha.at<double>(y, x) = a;
      const cv::Vec3d colour = kForeground * a + kBackground * (1 - a);
      for (int c = 0; c < 3; ++c) blend.picture.at<cv::Vec3b>(y, x)[c] = cv::saturate_cast<uchar>(colour[c]);
    }
  // Known only where the alpha is 0 or 1 in the whole neighbourhood of the band's width.
  cv::Mat fractional = (blend.trueAlpha > 0) & (blend.trueAlpha < 1);
  cv::Mat near;
  cv::dilate(fractional, near, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * band + 1, 2 * band + 1)));
  blend.trimap.setTo(0);
  blend.trimap.setTo(255, blend.trueAlpha == 1.0);
  blend.trimap.setTo(128, near);
  return blend;
}

double clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }

struct BlendCase {
  std::string name;
  std::function<double(int, int)> alpha;
  friend void PrintTo(const BlendCase& c, std::ostream* out) { *out << c.name; }
};

class KnownBlend : public ::testing::TestWithParam<BlendCase> {};

TEST_P(KnownBlend, GivesItsAlphaBackAndTheForegroundColourInTheBand) {
  const Blend blend = blendOf(48, 40, GetParam().alpha, 3);
  const AlphaMatte matte = solveAlpha(blend.picture, blend.trimap);
  ASSERT_TRUE(matte.solved);
  int unknown = 0;
  double worst = 0;
  for (int y = 0; y < blend.trimap.rows; ++y)
    for (int x = 0; x < blend.trimap.cols; ++x) {
      if (blend.trimap.at<uchar>(y, x) != 128) continue;
      ++unknown;
      worst = std::max(worst, std::fabs(matte.alpha.at<double>(y, x) - blend.trueAlpha.at<double>(y, x)));
      EXPECT_EQ(matte.alpha8.at<uchar>(y, x), std::floor(255 * matte.alpha.at<double>(y, x) + 0.5));
    }
  ASSERT_GT(unknown, 100);
  EXPECT_LT(worst, 0.05);

  const ForegroundBackground colours = solveForegroundBackground(blend.picture, matte.alpha);
  ASSERT_TRUE(colours.solved);
  int compared = 0;
  for (int y = 0; y < blend.trimap.rows; ++y)
    for (int x = 0; x < blend.trimap.cols; ++x) {
      const double a = blend.trueAlpha.at<double>(y, x);
      if (a < 0.2 || a > 0.95) continue;
      ++compared;
      const cv::Vec3b f = colours.foreground.at<cv::Vec3b>(y, x);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(f[c], kForeground[c], 12) << "at " << x << ", " << y;
    }
  EXPECT_GT(compared, 20);
}

INSTANTIATE_TEST_SUITE_P(
    Blends, KnownBlend,
    ::testing::Values(BlendCase{"RampAcrossTheColumns", [](int x, int) { return clamp01((x - 16) / 14.0); }},
                      BlendCase{"SoftDisc",
                                [](int x, int y) {
                                  const double r = std::hypot(x - 24.0, y - 20.0);
                                  return clamp01((14.0 - r) / 5.0);
                                }}),
    [](const ::testing::TestParamInfo<BlendCase>& info) { return info.param.name; });

TEST(SolveAlpha, TrimapWithoutUnknownPixelsIsReturned) {
  cv::Mat picture(9, 11, CV_8UC3);
  cv::randu(picture, 0, 256);
  cv::Mat trimap(9, 11, CV_8UC1, cv::Scalar(0));
  trimap(cv::Rect(3, 2, 5, 4)).setTo(255);
  trimap.at<uchar>(0, 0) = 240;  // known foreground, though not 255
  trimap.at<uchar>(8, 10) = 20;  // known background
  const AlphaMatte matte = solveAlpha(picture, trimap);
  EXPECT_TRUE(matte.solved);
  EXPECT_EQ(cv::countNonZero(matte.alpha8 != trimap), 0);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 11; ++x) {
      const uchar v = trimap.at<uchar>(y, x);
      EXPECT_EQ(matte.alpha.at<double>(y, x), v >= 230 ? 1.0 : 0.0) << x << ", " << y;
    }
}

// One pixel of a trimap value in a uniform picture of known background: a known value uses no
// window and stays; an unknown one is solved to the background's alpha 0.
TEST(SolveAlpha, TrimapClassesFollowTheirBounds) {
  const struct {
    uchar value;
    bool known;
  } cases[] = {{255, true}, {240, true}, {230, true}, {229, false}, {128, false},
               {26, false}, {25, true},  {20, true},  {0, true}};
  const cv::Mat picture(7, 7, CV_8UC3, cv::Scalar(90, 90, 90));
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.value));
    cv::Mat trimap(7, 7, CV_8UC1, cv::Scalar(0));
    trimap.at<uchar>(3, 3) = c.value;
    const AlphaMatte matte = solveAlpha(picture, trimap);
    EXPECT_EQ(matte.alpha8.at<uchar>(3, 3), c.known ? c.value : 0);
    if (!c.known) {
      EXPECT_EQ(matte.alpha.at<double>(3, 3), 0.0);
    }
  }
}

// One window of a uniform picture: every affinity is 1/9, so L x = x - mean(x). Known foreground in
// the left column, unknown in the middle one, known background in the right one: an unknown pixel
// solves x = m, a known one (1 + lambda) x = m + lambda f, and so m = 1/2, and with lambda = 100 the
// known pixels, which are in the system, take (100 + 1/2) / 101 and (1/2) / 101.
TEST(SolveAlpha, TheTrimapIsASoftConstraintOfWeightAHundred) {
  const cv::Mat picture(3, 3, CV_8UC3, cv::Scalar(70, 80, 90));
  cv::Mat trimap(3, 3, CV_8UC1, cv::Scalar(128));
  trimap.col(0).setTo(255);
  trimap.col(2).setTo(0);
  const AlphaMatte matte = solveAlpha(picture, trimap);
  ASSERT_TRUE(matte.solved);
  const double expected[3] = {100.5 / 101, 0.5, 0.5 / 101};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_NEAR(matte.alpha.at<double>(y, x), expected[x], 1e-9) << x << ", " << y;
  // 255 alpha rounded (the middle column's 127.5 lies on the rounding edge).
  EXPECT_EQ(matte.alpha8.at<uchar>(1, 0), 254);
  EXPECT_EQ(matte.alpha8.at<uchar>(1, 2), 1);
}

TEST(SolveAlpha, RegionsUnderThreePixelsUseNoWindow) {
  for (const cv::Size size : {cv::Size(2, 9), cv::Size(9, 2)}) {
    cv::Mat picture(size, CV_8UC3, cv::Scalar(10, 200, 30));
    cv::Mat trimap(size, CV_8UC1, cv::Scalar(128));
    trimap.at<uchar>(0, 0) = 255;
    const AlphaMatte matte = solveAlpha(picture, trimap);
    EXPECT_TRUE(matte.solved);
    EXPECT_EQ(cv::countNonZero(matte.alpha8 != trimap), 0);
    EXPECT_EQ(matte.alpha.at<double>(0, 0), 1.0);
    EXPECT_NEAR(matte.alpha.at<double>(size.height - 1, size.width - 1), 128 / 255.0, 1e-12);
  }
}

TEST(MattingLaplacian, IsSymmetricWithRowsSummingToZero) {
  cv::Mat picture(8, 7, CV_8UC3);
  cv::randu(picture, 0, 256);
  cv::Mat known(8, 7, CV_8UC1, cv::Scalar(1));
  known(cv::Rect(2, 3, 3, 2)).setTo(0);
  const MattingSystem system = mattingLaplacian(picture, known);
  const MattingMatrix& L = system.laplacian;
  ASSERT_GT(L.rows(), 0);
  const Eigen::MatrixXd dense = Eigen::MatrixXd(L);
  const double scale = dense.cwiseAbs().maxCoeff();
  EXPECT_LT((dense - dense.transpose()).cwiseAbs().maxCoeff(), 1e-9 * scale);
  EXPECT_LT(dense.rowwise().sum().cwiseAbs().maxCoeff(), 1e-9 * scale);
  // Affinities are positive where colours agree: off-diagonal entries are not all zero.
  EXPECT_GT((dense - Eigen::MatrixXd(dense.diagonal().asDiagonal())).cwiseAbs().maxCoeff(), 0);
}

// Within each window the Laplacian leaves every affine function of the colour unchanged (the
// property that lets a blend of two colours give its alpha back): L f vanishes up to the
// regularisation for f = k . colour + c, whatever the colours.
TEST(MattingLaplacian, AffineFunctionsOfTheColourAreInItsNullSpace) {
  cv::Mat picture(12, 16, CV_8UC3);
  cv::randu(picture, 0, 256);
  const MattingSystem system = mattingLaplacian(picture, cv::Mat::zeros(12, 16, CV_8UC1));
  ASSERT_EQ(system.pixels.size(), 12u * 16u);
  Eigen::VectorXd affine(system.pixels.size()), squared(system.pixels.size());
  for (size_t a = 0; a < system.pixels.size(); ++a) {
    const cv::Vec3b c = picture.at<cv::Vec3b>(system.pixels[a] % 12, system.pixels[a] / 12);
    affine[a] = (0.3 * c[0] - 0.5 * c[1] + 0.8 * c[2]) / 255 + 0.25;
    squared[a] = affine[a] * affine[a];
  }
  const double scale = Eigen::MatrixXd(system.laplacian).cwiseAbs().maxCoeff();
  EXPECT_LT((system.laplacian * affine).cwiseAbs().maxCoeff(), 1e-4 * scale);
  EXPECT_GT((system.laplacian * squared).cwiseAbs().maxCoeff(), 1e-2 * scale);
}

// In a uniform picture every affinity is 1/9: a pixel in k used windows has L(a, a) = 8k / 9, and two
// pixels sharing m windows L(a, b) = -m / 9.
TEST(MattingLaplacian, UniformPictureGivesTheWindowCounts) {
  const cv::Mat picture(7, 7, CV_8UC3, cv::Scalar(50, 100, 150));
  cv::Mat known(7, 7, CV_8UC1, cv::Scalar(1));
  known.at<uchar>(3, 3) = 0;
  const MattingSystem system = mattingLaplacian(picture, known);
  ASSERT_EQ(system.pixels.size(), 25u);  // the 5 x 5 block of the nine windows around (3, 3)
  const auto number = [&](int x, int y) { return system.indexMap[x * 7 + y]; };
  const Eigen::MatrixXd L = Eigen::MatrixXd(system.laplacian);
  EXPECT_NEAR(L(number(3, 3), number(3, 3)), 8.0, 1e-9);
  EXPECT_NEAR(L(number(1, 1), number(1, 1)), 8.0 / 9, 1e-9);
  EXPECT_NEAR(L(number(3, 3), number(4, 3)), -6.0 / 9, 1e-9);
  EXPECT_NEAR(L(number(1, 1), number(3, 3)), -1.0 / 9, 1e-9);
  EXPECT_EQ(L(number(1, 1), number(4, 4)), 0.0);
}

// One window whose colours lie on a line: grey, with one pixel a level brighter in every channel.
// With c_i = c + t_i u (u the unit grey direction, t = (T, 0, ..., 0), T = sqrt(3) / 255) the
// covariance is s u u^T + e I, s = 8 T^2 / 81 the variance of t and e = 1e-7 / 9, and
// (c_i - mu)^T S^-1 (c_j - mu) = (t_i - T / 9)(t_j - T / 9) / (s + e). So the bright pixel's affinity
// to each other pixel is (e / (s + e)) / 9, and that of two other pixels (1 + (T^2 / 81) / (s + e)) / 9:
// the regularisation decides how far the bright pixel is cut off.
TEST(MattingLaplacian, OneWindowFollowsTheRegularisedCovariance) {
  cv::Mat picture(3, 3, CV_8UC3, cv::Scalar::all(100));
  picture.at<cv::Vec3b>(0, 0) = cv::Vec3b(101, 101, 101);
  const MattingSystem system = mattingLaplacian(picture, cv::Mat::zeros(3, 3, CV_8UC1));
  ASSERT_EQ(system.pixels.size(), 9u);
  const double T2 = 3.0 / (255.0 * 255.0), s = 8 * T2 / 81, e = 1e-7 / 9;
  const double bright = e / (s + e) / 9, others = (1 + (T2 / 81) / (s + e)) / 9;
  const Eigen::MatrixXd L = Eigen::MatrixXd(system.laplacian);
  const auto number = [&](int x, int y) { return system.indexMap[x * 3 + y]; };
  // The inverse of a covariance this ill-conditioned holds about 8 digits.
  EXPECT_NEAR(L(number(0, 0), number(1, 0)), -bright, 1e-9);
  EXPECT_NEAR(L(number(0, 0), number(0, 0)), 8 * bright, 1e-9);
  EXPECT_NEAR(L(number(1, 0), number(2, 2)), -others, 1e-9);
  EXPECT_NEAR(L(number(1, 0), number(1, 0)), bright + 7 * others, 1e-9);
}

// The system holds every pixel of every used window, numbered in ascending pixel index (column by
// column); a border pixel joins it through the windows of its interior neighbours.
TEST(MattingLaplacian, SystemHoldsThePixelsOfTheUsedWindows) {
  const struct {
    cv::Point unknown;
    cv::Rect system;  // the pixels of the system
  } cases[] = {{{3, 3}, {1, 1, 5, 5}}, {{0, 3}, {0, 1, 3, 5}}, {{6, 6}, {4, 4, 3, 3}}, {{3, 0}, {1, 0, 5, 3}}};
  const cv::Mat picture(7, 7, CV_8UC3, cv::Scalar(5, 6, 7));
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.unknown);
    cv::Mat known(7, 7, CV_8UC1, cv::Scalar(1));
    known.at<uchar>(c.unknown) = 0;
    const MattingSystem system = mattingLaplacian(picture, known);
    std::vector<int> expected;
    for (int x = 0; x < 7; ++x)
      for (int y = 0; y < 7; ++y)
        if (c.system.contains({x, y})) expected.push_back(x * 7 + y);
    EXPECT_EQ(system.pixels, expected);
    for (size_t a = 0; a < expected.size(); ++a) EXPECT_EQ(system.indexMap[expected[a]], static_cast<int>(a));
    EXPECT_EQ(std::count(system.indexMap.begin(), system.indexMap.end(), -1), 49 - static_cast<int>(expected.size()));
    EXPECT_EQ(system.laplacian.rows(), static_cast<int>(expected.size()));
  }
}

TEST(SolveForegroundBackground, ZeroAndOneMatteSplitsThePicture) {
  cv::Mat picture(6, 8, CV_8UC3);
  cv::randu(picture, 0, 256);
  cv::Mat alpha(6, 8, CV_64FC1, cv::Scalar(0));
  alpha(cv::Rect(0, 0, 3, 6)).setTo(1.0);
  const ForegroundBackground colours = solveForegroundBackground(picture, alpha);
  EXPECT_TRUE(colours.solved);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool foreground = x < 3;
      EXPECT_EQ(colours.foreground.at<cv::Vec3b>(y, x), foreground ? picture.at<cv::Vec3b>(y, x) : cv::Vec3b(0, 0, 0));
      EXPECT_EQ(colours.background.at<cv::Vec3b>(y, x), foreground ? cv::Vec3b(0, 0, 0) : picture.at<cv::Vec3b>(y, x));
    }
}

// A lone pixel of alpha 0.01 in background (0.99 in foreground) is fractional, so it is solved,
// but not unknown, so its neighbours stay outside the system. Its 2 x 2 system (F and B) gives
// F = I / 2, B = I for 0.01 (the prior pulls F toward 0 with the weight of the compositing term)
// and the mirror image for 0.99. From 0.02 (up to 0.98) the smoothness rows pull its neighbours in.
TEST(SolveForegroundBackground, FractionalPixelsAreSolvedAndTheBandPullsInItsNeighbours) {
  const struct {
    double surround, centre;
    cv::Vec3b centreF, centreB;
    bool neighbourSolved;
  } cases[] = {
      {0.0, 0.01, {100, 100, 100}, {200, 200, 200}, false},
      {1.0, 0.99, {200, 200, 200}, {100, 100, 100}, false},
      {0.0, 0.02, {}, {}, true},
      {1.0, 0.98, {}, {}, true},
  };
  const cv::Mat picture(5, 5, CV_8UC3, cv::Scalar(200, 200, 200));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.centre);
    cv::Mat alpha(5, 5, CV_64FC1, cv::Scalar(c.surround));
    alpha.at<double>(2, 2) = c.centre;
    const ForegroundBackground colours = solveForegroundBackground(picture, alpha);
    const cv::Mat& neighbourPicture = c.surround == 1.0 ? colours.background : colours.foreground;
    const cv::Vec3b neighbour = neighbourPicture.at<cv::Vec3b>(2, 3);
    if (c.neighbourSolved) {
      EXPECT_NE(neighbour, cv::Vec3b(0, 0, 0));
    } else {
      EXPECT_EQ(neighbour, cv::Vec3b(0, 0, 0));
      EXPECT_EQ(colours.foreground.at<cv::Vec3b>(2, 2), c.centreF);
      EXPECT_EQ(colours.background.at<cv::Vec3b>(2, 2), c.centreB);
    }
  }
}

// The colours' energy written out term by term, as least-squares rows over every pixel and every
// difference row, solved densely: for an alpha with no pixel at 0 or 1 beyond 0.02 of it, every pixel
// is in the system and every row exists. Per pixel: (alpha F + (1 - alpha) B - I), wF (F - I) and
// wB (B - I) (the prior targets are I since 0.02 < alpha < 0.98); per row (p, q):
// sF (F_p - F_q), sB (B_p - B_q).
struct ColourEstimate {
  cv::Mat foreground, background;
};

ColourEstimate minimiserOfTheColourEnergy(const cv::Mat& picture, const cv::Mat& alpha) {
  const int W = picture.cols, H = picture.rows, n = W * H;
  const auto index = [H](int x, int y) { return x * H + y; };
  const auto alphaAt = [&](int p) { return alpha.at<double>(p % H, p / H); };
  std::vector<std::pair<int, int>> pairs;
  for (int x = 0; x < W; ++x)
    for (int y = 0; y < H; ++y) {
      if (x + 1 < W) pairs.emplace_back(index(x, y), index(x + 1, y));
      if (y + 1 < H) pairs.emplace_back(index(x, y), index(x, y + 1));
      if (x + 1 < W && y + 1 < H) pairs.emplace_back(index(x, y), index(x + 1, y + 1));
      if (x + 1 < W && y >= 1) pairs.emplace_back(index(x, y), index(x + 1, y - 1));
    }
  const int rows = 3 * n + 2 * static_cast<int>(pairs.size());
  Eigen::MatrixXd A = Eigen::MatrixXd::Zero(rows, 2 * n);
  Eigen::MatrixXd b = Eigen::MatrixXd::Zero(rows, 3);
  int r = 0;
  for (int p = 0; p < n; ++p, r += 3) {
    const double a = alphaAt(p);
    const double wF = a > 0.7 ? 0.03 * a : 0.0, wB = a < 0.3 ? 0.03 * (1 - a) : 0.0;
    const cv::Vec3b c = picture.at<cv::Vec3b>(p % H, p / H);
    A(r, p) = a, A(r, n + p) = 1 - a;
    A(r + 1, p) = wF;
    A(r + 2, n + p) = wB;
    for (int k = 0; k < 3; ++k) {
      b(r, k) = c[k] / 255.0;
      b(r + 1, k) = wF * c[k] / 255.0;
      b(r + 2, k) = wB * c[k] / 255.0;
    }
  }
  for (const auto& [p, q] : pairs) {
    const double root = std::sqrt(std::fabs(alphaAt(p) - alphaAt(q)));
    const double sF = root + 0.003 * (1 - alphaAt(p)), sB = root + 0.003 * alphaAt(p);
    A(r, p) = sF, A(r, q) = -sF, ++r;
    A(r, n + p) = sB, A(r, n + q) = -sB, ++r;
  }
  const Eigen::MatrixXd x = A.colPivHouseholderQr().solve(b);
  ColourEstimate estimate{cv::Mat(H, W, CV_8UC3), cv::Mat(H, W, CV_8UC3)};
  for (int p = 0; p < n; ++p)
    for (int k = 0; k < 3; ++k) {
      estimate.foreground.at<cv::Vec3b>(p % H, p / H)[k] = cv::saturate_cast<uchar>(255 * x(p, k));
      estimate.background.at<cv::Vec3b>(p % H, p / H)[k] = cv::saturate_cast<uchar>(255 * x(n + p, k));
    }
  return estimate;
}

// Alpha in four flat bands (0.15, 0.4, 0.6, 0.85), where the smoothness weights are 0.003 (1 - alpha) for
// F and 0.003 alpha for B and the priors differ on each side of 0.3 and 0.7, over a picture blended
// from random colours: the estimate is the minimiser of the colour energy, to a level.
TEST(SolveForegroundBackground, MinimisesTheColourEnergy) {
  const int W = 12, H = 6;
  const double bands[] = {0.15, 0.4, 0.6, 0.85};
  cv::Mat alpha(H, W, CV_64FC1);
  for (int x = 0; x < W; ++x) alpha.col(x).setTo(bands[x / 3]);
  cv::Mat foreground(H, W, CV_8UC3), background(H, W, CV_8UC3), picture(H, W, CV_8UC3);
  cv::RNG random(11);
  random.fill(foreground, cv::RNG::UNIFORM, 0, 256);
  random.fill(background, cv::RNG::UNIFORM, 0, 256);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const double a = alpha.at<double>(y, x);
      for (int k = 0; k < 3; ++k)
        picture.at<cv::Vec3b>(y, x)[k] = cv::saturate_cast<uchar>(a * foreground.at<cv::Vec3b>(y, x)[k] +
                                                                  (1 - a) * background.at<cv::Vec3b>(y, x)[k]);
    }
  const ForegroundBackground colours = solveForegroundBackground(picture, alpha);
  ASSERT_TRUE(colours.solved);
  const ColourEstimate expected = minimiserOfTheColourEnergy(picture, alpha);
  EXPECT_LE(cv::norm(colours.foreground, expected.foreground, cv::NORM_INF), 1);
  EXPECT_LE(cv::norm(colours.background, expected.background, cv::NORM_INF), 1);
}

TEST(SolveForegroundBackground, UnusableSolveKeepsThePicturesColours) {
  cv::Mat picture(5, 6, CV_8UC3);
  cv::randu(picture, 0, 256);
  cv::Mat alpha(5, 6, CV_64FC1, cv::Scalar(0.5));
  alpha.at<double>(2, 3) = std::numeric_limits<double>::quiet_NaN();
  const ForegroundBackground colours = solveForegroundBackground(picture, alpha);
  EXPECT_FALSE(colours.solved);
  EXPECT_EQ(cv::countNonZero(colours.foreground.reshape(1) != picture.reshape(1)), 0);
  EXPECT_EQ(cv::countNonZero(colours.background.reshape(1) != picture.reshape(1)), 0);
}

TEST(SolveSparse, SolvesEachColumnAndRefusesWhatIsNotASolution) {
  MattingMatrix A(3, 3);
  A.insert(0, 0) = 4, A.insert(0, 1) = 1, A.insert(1, 0) = 1, A.insert(1, 1) = 3, A.insert(2, 2) = 2;
  A.makeCompressed();
  Eigen::MatrixXd b(3, 2);
  b << 1, 0, 2, 0, 3, 0;
  const SparseSolution solution = solveSparse(A, b);
  ASSERT_EQ(solution.usable, (std::vector<bool>{true, true}));
  EXPECT_NEAR(solution.x(0, 0), 1.0 / 11, 1e-12);
  EXPECT_NEAR(solution.x(1, 0), 7.0 / 11, 1e-12);
  EXPECT_NEAR(solution.x(2, 0), 1.5, 1e-12);
  EXPECT_EQ(solution.x.col(1).cwiseAbs().maxCoeff(), 0.0);

  // A system that is not symmetric is solved too.
  MattingMatrix upper(2, 2);
  upper.insert(0, 0) = 2, upper.insert(0, 1) = 1, upper.insert(1, 1) = 1;
  upper.makeCompressed();
  Eigen::MatrixXd d(2, 1);
  d << 3, 1;
  const SparseSolution general = solveSparse(upper, d);
  ASSERT_EQ(general.usable, std::vector<bool>{true});
  EXPECT_NEAR(general.x(0, 0), 1.0, 1e-9);
  EXPECT_NEAR(general.x(1, 0), 1.0, 1e-9);

  // Two equal rows with different right-hand sides have no solution.
  MattingMatrix singular(2, 2);
  singular.insert(0, 0) = 1, singular.insert(0, 1) = 1, singular.insert(1, 0) = 1, singular.insert(1, 1) = 1;
  singular.makeCompressed();
  Eigen::MatrixXd c(2, 1);
  c << 1, 0;
  EXPECT_EQ(solveSparse(singular, c).usable, std::vector<bool>{false});
}

}  // namespace
