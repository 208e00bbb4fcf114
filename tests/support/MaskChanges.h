#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

// How many pixels of an 8-bit BGR picture changed under a mask (8-bit, nonzero on the object) and
// how many beyond the given number of pixels of it, for the background fill's tests.
struct MaskChanges {
  int inside = 0;
  int beyond = 0;
};

inline MaskChanges changesAroundMask(const cv::Mat& after, const cv::Mat& before, const cv::Mat& mask,
                                     int growth = 10) {
  cv::Mat grown;
  cv::dilate(mask, grown, cv::Mat(), cv::Point(-1, -1), growth);
  MaskChanges changes;
  for (int y = 0; y < mask.rows; ++y)
    for (int x = 0; x < mask.cols; ++x) {
      const bool changed = after.at<cv::Vec3b>(y, x) != before.at<cv::Vec3b>(y, x);
      if (mask.at<uchar>(y, x)) changes.inside += changed;
      if (!grown.at<uchar>(y, x)) changes.beyond += changed;
    }
  return changes;
}
