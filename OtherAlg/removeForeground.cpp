#include "removeForeground.h"

#include "FillRandom.h"
#include "HoleMaps.h"
#include "PatchMatchLevel.h"

#include <opencv2/imgproc.hpp>

#include <vector>

namespace {

constexpr int kLabelCount = 8;
constexpr int kHoleGrowth = 10;

bool acceptable(const cv::Mat& image, const cv::Mat& labels, const cv::Mat& mask) {
  if (image.empty() || image.type() != CV_32FC3 || labels.type() != CV_32SC1 || mask.type() != CV_8UC1) return false;
  if (labels.size() != image.size() || mask.size() != image.size()) return false;
  double lowest = 0, highest = 0;
  cv::minMaxLoc(labels, &lowest, &highest);
  return lowest >= 0 && highest < kLabelCount;
}

// The objects grown by kHoleGrowth dilations with the 3 x 3 square. The growth stays within the
// objects' bounding box widened by as much, so only that part is dilated: its border, where it is
// not the map's, lies beyond the growth's reach.
cv::Mat grownHole(const cv::Mat& objects) {
  cv::Mat hole = cv::Mat::zeros(objects.size(), CV_8UC1);
  const cv::Rect box = holeRectangle(objects, kHoleGrowth);
  cv::dilate(objects(box), hole(box), cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)), cv::Point(-1, -1),
             kHoleGrowth);
  return hole;
}

// Hole pixels of labels that had no source pixel at all were never filled from texture: they get
// their old colours back.
void restoreUnfillable(cv::Mat image, const cv::Mat& unfilled, const cv::Mat& labels, const cv::Mat& hole,
                       const std::vector<std::vector<cv::Point>>& sourceLists) {
  std::vector<bool> unfillable(sourceLists.size());
  bool any = false;
  for (size_t l = 0; l < sourceLists.size(); ++l) any |= unfillable[l] = sourceLists[l].empty();
  if (!any) return;
  for (int y = 0; y < image.rows; ++y)
    for (int x = 0; x < image.cols; ++x)
      if (hole.at<uchar>(y, x) && unfillable[labels.at<int>(y, x)])
        image.at<cv::Vec3f>(y, x) = unfilled.at<cv::Vec3f>(y, x);
}

// The completion of the hole, the feathering of its rings outside the objects and the colours of
// the unfillable labels given back. Whatever stops it (a cancel, memory running out) leaves the
// picture as unfilledImage holds it.
void fillHole(cv::Mat image, const cv::Mat& unfilledImage, const cv::Mat& labels, const cv::Mat& objects,
              const cv::Mat& hole, FillRandom& random, const FillCancelQuery& cancelled) {
  try {
    PatchMatchLevel level(image, labels.clone(), hole, kLabelCount, 0, cancelled);
    level.solveLevel(random);
    throwIfCancelled(cancelled);
    for (const BlendWeight& ring : bandBlendWeights(hole)) {
      if (objects.at<uchar>(ring.y, ring.x)) continue;
      cv::Vec3f& colour = image.at<cv::Vec3f>(ring.y, ring.x);
      colour = colour * ring.weight + unfilledImage.at<cv::Vec3f>(ring.y, ring.x) * (1.0f - ring.weight);
    }
    restoreUnfillable(image, unfilledImage, labels, hole, level.sourceLists());
  } catch (...) {
    unfilledImage.copyTo(image);
    throw;
  }
}

}  // namespace

bool removeForeground(cv::Mat image, const cv::Mat& labels, const cv::Mat& mask, const FillCancelQuery& cancelled) {
  if (!acceptable(image, labels, mask)) return false;
  const cv::Mat objects = mask > 10;
  // Without a pixel to remove there is no working rectangle.
  if (cv::countNonZero(objects) == 0) return false;

  // Held for the whole removal, so that its draws follow one another (a second removal waits).
  FillRandom random;
  try {
    throwIfCancelled(cancelled);
    const cv::Mat hole = grownHole(objects);
    // Without a pixel left to keep there is nothing to fill from.
    if (cv::countNonZero(hole) == hole.rows * hole.cols) return false;
    throwIfCancelled(cancelled);
    const cv::Mat unfilledImage = image.clone();
    throwIfCancelled(cancelled);
    fillHole(image, unfilledImage, labels, objects, hole, random, cancelled);
  } catch (const FillCancelled&) {
    return false;
  }
  return true;
}
