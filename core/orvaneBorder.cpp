// The edge label map of the core: Canny edges, edge images handed in, border files, and the
// distance and nearest-label maps the snapping reads.
#include "BorderFile.h"
#include "LargeMatrixAllocator.h"
#include "XrCurveEx.h"
#include "orvane.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

namespace ov {

void Orvane::fillNearestLabels(bool doLabel) {
  if (labelMap.empty()) return;
  cv::flip(labelMap, labelMap, 0);
  if (doLabel) {
    // Curve extraction takes edges as 255; callers may hand in any nonzero value.
    cv::Mat edges;
    cv::compare(labelMap, 0, edges, cv::CMP_NE);
    labelMap = edges;
    // Only the labels are kept, so the curves are not followed for their points.
    extractCurveLabels(labelMap, labelMap);
    labelsValid = true;
  } else if (labelMap.type() != CV_32SC1) {
    labelMap.convertTo(labelMap, CV_32S);
  }

  // The distance transform numbers the zero pixels of its mask 1, 2, ... in row-major order and
  // gives every pixel the number of its nearest one; seedLabels turns that number back into the
  // curve label. Number 0 (nothing labelled at all) maps to label 0. The scans run on row stripes
  // in parallel: a count per row places each row's seeds in the table.
  const int rows = labelMap.rows, cols = labelMap.cols;
  cv::Mat mask(labelMap.size(), CV_8UC1);
  std::vector<int> rowStart(static_cast<std::size_t>(rows) + 1, 0);
  cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& stripe) {
    for (int r = stripe.start; r < stripe.end; ++r) {
      const int* labels = labelMap.ptr<int>(r);
      uchar* free = mask.ptr<uchar>(r);
      int count = 0;
      for (int c = 0; c < cols; ++c) {
        free[c] = labels[c] == 0 ? 255 : 0;
        count += labels[c] != 0;
      }
      rowStart[static_cast<std::size_t>(r) + 1] = count;
    }
  });
  for (int r = 0; r < rows; ++r) rowStart[static_cast<std::size_t>(r) + 1] += rowStart[static_cast<std::size_t>(r)];
  std::vector<int> seedLabels(static_cast<std::size_t>(rowStart.back()) + 1, 0);
  cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& stripe) {
    for (int r = stripe.start; r < stripe.end; ++r) {
      const int* labels = labelMap.ptr<int>(r);
      int* seed = seedLabels.data() + 1 + rowStart[static_cast<std::size_t>(r)];
      for (int c = 0; c < cols; ++c)
        if (labels[c] != 0) *seed++ = labels[c];
    }
  });

  // Made before the transform, which keeps them: during a load they take the buffers the curve
  // linking has just freed. The others go back to the system before the transform makes its own
  // work map, of another size, so that they do not add to the memory a load needs at its peak.
  distanceMap.create(labelMap.size(), CV_32FC1);
  nearestLabelMap.create(labelMap.size(), CV_32SC1);
  LargeMatrixAllocator::instance().giveBackKeptBuffers();
  // With labels the library always uses its 5x5 chamfer mask (1 along a row or column, 1.4
  // diagonally), whatever mask size is asked for.
  cv::distanceTransform(mask, distanceMap, nearestLabelMap, cv::DIST_L2, cv::DIST_MASK_PRECISE,
                        cv::DIST_LABEL_PIXEL);

  const auto seedCount = static_cast<unsigned>(seedLabels.size());
  cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& stripe) {
    for (int r = stripe.start; r < stripe.end; ++r) {
      int* nearest = nearestLabelMap.ptr<int>(r);
      for (int c = 0; c < cols; ++c) {
        const auto seed = static_cast<unsigned>(nearest[c]);
        nearest[c] = seed < seedCount ? seedLabels[seed] : 0;
      }
    }
  });
}

bool Orvane::computeBorder(int type, const double* threshold) {
  labelsValid = false;
  borderSource = type;
  if (type == BorderCannyLabelled || type == BorderCannyPreview) {
    if (threshold == nullptr || picture.empty()) return false;
    // Computed into a matrix of its own: copies of the old label map handed out by getLabelMap
    // keep their pixels.
    cv::Mat edges;
    cv::cvtColor(picture, edges, cv::COLOR_BGR2GRAY);
    cv::blur(edges, edges, cv::Size(3, 3));
    cv::Canny(edges, edges, *threshold, 3 * *threshold, 3, false);
    labelMap = edges;
    if (type == BorderCannyLabelled) fillNearestLabels(true);
    return true;
  }
  if (type == BorderFromFile) {
    cv::Mat labels;
    if (picture.empty() || !loadBorderFile(borderPath(), picture.size(), labels)) {
      labelMap = cv::Mat::zeros(picture.size(), CV_32SC1);
      return false;
    }
    // Top row first as the file holds it; fillNearestLabels flips it and keeps the file's curve
    // numbers.
    labelMap = labels;
    labelsValid = true;
    fillNearestLabels(false);
    return true;
  }
  return false;
}

std::string Orvane::borderPath() const { return borderFilePath(picturePath); }

void Orvane::setBorderLabels(const cv::Mat& edges) {
  if (picture.empty() || edges.rows != picture.rows || edges.cols != picture.cols || edges.channels() != 1) return;
  labelsValid = false;
  borderSource = BorderFromEdgeImage;
  // The label map is handed to fillNearestLabels top row first.
  cv::Mat topFirst;
  cv::flip(edges, topFirst, 0);
  labelMap = topFirst;
  fillNearestLabels(true);
}

bool Orvane::saveBorder() {
  // The text is formed before the file is opened, so a map that cannot be written leaves an
  // existing border file as it was.
  std::ostringstream text(std::ios::binary);
  if (!labelsValid || labelMap.empty() || labelMap.type() != CV_32SC1 || !writeBorder(text, labelMap)) {
    std::cerr << "Fail to save border file. Current image has no label." << std::endl;
    return false;
  }
  // Binary, so that the line ends stay "\r\n" as the format has them.
  std::ofstream out(borderPath(), std::ios::binary | std::ios::trunc);
  if (!out.is_open()) {
    std::cerr << "Fail to open border path" << std::endl;
    return false;
  }
  const std::string bytes = text.str();
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (out.fail()) {
    std::cerr << "Fail to write border file" << std::endl;
    return false;
  }
  return true;
}

}  // namespace ov
