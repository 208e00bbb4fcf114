#pragma once

#include "ProjectedFaces.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <memory>

namespace ov {

// How a background fill ended.
enum class BackgroundFillOutcome {
  Filled,     // the area behind the objects holds texture from the rest of the background
  NotFilled,  // refused (nothing to fill, nothing to fill from, unusable input) or failed (out of memory)
  Cancelled   // given up on request
};

// One run of the background fill, shared by the thread that starts it and the worker. The worker
// reads mask (or faces) and background, writes filled and outcome, and then raises ended (release
// order); the starter reads filled and outcome only once it has seen ended (acquire order). cancel
// may be raised at any time; the worker then ends soon, with the outcome Cancelled.
struct BackgroundFillJob {
  cv::Mat mask;
  // When mask is empty: the area to fill is the union of these faces, whose mask the worker makes
  // at maskSize.
  ProjectedFaces faces;
  cv::Size maskSize;
  cv::Mat background;  // read only: its pixels may be shared with a picture that others show
  cv::Mat filled;      // the background with the area filled, when the outcome is Filled
  BackgroundFillOutcome outcome = BackgroundFillOutcome::NotFilled;
  std::atomic<bool> cancel{false};
  std::atomic<bool> ended{false};
};

// The 8-bit BGR background with the area that mask marks (8-bit, above 10) filled with texture
// from the rest of it (removeForeground), into filled, a new matrix of the background's size and
// type; background itself is not written. A mask of another size than the background is scaled
// to it (nearest pixel). Pixels farther than 10 pixels from the mask keep their bytes.
// Returns false, with filled left empty, when there is nothing to fill (an empty mask or
// background, a background that is not 8-bit BGR, a mask that leaves nothing to fill from) or
// when cancel was raised during the fill.
bool fillBackground(const cv::Mat& background, cv::Mat mask, cv::Mat& filled,
                    const std::atomic<bool>* cancel = nullptr);

// The body of the background-fill thread: fillBackground of the job's pictures (the mask made
// from the faces first when it is empty), its outcome, then ended. No exception leaves it: a
// failure (std::bad_alloc among them) ends as NotFilled.
void backgroundFillWorker(const std::shared_ptr<BackgroundFillJob>& job);

}  // namespace ov
