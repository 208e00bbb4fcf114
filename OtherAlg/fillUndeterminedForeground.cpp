#include "fillUndeterminedForeground.h"

#include <opencv2/imgproc.hpp>

#include <vector>

namespace {

// The colour estimate's own bound: at or below it the foreground prior has no picture colour to
// pull toward.
constexpr double kUndeterminedAlpha = 0.02;

}  // namespace

void fillUndeterminedForeground(cv::Mat foreground, const cv::Mat& alpha, const cv::Mat& where,
                                const cv::Mat& picture) {
  CV_Assert(foreground.type() == CV_8UC3 && alpha.type() == CV_64FC1 && where.type() == CV_8UC1 &&
            picture.type() == CV_8UC3);
  CV_Assert(alpha.size() == foreground.size() && where.size() == foreground.size() &&
            picture.size() == foreground.size());
  const cv::Mat determined = alpha > kUndeterminedAlpha;
  const cv::Mat undetermined = (where != 0) & ~determined;
  if (cv::countNonZero(undetermined) == 0) return;
  if (cv::countNonZero(determined) == 0) {
    picture.copyTo(foreground, undetermined);
    return;
  }
  // The distance transform labels every pixel with its nearest zero pixel of the source: the
  // determined ones, each a label of its own.
  cv::Mat distance, nearest;
  cv::distanceTransform(~determined, distance, nearest, cv::DIST_L2, cv::DIST_MASK_5, cv::DIST_LABEL_PIXEL);
  std::vector<cv::Vec3b> colourOfLabel(static_cast<size_t>(cv::countNonZero(determined)) + 1);
  for (int y = 0; y < determined.rows; ++y)
    for (int x = 0; x < determined.cols; ++x)
      if (determined.at<uchar>(y, x)) colourOfLabel[nearest.at<int>(y, x)] = foreground.at<cv::Vec3b>(y, x);
  for (int y = 0; y < foreground.rows; ++y)
    for (int x = 0; x < foreground.cols; ++x)
      if (undetermined.at<uchar>(y, x)) foreground.at<cv::Vec3b>(y, x) = colourOfLabel[nearest.at<int>(y, x)];
}
