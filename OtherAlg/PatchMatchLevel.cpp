#include "PatchMatchLevel.h"

#include "EightNeighbours.h"
#include "FillOrder.h"
#include "HoleMaps.h"
#include "PatchMatchUpdate.h"
#include "Prefetch.h"
#include "fitSmoothLabels.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kWorkMargin = 52;
constexpr int kHoleGrowth = 10;
constexpr int kOutsideCounter = 10000;
// Positions updated between two looks at the cancel flag.
constexpr size_t kCancelStride = 1024;

const cv::Mat& squareElement() {
  static const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
  return square;
}

}  // namespace

PatchMatchLevel::PatchMatchLevel(cv::Mat image_, cv::Mat labels_, cv::Mat hole_, int labelCount_, int levelIndex_,
                                 const std::atomic<bool>* cancel_)
    : image(image_), labels(labels_), hole(hole_), labelCount(labelCount_), levelIndex(levelIndex_), cancel(cancel_) {
  CV_Assert(image.type() == CV_32FC3 && labels.type() == CV_32SC1 && hole.type() == CV_8UC1);
  CV_Assert(image.size() == labels.size() && image.size() == hole.size() && labelCount > 0);
  double lowest = 0, highest = 0;
  cv::minMaxLoc(labels, &lowest, &highest);
  CV_Assert(lowest >= 0 && highest < labelCount);
  levelSize = image.size();
  workRect = holeRectangle(hole, kWorkMargin);
  workSize = workRect.size();
  sourceLists.resize(labelCount);
  smoothFlags.assign(labelCount, false);
  // Without a hole there is nothing to fill here, nor at any coarser level.
  if (workRect.empty()) return;

  imageView = image(workRect);
  labelView = labels(workRect);
  savedColours = imageView.clone();
  cv::dilate(hole(workRect), grownHole, squareElement(), cv::Point(-1, -1), kHoleGrowth);
  cv::bitwise_xor(grownHole, hole(workRect), band);

  updateCounters = cv::Mat(levelSize, CV_32SC1, cv::Scalar(kOutsideCounter));
  counterView = updateCounters(workRect);
  counterView.setTo(0, grownHole);
  nnf = cv::Mat(levelSize, CV_32SC2, cv::Scalar(0, 0));
  nnfView = nnf(workRect);

  // Counted first: the lists of a large picture hold millions of positions.
  std::vector<size_t> sourceCounts(labelCount, 0);
  for (int y = 0; y < levelSize.height; ++y) {
    const uchar* unknown = hole.ptr<uchar>(y);
    const int* label = labels.ptr<int>(y);
    for (int x = 0; x < levelSize.width; ++x)
      if (!unknown[x]) ++sourceCounts[label[x]];
  }
  for (int l = 0; l < labelCount; ++l) sourceLists[l].reserve(sourceCounts[l]);
  for (int y = 0; y < levelSize.height; ++y) {
    const uchar* unknown = hole.ptr<uchar>(y);
    const int* label = labels.ptr<int>(y);
    for (int x = 0; x < levelSize.width; ++x)
      if (!unknown[x]) sourceLists[label[x]].emplace_back(x, y);
  }

  sweepList.reserve(2 * static_cast<size_t>(workRect.area()));
  for (int y = 0; y < workSize.height; ++y)
    for (int x = 0; x < workSize.width; ++x) sweepList.emplace_back(x, y);
  sweepList.insert(sweepList.end(), sweepList.rbegin(), sweepList.rend());

  if (levelIndex < coarsestIndex) {
    cv::Mat reduced;
    cv::pyrDown(image, reduced, cv::Size((levelSize.width + 1) / 2, (levelSize.height + 1) / 2));
    coarser = std::make_unique<PatchMatchLevel>(reduced, halveNearest(labels), halveNearest(hole), labelCount,
                                                levelIndex + 1, cancel);
  }
}

void PatchMatchLevel::findFreePatches() const {
  // A patch is free when the erosion of the known pixels by the patch's square keeps its centre;
  // outside the image counts as unknown.
  const int side = 2 * patchRadius + 1;
  cv::erode(hole == 0, freePatches, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(side, side)),
            cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
  freePatchRadius = patchRadius;
}

void PatchMatchLevel::prefetchSourcePatch(cv::Point centre) const {
  if (freePatchRadius != patchRadius || !insideLevel(centre)) return;
  prefetch(freePatches.ptr<uchar>(centre.y) + centre.x);
  const int top = std::max(centre.y - patchRadius, 0), bottom = std::min(centre.y + patchRadius, levelSize.height - 1);
  const int left = std::max(centre.x - patchRadius, 0), right = std::min(centre.x + patchRadius, levelSize.width - 1);
  for (int y = top; y <= bottom; ++y) {
    const cv::Vec3f* row = image.ptr<cv::Vec3f>(y);
    prefetch(row + left);
    prefetch(row + right);
  }
}

