/*
 * Runs removeForeground on 8-bit pictures by converting them to floats in [0, 1] and back, and
 * wraps that in a thread body that reports through a shared job.
 */
#include "BackgroundFill.h"

#include "removeForeground.h"

#include <opencv2/imgproc.hpp>

namespace ov {

bool fillBackground(const cv::Mat& background, cv::Mat mask, cv::Mat& filled, const std::atomic<bool>* cancel) {
  filled.release();
  if (background.empty() || background.type() != CV_8UC3 || mask.empty() || mask.type() != CV_8UC1) return false;
  // Nearest-pixel scaling copies existing mask values and blends none.
  if (mask.size() != background.size()) cv::resize(mask, mask, background.size(), 0, 0, cv::INTER_NEAREST);

  cv::Mat image;
  background.convertTo(image, CV_32FC3, 1.0 / 255.0);
  const cv::Mat labels = cv::Mat::zeros(image.size(), CV_32SC1);
  // A null cancel never cancels.
  const FillCancelQuery cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
  if (!removeForeground(image, labels, mask, cancelled)) return false;
  // Scaling back by 255 rounds and saturates, so 0.5 becomes 128.
  image.convertTo(filled, CV_8UC3, 255.0);
  return true;
}

void backgroundFillWorker(const std::shared_ptr<BackgroundFillJob>& job) {
  try {
    if (job->mask.empty() && !job->faces.empty()) job->mask = faceMask(job->faces, job->maskSize);
    const bool filled = fillBackground(job->background, job->mask, job->filled, &job->cancel);
    // A false result reads as Cancelled whenever cancel is raised, even if the fill was refused
    // for another reason.
    job->outcome = filled                                              ? BackgroundFillOutcome::Filled
                   : job->cancel.load(std::memory_order_relaxed) ? BackgroundFillOutcome::Cancelled
                                                                      : BackgroundFillOutcome::NotFilled;
  } catch (...) {
    // Nothing may leave the thread; the starter learns of the failure from the outcome.
    job->filled.release();
    job->outcome = BackgroundFillOutcome::NotFilled;
  }
  // The pictures are not needed any more; the starter may keep the job for a while.
  job->mask.release();
  job->faces = {};
  job->background.release();
  // Stored last with release order, so a starter that sees ended with acquire order also sees
  // filled and outcome.
  job->ended.store(true, std::memory_order_release);
}

}  // namespace ov
