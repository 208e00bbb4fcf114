#pragma once

#include <opencv2/core.hpp>

#include <atomic>
#include <memory>
#include <vector>

// Thrown out of a level's solve when its cancel flag is raised.
struct FillCancelled {};

// One level of the multi-scale Patch-Match completion that fills the hole of a picture: the
// level's picture, labels and hole, and the working rectangle around the hole to which all work
// is confined. Level 0 is the picture's own size; each level below the coarsest (3) owns the next
// coarser one, half its size.
//
// Positions handled by the solve are relative to workRect (the "views"); source positions and
// nearest-neighbour targets are in level-image coordinates. Pictures are three float channels,
// labels 32-bit ints in 0 .. labelCount - 1, maps 8-bit with 255 set.
class PatchMatchLevel {
public:
  // image is shared, not copied: filling level 0 fills the caller's picture. Builds the coarser
  // levels from a Gaussian reduction of the image and the nearest halves of labels and hole.
  // A raised cancel flag stops a later solve with FillCancelled.
  PatchMatchLevel(cv::Mat image, cv::Mat labels, cv::Mat hole, int labelCount, int levelIndex,
                  const std::atomic<bool>* cancel = nullptr);

  // Solves the coarser levels, then this one: starts from the coarser fill (or a random one at the
  // coarsest level), pre-fills smooth labels, runs the passes in onion-peel order, restores the
  // band after each, smooths the filled pixels of smooth labels and ends with a two-way sweep.
  void solveLevel();
  // Starting fill of the coarsest level: every grown-hole pixel copies a random source pixel of
  // its label, then the band gets its saved colours back.
  void randomInit();
  // Each interior hole pixel of a smooth label becomes the mean of itself and its same-label
  // 8-neighbours, in row order, in place.
  void smoothFilledPixels();
  // Every band pixel gets its saved colour back.
  void restoreBand();

  // Whether (x, y) of the level image lies inside it.
  bool insideLevel(cv::Point position) const {
    return position.x >= 0 && position.y >= 0 && position.x < levelSize.width && position.y < levelSize.height;
  }
  // Whether a working-rectangle position lies inside the working rectangle.
  bool insideWork(cv::Point position) const {
    return position.x >= 0 && position.y >= 0 && position.x < workSize.width && position.y < workSize.height;
  }
  // Starts loading what costing a source patch centred on a level pixel reads (a hint for the
  // processor's caches; nothing changes).
  void prefetchSourcePatch(cv::Point centre) const;
  // Whether the patch of patchRadius centred on a level pixel lies inside the image and outside
  // the hole.
  bool freePatchAt(cv::Point centre) const {
    if (freePatchRadius != patchRadius) findFreePatches();
    return insideLevel(centre) && freePatches.at<uchar>(centre) != 0;
  }

  cv::Mat image;
  cv::Mat labels;
  cv::Mat hole;
  cv::Mat imageView;
  cv::Mat labelView;
  cv::Mat grownHole;  // workRect's size: the hole dilated 10 times
  cv::Mat savedColours;
  cv::Mat band;            // grownHole minus the hole
  cv::Mat updateCounters;  // int; 10000 outside the grown hole
  cv::Mat counterView;
  cv::Mat nnf;  // two ints (dx, dy) per pixel
  cv::Mat nnfView;
  std::vector<std::vector<cv::Point>> sourceLists;  // per label, the pixels outside the hole
  int labelCount;
  cv::Size workSize;
  cv::Rect workRect;
  cv::Size levelSize;
  std::vector<cv::Point> passOrder;
  std::vector<cv::Point> sweepList;  // workRect row by row, then the same backwards
  std::vector<bool> smoothFlags;
  int coarsestIndex = 3;
  int levelIndex;
  std::unique_ptr<PatchMatchLevel> coarser;
  int patchRadius = 2;
  int passCount = 1;

private:
  void throwIfCancelled() const;
  void findFreePatches() const;

  const std::atomic<bool>* cancel;
  // Per level pixel, 255 where freePatchAt holds for freePatchRadius; found again when the patch
  // radius changes.
  mutable cv::Mat freePatches;
  mutable int freePatchRadius = -1;
};
