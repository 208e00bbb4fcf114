#include "BackgroundFill.h"

#include "removeForeground.h"

#include <opencv2/imgproc.hpp>

namespace ov {

bool fillBackground(cv::Mat background, cv::Mat mask, const std::atomic<bool>* cancel) {
  if (background.empty() || background.type() != CV_8UC3 || mask.empty() || mask.type() != CV_8UC1) return false;
  if (mask.size() != background.size()) cv::resize(mask, mask, background.size(), 0, 0, cv::INTER_NEAREST);

  cv::Mat image;
  background.convertTo(image, CV_32FC3, 1.0 / 255.0);
  const cv::Mat labels = cv::Mat::zeros(image.size(), CV_32SC1);
  if (!removeForeground(image, labels, mask, cancel)) return false;
  cv::Mat filled;
  image.convertTo(filled, CV_8UC3, 255.0);
  // Same size and type: the bytes go into background's own buffer.
  filled.copyTo(background);
  return true;
}

void backgroundFillWorker(cv::Mat mask, cv::Mat background, std::atomic<bool>* ready,
                          const std::atomic<bool>* cancel) {
  try {
    fillBackground(background, mask, cancel);
  } catch (...) {
    // Nothing may leave the thread; the background keeps what it had, since fillBackground writes
    // it only in its last step.
  }
  ready->store(true, std::memory_order_release);
}

}  // namespace ov
