#include "fillUndeterminedForeground.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <vector>

namespace {

// The colour estimate's own bound: at or below it the foreground prior has no picture colour to
// pull toward.
constexpr double kUndeterminedAlpha = 0.02;
// A foreground this much darker than both the picture and the object nearby is a colour neither
// of them shows: the pull toward black of the undetermined pixels, spread by the smoothness terms
// over neighbours whose alpha is only just above the bound.
constexpr int kImplausiblyDarker = 40;

// Brightness of a colour: its largest channel, so that a saturated colour counts as bright.
int brightness(const cv::Vec3b& colour) { return std::max({colour[0], colour[1], colour[2]}); }

// Per pixel, the colour at the nearest pixel that `sources` marks (8-bit, nonzero), read from
// colours. The labelled distance transform names, for every pixel, its nearest zero pixel of the
// transform's input, each zero pixel a label of its own: the sources.
cv::Mat nearestSourceColours(const cv::Mat& sources, const cv::Mat& colours) {
  cv::Mat distance, nearest;
  cv::distanceTransform(sources == 0, distance, nearest, cv::DIST_L2, cv::DIST_MASK_5, cv::DIST_LABEL_PIXEL);
  std::vector<cv::Vec3b> colourOfLabel(static_cast<size_t>(cv::countNonZero(sources)) + 1);
  for (int y = 0; y < sources.rows; ++y)
    for (int x = 0; x < sources.cols; ++x)
      if (sources.at<uchar>(y, x)) colourOfLabel[nearest.at<int>(y, x)] = colours.at<cv::Vec3b>(y, x);
  cv::Mat result(colours.size(), CV_8UC3);
  for (int y = 0; y < result.rows; ++y)
    for (int x = 0; x < result.cols; ++x) result.at<cv::Vec3b>(y, x) = colourOfLabel[nearest.at<int>(y, x)];
  return result;
}

// Whether foreground colours are plausible at the pixels of a region: not darker, by the wide
// margin, than both the picture there and the object's colour at its nearest object pixel. Without
// an object pixel there is no object colour to compare with, and every colour passes.
class DarknessCheck {
public:
  DarknessCheck(const cv::Mat& foreground, const cv::Mat& object, const cv::Mat& picture) : picture_(picture) {
    if (cv::countNonZero(object) > 0) object_ = nearestSourceColours(object, foreground);
  }

  bool plausible(const cv::Vec3b& colour, int y, int x) const {
    if (object_.empty()) return true;
    const int reference = std::min(brightness(picture_.at<cv::Vec3b>(y, x)), brightness(object_.at<cv::Vec3b>(y, x)));
    return brightness(colour) + kImplausiblyDarker >= reference;
  }
  // The object's colour nearest the pixel; plausible wherever it is taken.
  const cv::Vec3b& objectColour(int y, int x) const { return object_.at<cv::Vec3b>(y, x); }

private:
  const cv::Mat& picture_;
  cv::Mat object_;
};

}  // namespace

void fillUndeterminedForeground(cv::Mat foreground, const cv::Mat& alpha, const cv::Mat& where,
                                const cv::Mat& object, const cv::Mat& picture) {
  CV_Assert(foreground.type() == CV_8UC3 && alpha.type() == CV_64FC1 && where.type() == CV_8UC1 &&
            object.type() == CV_8UC1 && picture.type() == CV_8UC3);
  CV_Assert(alpha.size() == foreground.size() && where.size() == foreground.size() &&
            object.size() == foreground.size() && picture.size() == foreground.size());
  const DarknessCheck check(foreground, object, picture);
  cv::Mat trusted = alpha > kUndeterminedAlpha;
  for (int y = 0; y < trusted.rows; ++y)
    for (int x = 0; x < trusted.cols; ++x)
      if (trusted.at<uchar>(y, x) && !check.plausible(foreground.at<cv::Vec3b>(y, x), y, x)) trusted.at<uchar>(y, x) = 0;
  const cv::Mat untrusted = (where != 0) & ~trusted;
  if (cv::countNonZero(untrusted) == 0) return;
  // Nothing to take a colour from: the picture is shown.
  if (cv::countNonZero(trusted) == 0) {
    picture.copyTo(foreground, untrusted);
    return;
  }
  const cv::Mat nearest = nearestSourceColours(trusted, foreground);
  for (int y = 0; y < untrusted.rows; ++y)
    for (int x = 0; x < untrusted.cols; ++x) {
      if (!untrusted.at<uchar>(y, x)) continue;
      // The nearest trusted colour may be dark where it stands yet too dark here.
      const cv::Vec3b& colour = nearest.at<cv::Vec3b>(y, x);
      foreground.at<cv::Vec3b>(y, x) = check.plausible(colour, y, x) ? colour : check.objectColour(y, x);
    }
}
