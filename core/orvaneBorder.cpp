// The edge label map of the core: Canny edges, edge images handed in, border files, and the
// distance and nearest-label maps the snapping reads.
#include "BorderFile.h"
#include "EdgeMaps.h"
#include "LargeMatrixAllocator.h"
#include "ReplaceFile.h"
#include "XrCurveEx.h"
#include "orvane.h"

#include <opencv2/imgproc.hpp>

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

  nearestLabels(labelMap, nearestLabelMap, distanceMap);
}

bool Orvane::computeBorder(int type, const double* threshold) {
  // The work maps of the edges and the maps replaced here serve the next edge maps, of this
  // picture or the next one of its size.
  BufferReuse reuse;
  labelsValid = false;
  borderSource = type;
  if (type == BorderCannyLabelled || type == BorderCannyPreview) {
    if (threshold == nullptr || picture.empty()) return false;
    // Computed into a matrix of its own: copies of the old label map handed out by getLabelMap
    // keep their pixels.
    cv::Mat grey;
    cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    labelMap = cannyEdges(grey, *threshold);
    if (type == BorderCannyLabelled) fillNearestLabels(true);
    return true;
  }
  if (type == BorderFromFile) {
    cv::Mat labels;
    borderFileProblem.clear();
    if (picture.empty() || !loadBorderFile(borderPath(), picture.size(), labels, &borderFileProblem)) {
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
  BufferReuse reuse;
  labelsValid = false;
  borderSource = BorderFromEdgeImage;
  // Released first, so that the new maps take their buffers.
  labelMap.release();
  nearestLabelMap.release();
  distanceMap.release();
  takeBorderLabels(labelBorder(edges));
}

Orvane::BorderLabels Orvane::labelBorder(const cv::Mat& edges) {
  BorderLabels maps;
  if (edges.empty()) return maps;
  BufferReuse reuse;
  // Curve extraction takes edges as 255; callers may hand in any nonzero value.
  cv::compare(edges, 0, maps.labels, cv::CMP_NE);
  extractCurveLabels(maps.labels, maps.labels);
  nearestLabels(maps.labels, maps.nearestLabels, maps.distances);
  return maps;
}

bool Orvane::takeBorderLabels(BorderLabels maps) {
  if (picture.empty() || maps.labels.size() != picture.size()) return false;
  labelMap = maps.labels;
  nearestLabelMap = maps.nearestLabels;
  distanceMap = maps.distances;
  labelsValid = true;
  borderSource = BorderFromEdgeImage;
  return true;
}

bool Orvane::saveBorder(std::string* writeProblem) {
  // The text is formed before any file is made, so a map that cannot be written leaves an existing
  // border file as it was.
  std::ostringstream text(std::ios::binary);
  if (!labelsValid || labelMap.empty() || labelMap.type() != CV_32SC1 || !writeBorder(text, labelMap)) {
    std::cerr << "Fail to save border file. Current image has no label." << std::endl;
    return false;
  }
  // Written beside the old file and renamed onto it: a full disk cannot leave it half written.
  std::string error;
  const ReplaceResult outcome = replaceFile(borderPath(), text.str(), error);
  if (outcome == ReplaceResult::Replaced) return true;
  std::cerr << (outcome == ReplaceResult::NotCreated ? "Fail to open border path" : "Fail to write border file")
            << std::endl;
  if (writeProblem) *writeProblem = error;
  return false;
}

}  // namespace ov
