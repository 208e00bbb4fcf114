#include "PatchMatchLevel.h"

#include "EightNeighbours.h"
#include "FillOrder.h"
#include "FillRandom.h"
#include "HoleMaps.h"
#include "PatchMatchUpdate.h"
#include "Prefetch.h"
#include "fitSmoothLabels.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <utility>

namespace {

constexpr int kWorkMargin = 52;
constexpr int kHoleGrowth = 10;
constexpr int kOutsideCounter = 10000;
// Positions updated between two looks at the cancel query.
constexpr size_t kCancelStride = 1024;
// Rows of a whole level scanned between two looks at it.
constexpr int kCancelRowStride = 64;

const cv::Mat& squareElement() {
  static const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
  return square;
}

}  // namespace

PatchMatchLevel::PatchMatchLevel(cv::Mat image, cv::Mat labels, cv::Mat hole, int labelCount, int levelIndex,
                                 FillCancelQuery cancelled)
    : image_(image), labels_(labels), hole_(hole), labelCount_(labelCount), levelIndex_(levelIndex),
      patchRadius_(levelIndex == 0 ? 3 : 2), passCount_(levelIndex == 0 ? 3 : 1), cancelled_(std::move(cancelled)) {
  CV_Assert(image_.type() == CV_32FC3 && labels_.type() == CV_32SC1 && hole_.type() == CV_8UC1);
  CV_Assert(image_.size() == labels_.size() && image_.size() == hole_.size() && labelCount_ > 0);
  double lowest = 0, highest = 0;
  cv::minMaxLoc(labels_, &lowest, &highest);
  CV_Assert(lowest >= 0 && highest < labelCount_);
  throwIfCancelled();
  levelSize_ = image_.size();
  workRect_ = holeRectangle(hole_, kWorkMargin);
  workSize_ = workRect_.size();
  sourceLists_.resize(labelCount_);
  smoothFlags_.assign(labelCount_, false);
  // Without a hole there is nothing to fill here, nor at any coarser level.
  if (workRect_.empty()) return;
  throwIfCancelled();

  imageView_ = image_(workRect_);
  labelView_ = labels_(workRect_);
  savedColours_ = imageView_.clone();
  cv::dilate(hole_(workRect_), grownHole_, squareElement(), cv::Point(-1, -1), kHoleGrowth);
  cv::bitwise_xor(grownHole_, hole_(workRect_), band_);
  throwIfCancelled();

  updateCounters_ = cv::Mat(levelSize_, CV_32SC1, cv::Scalar(kOutsideCounter));
  counterView_ = updateCounters_(workRect_);
  counterView_.setTo(0, grownHole_);
  nnf_ = cv::Mat(levelSize_, CV_32SC2, cv::Scalar(0, 0));
  nnfView_ = nnf_(workRect_);
  throwIfCancelled();

  collectSourceLists();
  throwIfCancelled();

  sweepList_.reserve(2 * static_cast<size_t>(workRect_.area()));
  for (int y = 0; y < workSize_.height; ++y)
    for (int x = 0; x < workSize_.width; ++x) sweepList_.emplace_back(x, y);
  sweepList_.insert(sweepList_.end(), sweepList_.rbegin(), sweepList_.rend());

  findFreePatches();
  throwIfCancelled();

  if (levelIndex_ < kCoarsestIndex) {
    cv::Mat reduced;
    cv::pyrDown(image_, reduced, cv::Size((levelSize_.width + 1) / 2, (levelSize_.height + 1) / 2));
    throwIfCancelled();
    coarser_ = std::make_unique<PatchMatchLevel>(reduced, halveNearest(labels_), halveNearest(hole_), labelCount_,
                                                 levelIndex_ + 1, cancelled_);
  }
}

void PatchMatchLevel::collectSourceLists() {
  // Counted first: the lists of a large picture hold millions of positions.
  std::vector<size_t> sourceCounts(labelCount_, 0);
  for (int y = 0; y < levelSize_.height; ++y) {
    if (y % kCancelRowStride == 0) throwIfCancelled();
    const uchar* unknown = hole_.ptr<uchar>(y);
    const int* label = labels_.ptr<int>(y);
    for (int x = 0; x < levelSize_.width; ++x)
      if (!unknown[x]) ++sourceCounts[label[x]];
  }
  for (int l = 0; l < labelCount_; ++l) sourceLists_[l].reserve(sourceCounts[l]);
  for (int y = 0; y < levelSize_.height; ++y) {
    if (y % kCancelRowStride == 0) throwIfCancelled();
    const uchar* unknown = hole_.ptr<uchar>(y);
    const int* label = labels_.ptr<int>(y);
    for (int x = 0; x < levelSize_.width; ++x)
      if (!unknown[x]) sourceLists_[label[x]].emplace_back(x, y);
  }
}

void PatchMatchLevel::setSchedule(int patchRadius, int passCount) {
  CV_Assert(patchRadius >= 0 && passCount >= 0);
  const bool newRadius = patchRadius != patchRadius_;
  patchRadius_ = patchRadius;
  passCount_ = passCount;
  if (newRadius && !workRect_.empty()) findFreePatches();
}

void PatchMatchLevel::findFreePatches() {
  // A patch is free when the erosion of the known pixels by the patch's square keeps its centre;
  // outside the image counts as unknown.
  const int side = 2 * patchRadius_ + 1;
  cv::erode(hole_ == 0, freePatches_, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(side, side)),
            cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
}

