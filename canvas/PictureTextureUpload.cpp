#include "PictureTextureUpload.h"

#include <QOpenGLFunctions_2_0>
#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

// About this many bytes a band: a few milliseconds of the software renderer's work.
constexpr int kBandBytes = 4 << 20;

cv::Mat asBgr(const cv::Mat& picture) {
  cv::Mat bgr;
  switch (picture.empty() ? -1 : picture.type()) {
  case CV_8UC3:
    bgr = picture;
    break;
  case CV_8UC1:
    cv::cvtColor(picture, bgr, cv::COLOR_GRAY2BGR);
    break;
  case CV_8UC4:
    cv::cvtColor(picture, bgr, cv::COLOR_BGRA2BGR);
    break;
  default:
    break;
  }
  return bgr;
}

// The power of two that gluBuild2DMipmaps scales a side of n pixels to.
int gluPowerOfTwo(int n) {
  int power = 1;
  for (; n > 3; n >>= 1) power <<= 1;
  return n == 3 ? power * 4 : power * n;
}

// The next level: 2 x 2 means rounded to nearest, as area scaling by a half gives them; a level one
// pixel wide or high halves along its other side, with the means of pairs rounded down, as GLU
// does.
cv::Mat halved(const cv::Mat& level) {
  const cv::Size size(std::max(level.cols / 2, 1), std::max(level.rows / 2, 1));
  cv::Mat half;
  if (level.cols > 1 && level.rows > 1) {
    cv::resize(level, half, size, 0, 0, cv::INTER_AREA);
    return half;
  }
  const cv::Mat line = level.reshape(3, 1);
  half.create(1, size.area(), CV_8UC3);
  for (int i = 0; i < half.cols; ++i)
    for (int c = 0; c < 3; ++c)
      half.at<cv::Vec3b>(0, i)[c] =
          static_cast<uchar>((line.at<cv::Vec3b>(0, 2 * i)[c] + line.at<cv::Vec3b>(0, 2 * i + 1)[c]) / 2);
  return half.reshape(3, size.height);
}

}  // namespace

// GLU's own scaling loses the last row when it scales the width but not the height: the picture is
// scaled here, by area, and every level is packed.
std::vector<cv::Mat> pictureTextureLevels(const cv::Mat& picture, int maxSide) {
  const cv::Mat bgr = asBgr(picture);
  if (bgr.empty()) return {};
  cv::Size size(gluPowerOfTwo(bgr.cols), gluPowerOfTwo(bgr.rows));
  while ((size.width > maxSide || size.height > maxSide) && (size.width > 1 || size.height > 1))
    size = cv::Size(std::max(size.width / 2, 1), std::max(size.height / 2, 1));
  std::vector<cv::Mat> levels(1);
  if (size == bgr.size())
    levels[0] = bgr.isContinuous() ? bgr : bgr.clone();
  else
    cv::resize(bgr, levels[0], size, 0, 0, cv::INTER_AREA);
  while (levels.back().cols > 1 || levels.back().rows > 1) levels.push_back(halved(levels.back()));
  return levels;
}

PictureTextureUpload::PictureTextureUpload(QOpenGLFunctions_2_0* gl, std::vector<cv::Mat> levels)
    : gl_(gl), levels_(std::move(levels)) {
  if (levels_.empty()) return;
  GLuint name = 0;
  gl_->glGenTextures(1, &name);
  name_ = name;
  gl_->glBindTexture(GL_TEXTURE_2D, name_);
  gl_->glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  gl_->glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl_->glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
  gl_->glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
  for (size_t level = 0; level < levels_.size(); ++level)
    gl_->glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), GL_RGB, levels_[level].cols, levels_[level].rows, 0,
                      GL_BGR_EXT, GL_UNSIGNED_BYTE, nullptr);
}

PictureTextureUpload::~PictureTextureUpload() {
  if (name_ == 0) return;
  const GLuint name = name_;
  gl_->glDeleteTextures(1, &name);
}

bool PictureTextureUpload::finished() const { return level_ >= levels_.size(); }

bool PictureTextureUpload::uploadBand() {
  if (finished()) return false;
  const cv::Mat& level = levels_[level_];
  const int rows = std::clamp(kBandBytes / (3 * level.cols), 1, level.rows - row_);
  gl_->glBindTexture(GL_TEXTURE_2D, name_);
  // The rows are packed three bytes per pixel; a caller's wider alignment would shear them.
  gl_->glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  gl_->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl_->glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level_), 0, row_, level.cols, rows, GL_BGR_EXT,
                       GL_UNSIGNED_BYTE, level.ptr(row_));
  gl_->glPopClientAttrib();
  row_ += rows;
  if (row_ == level.rows) {
    ++level_;
    row_ = 0;
  }
  return !finished();
}

int PictureTextureUpload::release() {
  if (name_ == 0 || !finished()) return -1;
  const int name = static_cast<int>(name_);
  name_ = 0;
  levels_.clear();
  return name;
}

void usePictureTexture(QOpenGLFunctions_2_0* gl, int name) {
  gl->glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(name));
  gl->glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  gl->glEnable(GL_BLEND);
  gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}
