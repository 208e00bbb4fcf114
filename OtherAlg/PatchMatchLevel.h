#pragma once

#include "PatchMatchCancel.h"

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

class FillRandom;

// One level of the multi-scale Patch-Match completion that fills the hole of a picture: the
// level's picture, labels and hole, and the working rectangle around the hole to which all work
// is confined. Level 0 is the picture's own size; each level below the coarsest (3) owns the next
// coarser one, half its size.
//
// Positions handled by the solve are relative to workRect (the "views"); source positions and
// nearest-neighbour targets are in level-image coordinates. Pictures are three float channels,
// labels 32-bit ints in 0 .. labelCount - 1, maps 8-bit with 255 set.
//
// The level's maps and lists are fixed at construction; what a solve changes is the picture inside
// the working rectangle and, per position, its displacement and update count.
class PatchMatchLevel {
public:
  static constexpr int kCoarsestIndex = 3;

  // image is shared, not copied: filling level 0 fills the caller's picture. Builds the coarser
  // levels from a Gaussian reduction of the image and the nearest halves of labels and hole.
  // Level 0 compares 7 x 7 patches in three passes, the coarser levels 5 x 5 patches in one.
  // The construction, and every later solve, stops with FillCancelled when cancelled says so.
  PatchMatchLevel(cv::Mat image, cv::Mat labels, cv::Mat hole, int labelCount, int levelIndex,
                  FillCancelQuery cancelled = {});

  // Another patch radius and number of passes for this level.
  void setSchedule(int patchRadius, int passCount);

  // Solves the coarser levels, then this one: starts from the coarser fill (or a random one at the
  // coarsest level), pre-fills smooth labels, runs the passes in onion-peel order, restores the
  // band after each, smooths the filled pixels of smooth labels and ends with a two-way sweep.
  void solveLevel(FillRandom& random);
  // Starting fill of the coarsest level: every grown-hole pixel copies a random source pixel of
  // its label, then the band gets its saved colours back.
  void randomInit(FillRandom& random);
  // Starting fill from the solved coarser level: its picture enlarged into the grown hole, and its
  // displacements doubled, each taken by the four pixels it covers.
  void startFromCoarser();
  // The order of a pass: the grown hole's onion-peel order, direction -1 for even passes and +1
  // for odd ones.
  std::vector<cv::Point> passOrder(int pass) const;
  // Each interior hole pixel of a label flagged smooth becomes the mean of itself and its
  // same-label 8-neighbours, in row order, in place.
  void smoothFilledPixels(const std::vector<bool>& smoothLabels);
  // Every band pixel gets its saved colour back.
  void restoreBand();

  // Whether (x, y) of the level image lies inside it.
  bool insideLevel(cv::Point position) const {
    return position.x >= 0 && position.y >= 0 && position.x < levelSize_.width && position.y < levelSize_.height;
  }
  // Whether a working-rectangle position lies inside the working rectangle.
  bool insideWork(cv::Point position) const {
    return position.x >= 0 && position.y >= 0 && position.x < workSize_.width && position.y < workSize_.height;
  }
  // Whether the patch of patchRadius centred on a level pixel lies inside the image and outside
  // the hole.
  bool freePatchAt(cv::Point centre) const { return insideLevel(centre) && freePatches_.at<uchar>(centre) != 0; }
  // Starts loading what costing a source patch centred on a level pixel reads (a hint for the
  // processor's caches; nothing changes).
  void prefetchSourcePatch(cv::Point centre) const;

  // The state a solve changes, by working-rectangle position.
  cv::Vec3f& colour(cv::Point p) { return imageView_.at<cv::Vec3f>(p); }
  cv::Vec2i& displacement(cv::Point p) { return nnfView_.at<cv::Vec2i>(p); }
  int& updateCount(cv::Point p) { return counterView_.at<int>(p); }

  const cv::Mat& image() const { return image_; }
  const cv::Mat& labels() const { return labels_; }
  const cv::Mat& hole() const { return hole_; }
  const cv::Mat& imageView() const { return imageView_; }
  const cv::Mat& labelView() const { return labelView_; }
  const cv::Mat& grownHole() const { return grownHole_; }  // workRect's size: the hole dilated 10 times
  const cv::Mat& band() const { return band_; }            // grownHole minus the hole
  const cv::Mat& updateCounters() const { return updateCounters_; }  // int; 10000 outside the grown hole
  const cv::Mat& counterView() const { return counterView_; }
  const cv::Mat& nnf() const { return nnf_; }  // two ints (dx, dy) per pixel
  const cv::Mat& nnfView() const { return nnfView_; }
  // Per label, the pixels outside the hole, row by row.
  const std::vector<std::vector<cv::Point>>& sourceLists() const { return sourceLists_; }
  // workRect row by row, then the same backwards.
  const std::vector<cv::Point>& sweepList() const { return sweepList_; }
  // Per label, whether the last solve found its colours smooth.
  const std::vector<bool>& smoothLabels() const { return smoothFlags_; }
  int labelCount() const { return labelCount_; }
  cv::Size workSize() const { return workSize_; }
  cv::Rect workRect() const { return workRect_; }
  cv::Size levelSize() const { return levelSize_; }
  int levelIndex() const { return levelIndex_; }
  int patchRadius() const { return patchRadius_; }
  int passCount() const { return passCount_; }
  const PatchMatchLevel* coarser() const { return coarser_.get(); }
  PatchMatchLevel* coarser() { return coarser_.get(); }

private:
  void throwIfCancelled() const { ::throwIfCancelled(cancelled_); }
  // Per label, the pixels outside the hole, row by row.
  void collectSourceLists();
  // Per level pixel, 255 where freePatchAt holds for the current patch radius.
  void findFreePatches();

  cv::Mat image_;
  cv::Mat labels_;
  cv::Mat hole_;
  cv::Mat imageView_;
  cv::Mat labelView_;
  cv::Mat grownHole_;
  cv::Mat savedColours_;
  cv::Mat band_;
  cv::Mat updateCounters_;
  cv::Mat counterView_;
  cv::Mat nnf_;
  cv::Mat nnfView_;
  std::vector<std::vector<cv::Point>> sourceLists_;
  int labelCount_;
  cv::Size workSize_;
  cv::Rect workRect_;
  cv::Size levelSize_;
  std::vector<cv::Point> sweepList_;
  std::vector<bool> smoothFlags_;
  int levelIndex_;
  std::unique_ptr<PatchMatchLevel> coarser_;
  int patchRadius_;
  int passCount_;
  cv::Mat freePatches_;
  FillCancelQuery cancelled_;
};
