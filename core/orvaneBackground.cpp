// The background fill: the masks of the chosen meshes are rendered on the calling thread, and the
// worker thread the core owns fills the background behind them.
#include "BackgroundFill.h"
#include "orvane.h"

#include <opencv2/core.hpp>

#include <system_error>

namespace ov {

void Orvane::startBackgroundFill(std::vector<OVMesh*> meshes) {
  // One fill at a time: a fill still running is let finish, so that its area stays filled.
  finishBackgroundFill(false);
  if (picture.empty() || backgroundPicture.empty()) {
    backgroundReady.store(true, std::memory_order_release);
    return;
  }
  cv::Mat mask = cv::Mat::zeros(picture.size(), CV_8UC1);
  for (OVMesh* mesh : meshes)
    if (mesh) cv::add(mask, mesh->renderMask(picture.cols, picture.rows, viewport), mask);

  backgroundReady.store(false, std::memory_order_release);
  try {
    // The worker holds its own references to the mask and to the background's pixels.
    backgroundWorker =
        std::thread(backgroundFillWorker, mask, backgroundPicture, &backgroundReady, &backgroundFillCancelled);
  } catch (const std::system_error&) {
    // No thread could be started: there is no fill to wait for.
    backgroundReady.store(true, std::memory_order_release);
  }
}

void Orvane::finishBackgroundFill(bool cancel) {
  if (!backgroundWorker.joinable()) return;
  if (cancel) backgroundFillCancelled.store(true, std::memory_order_relaxed);
  backgroundWorker.join();
  backgroundFillCancelled.store(false, std::memory_order_relaxed);
}

}  // namespace ov
