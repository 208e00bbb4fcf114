#pragma once

#include <opencv2/core.hpp>

#include <atomic>

namespace ov {

// Fills the area of an 8-bit BGR background that mask marks (8-bit, above 10) with texture from
// the rest of the background (removeForeground), in place: background's pixels are overwritten,
// so every matrix sharing them sees the fill. A mask of another size than the background is
// scaled to it (nearest pixel). Pixels farther than 10 pixels from the mask keep their bytes.
// Returns false, with the background unchanged, when there is nothing to fill (an empty mask or
// background, a background that is not 8-bit BGR) or when cancel was raised during the fill.
bool fillBackground(cv::Mat background, cv::Mat mask, const std::atomic<bool>* cancel = nullptr);

// The body of the background-fill thread: fillBackground, then ready is set (with release order)
// whatever happened; an exception leaves the background unchanged and is not passed on.
void backgroundFillWorker(cv::Mat mask, cv::Mat background, std::atomic<bool>* ready,
                          const std::atomic<bool>* cancel);

}  // namespace ov
