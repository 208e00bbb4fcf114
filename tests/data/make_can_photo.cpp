// Paints tests/data/can_photo.png: a shaded, labelled tin can standing in front of a lit wall,
// with sensor noise. The can's sides are the columns 180 and 300 (its body covers x in
// [180, 300)), its lid an ellipse about (240, 80) with semi-axes 60 and 14, its foot the lower half
// of the same ellipse about (240, 290); rows count from the top.
//
//   g++ -O2 -std=c++17 tests/data/make_can_photo.cpp -o /tmp/make_can_photo \
//     $(pkg-config --cflags --libs opencv4) && /tmp/make_can_photo tests/data/can_photo.png

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace {

constexpr int kCols = 480, kRows = 360, kSuper = 4;
constexpr double kLeft = 180, kRight = 300, kMiddle = 240, kHalfWidth = 60;
constexpr double kLidY = 80, kFootY = 290, kRim = 14;

cv::Vec3d wall(double x, double y) {
  const double light = 172 - 0.05 * x + 0.04 * y;
  return {light + 6, light, light - 8};
}

// Shading of the body's surface at x, lit from the front left, with a soft highlight. The turn of
// the surface is taken as proportional to x, which keeps the shading free of a steep fall right at
// the sides, as a diffusely lit can shows it.
double bodyShade(double x) {
  const double turn = (x - kMiddle) / kHalfWidth * 1.5708;
  const double diffuse = std::max(0.0, std::cos(0.8 * turn + 0.3));
  const double highlight = std::exp(-std::pow((turn - 0.35) / 0.15, 2));
  return 0.35 + 0.5 * diffuse + 0.4 * highlight;
}

cv::Vec3d bodyColour(double x, double y) {
  cv::Vec3d base(190, 192, 198);  // tin
  if (y > 140 && y < 230) {
    base = {45, 50, 190};  // a red label with a pattern of pale dots and a wavy band
    const double u = (x - kMiddle) / kHalfWidth;
    if (std::fabs(u) < 0.55) {
      const double dx = std::fmod(x + 1000, 16) - 8, dy = std::fmod(y, 16) - 8;
      if (dx * dx + dy * dy < 9) base = {200, 210, 230};
      if (std::fabs(y - 185 - 6 * std::sin(x / 7)) < 3) base = {60, 170, 230};
    }
  }
  if (std::fabs(y - 140) < 1.5 || std::fabs(y - 230) < 1.5) base = {120, 120, 125};  // seams
  return base * bodyShade(x);
}

cv::Vec3d lidColour(double x, double y) {
  const double ex = (x - kMiddle) / kHalfWidth, ey = (y - kLidY) / kRim;
  const double r = std::sqrt(ex * ex + ey * ey);
  const double tone = r > 0.86 ? 150 : 205 - 25 * ey;
  return {tone + 4, tone + 2, tone};
}

cv::Vec3d colourAt(double x, double y) {
  if (x < kLeft || x >= kRight) return wall(x, y);
  const double ex = (x - kMiddle) / kHalfWidth;
  const double rim = kRim * std::sqrt(std::max(0.0, 1 - ex * ex));
  if (std::fabs(y - kLidY) <= rim) return lidColour(x, y);
  if (y > kLidY && y <= kFootY + rim) return bodyColour(x, y);
  return wall(x, y);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_can_photo OUTPUT.png\n";
    return 2;
  }
  // Supersampled, so that the lid and foot are smooth; the sides stay on whole columns.
  cv::Mat fine(kRows * kSuper, kCols * kSuper, CV_32FC3);
  for (int r = 0; r < fine.rows; ++r)
    for (int c = 0; c < fine.cols; ++c) {
      const cv::Vec3d v = colourAt((c + 0.5) / kSuper, (r + 0.5) / kSuper);
      fine.at<cv::Vec3f>(r, c) = cv::Vec3f(v[0], v[1], v[2]);
    }
  cv::Mat picture;
  cv::resize(fine, picture, {kCols, kRows}, 0, 0, cv::INTER_AREA);

  cv::RNG rng(20240611);
  cv::Mat noise(picture.size(), CV_32FC3);
  rng.fill(noise, cv::RNG::NORMAL, 0, 3);
  picture += noise;
  cv::Mat out;
  picture.convertTo(out, CV_8UC3);
  return cv::imwrite(argv[1], out) ? 0 : 1;
}
