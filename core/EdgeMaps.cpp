#include "EdgeMaps.h"

#include "PixelDistanceTransform.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

cv::Mat cannyEdges(const cv::Mat& grey, double threshold) {
  cv::Mat edges;
  cv::blur(grey, edges, cv::Size(3, 3));
  cv::Canny(edges, edges, threshold, 3 * threshold, 3, false);
  return edges;
}

// The distance transform numbers the zero pixels of its mask 1, 2, ... in row-major order and
// gives every pixel the number of its nearest one; seedLabels turns that number back into the
// label. Number 0 (nothing labelled at all) maps to label 0. The scans run on row stripes in
// parallel: a count per row places each row's seeds in the table.
void nearestLabels(const cv::Mat& labels, cv::Mat& nearest, cv::Mat& distances) {
  CV_Assert(labels.type() == CV_32SC1);
  const int rows = labels.rows, cols = labels.cols;
  cv::Mat mask(labels.size(), CV_8UC1);
  std::vector<int> rowStart(static_cast<std::size_t>(rows) + 1, 0);
  cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& stripe) {
    for (int r = stripe.start; r < stripe.end; ++r) {
      const int* label = labels.ptr<int>(r);
      uchar* free = mask.ptr<uchar>(r);
      int count = 0;
      for (int c = 0; c < cols; ++c) {
        free[c] = label[c] == 0 ? 255 : 0;
        count += label[c] != 0;
      }
      rowStart[static_cast<std::size_t>(r) + 1] = count;
    }
  });
  for (int r = 0; r < rows; ++r) rowStart[static_cast<std::size_t>(r) + 1] += rowStart[static_cast<std::size_t>(r)];
  std::vector<int> seedLabels(static_cast<std::size_t>(rowStart.back()) + 1, 0);
  cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& stripe) {
    for (int r = stripe.start; r < stripe.end; ++r) {
      const int* label = labels.ptr<int>(r);
      int* seed = seedLabels.data() + 1 + rowStart[static_cast<std::size_t>(r)];
      for (int c = 0; c < cols; ++c)
        if (label[c] != 0) *seed++ = label[c];
    }
  });

  // Made before the transform, which keeps them: during a load they take the buffers the curve
  // linking has just freed.
  distances.create(labels.size(), CV_32FC1);
  nearest.create(labels.size(), CV_32SC1);
  pixelDistanceTransform(mask, distances, nearest);

  const auto seedCount = static_cast<unsigned>(seedLabels.size());
  cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& stripe) {
    for (int r = stripe.start; r < stripe.end; ++r) {
      int* label = nearest.ptr<int>(r);
      for (int c = 0; c < cols; ++c) {
        const auto seed = static_cast<unsigned>(label[c]);
        label[c] = seed < seedCount ? seedLabels[seed] : 0;
      }
    }
  });
}

cv::Mat labelsOfNearest(const cv::Mat& nearest, const cv::Mat& distances) {
  if (nearest.empty() || nearest.size() != distances.size()) return cv::Mat();
  CV_Assert(nearest.type() == CV_32SC1 && distances.type() == CV_32FC1);
  cv::Mat labels = cv::Mat::zeros(nearest.size(), CV_32SC1);
  nearest.copyTo(labels, distances == 0);
  return labels;
}