void PatchMatchLevel::prefetchSourcePatch(cv::Point centre) const {
  if (!insideLevel(centre)) return;
  prefetch(freePatches_.ptr<uchar>(centre.y) + centre.x);
  const int top = std::max(centre.y - patchRadius_, 0);
  const int bottom = std::min(centre.y + patchRadius_, levelSize_.height - 1);
  const int left = std::max(centre.x - patchRadius_, 0);
  const int right = std::min(centre.x + patchRadius_, levelSize_.width - 1);
  for (int y = top; y <= bottom; ++y) {
    const cv::Vec3f* row = image_.ptr<cv::Vec3f>(y);
    prefetch(row + left);
    prefetch(row + right);
  }
}

void PatchMatchLevel::solveLevel(FillRandom& random) {
  if (workRect_.empty()) return;
  throwIfCancelled();
  // A coarser level without a hole (one that vanished when halved) has no field to hand down.
  if (levelIndex_ == kCoarsestIndex || coarser_->workRect_.empty()) {
    randomInit(random);
  } else {
    coarser_->solveLevel(random);
    throwIfCancelled();
    startFromCoarser();
  }
  throwIfCancelled();
  smoothFlags_ = fitSmoothLabels(imageView_, labelView_, hole_(workRect_), labelCount_,
                                 levelIndex_ == kCoarsestIndex ? 0.01 : 0.5, random, cancelled_);
  throwIfCancelled();

  // The grown hole does not change: the passes of one direction share their order.
  std::vector<cv::Point> orders[2];
  for (int pass = 0; pass < passCount_; ++pass) {
    std::vector<cv::Point>& order = orders[pass % 2];
    if (pass < 2) order = passOrder(pass);
    throwIfCancelled();
    for (size_t i = 0; i < order.size(); ++i) {
      if (i % kCancelStride == 0) throwIfCancelled();
      updatePixel(*this, order[i], pass, random);
    }
    restoreBand();
  }
  throwIfCancelled();
  smoothFilledPixels(smoothFlags_);
  // Outside the grown hole an update only changes the pixel's displacement, which nothing reads
  // afterwards (its counter of 10000 keeps it out of every propagation, and the finer level's
  // grown hole doubles displacements from inside this one): those positions are passed over.
  for (size_t i = 0; i < sweepList_.size(); ++i) {
    if (i % kCancelStride == 0) throwIfCancelled();
    if (grownHole_.at<uchar>(sweepList_[i])) updatePixel(*this, sweepList_[i], 1, random);
  }
}

void PatchMatchLevel::startFromCoarser() {
  cv::Mat enlarged;
  cv::pyrUp(coarser_->image_, enlarged, levelSize_);
  enlarged(workRect_).copyTo(imageView_, grownHole_);
  // Only the work rectangle's field is ever read.
  for (int y = workRect_.y; y < workRect_.br().y; ++y) {
    cv::Vec2i* field = nnf_.ptr<cv::Vec2i>(y);
    const cv::Vec2i* coarse = coarser_->nnf_.ptr<cv::Vec2i>(y / 2);
    for (int x = workRect_.x; x < workRect_.br().x; ++x) field[x] = 2 * coarse[x / 2];
  }
}

std::vector<cv::Point> PatchMatchLevel::passOrder(int pass) const {
  return onionPeelOrder(grownHole_, pass % 2 == 0 ? -1 : +1);
}

void PatchMatchLevel::randomInit(FillRandom& random) {
  nnf_.setTo(cv::Scalar(0, 0));
  for (int y = 0; y < workSize_.height; ++y) {
    for (int x = 0; x < workSize_.width; ++x) {
      if (!grownHole_.at<uchar>(y, x)) continue;
      const std::vector<cv::Point>& sources = sourceLists_[labelView_.at<int>(y, x)];
      // A label without any source pixel has nothing to copy: the pixel keeps its colour.
      if (sources.empty()) continue;
      const cv::Point at = cv::Point(x, y) + workRect_.tl();
      const cv::Point source = sources[static_cast<size_t>(random.libraryDraw()) % sources.size()];
      const cv::Point d = source - at;
      nnf_.at<cv::Vec2i>(at) = cv::Vec2i(d.x, d.y);
      imageView_.at<cv::Vec3f>(y, x) = image_.at<cv::Vec3f>(source);
    }
  }
  restoreBand();
}

void PatchMatchLevel::smoothFilledPixels(const std::vector<bool>& smoothLabels) {
  for (int y = 1; y + 1 < workSize_.height; ++y) {
    for (int x = 1; x + 1 < workSize_.width; ++x) {
      const int label = labelView_.at<int>(y, x);
      if (!hole_.at<uchar>(y + workRect_.y, x + workRect_.x) || !smoothLabels[label]) continue;
      cv::Vec3f sum = imageView_.at<cv::Vec3f>(y, x);
      int count = 1;
      for (const cv::Point& offset : kEightNeighbours) {
        if (labelView_.at<int>(y + offset.y, x + offset.x) != label) continue;
        sum += imageView_.at<cv::Vec3f>(y + offset.y, x + offset.x);
        ++count;
      }
      imageView_.at<cv::Vec3f>(y, x) = sum / static_cast<float>(count);
    }
  }
}

void PatchMatchLevel::restoreBand() { savedColours_.copyTo(imageView_, band_); }