void PatchMatchLevel::throwIfCancelled() const {
  if (cancel && cancel->load(std::memory_order_relaxed)) throw FillCancelled{};
}

void PatchMatchLevel::solveLevel() {
  if (workRect.empty()) return;
  throwIfCancelled();
  // A coarser level without a hole (one that vanished when halved) has no field to hand down.
  if (levelIndex == coarsestIndex || coarser->workRect.empty()) {
    randomInit();
  } else {
    coarser->solveLevel();
    cv::Mat enlarged;
    cv::pyrUp(coarser->image, enlarged, levelSize);
    enlarged(workRect).copyTo(imageView, grownHole);
    // Only the work rectangle's field is ever read.
    for (int y = workRect.y; y < workRect.br().y; ++y) {
      cv::Vec2i* field = nnf.ptr<cv::Vec2i>(y);
      const cv::Vec2i* coarse = coarser->nnf.ptr<cv::Vec2i>(y / 2);
      for (int x = workRect.x; x < workRect.br().x; ++x) field[x] = 2 * coarse[x / 2];
    }
  }
  smoothFlags = fitSmoothLabels(imageView, labelView, hole(workRect), labelCount,
                                levelIndex == coarsestIndex ? 0.01 : 0.5);

  std::vector<cv::Point> firstOrder;
  for (int pass = 0; pass < passCount; ++pass) {
    // The grown hole does not change: every even pass repeats the first pass's order.
    if (pass >= 2 && pass % 2 == 0)
      passOrder = firstOrder;
    else
      passOrder = onionPeelOrder(grownHole, pass % 2 == 0 ? -1 : +1);
    if (pass == 0) firstOrder = passOrder;
    for (size_t i = 0; i < passOrder.size(); ++i) {
      if (i % kCancelStride == 0) throwIfCancelled();
      updatePixel(*this, passOrder[i], pass);
    }
    restoreBand();
  }
  smoothFilledPixels();
  // Outside the grown hole an update only changes the pixel's displacement, which nothing reads
  // afterwards (its counter of 10000 keeps it out of every propagation, and the finer level's
  // grown hole doubles displacements from inside this one): those positions are passed over.
  for (size_t i = 0; i < sweepList.size(); ++i) {
    if (i % kCancelStride == 0) throwIfCancelled();
    if (grownHole.at<uchar>(sweepList[i])) updatePixel(*this, sweepList[i], 1);
  }
}

void PatchMatchLevel::randomInit() {
  nnf.setTo(cv::Scalar(0, 0));
  for (int y = 0; y < workSize.height; ++y) {
    for (int x = 0; x < workSize.width; ++x) {
      if (!grownHole.at<uchar>(y, x)) continue;
      const std::vector<cv::Point>& sources = sourceLists[labelView.at<int>(y, x)];
      // A label without any source pixel has nothing to copy: the pixel keeps its colour.
      if (sources.empty()) continue;
      const cv::Point at = cv::Point(x, y) + workRect.tl();
      const cv::Point source = sources[static_cast<size_t>(std::rand()) % sources.size()];
      const cv::Point displacement = source - at;
      nnf.at<cv::Vec2i>(at) = cv::Vec2i(displacement.x, displacement.y);
      imageView.at<cv::Vec3f>(y, x) = image.at<cv::Vec3f>(source);
    }
  }
  restoreBand();
}

void PatchMatchLevel::smoothFilledPixels() {
  for (int y = 1; y + 1 < workSize.height; ++y) {
    for (int x = 1; x + 1 < workSize.width; ++x) {
      const int label = labelView.at<int>(y, x);
      if (!hole.at<uchar>(y + workRect.y, x + workRect.x) || !smoothFlags[label]) continue;
      cv::Vec3f sum = imageView.at<cv::Vec3f>(y, x);
      int count = 1;
      for (const cv::Point& offset : kEightNeighbours) {
        if (labelView.at<int>(y + offset.y, x + offset.x) != label) continue;
        sum += imageView.at<cv::Vec3f>(y + offset.y, x + offset.x);
        ++count;
      }
      imageView.at<cv::Vec3f>(y, x) = sum / static_cast<float>(count);
    }
  }
}

void PatchMatchLevel::restoreBand() { savedColours.copyTo(imageView, band); }
