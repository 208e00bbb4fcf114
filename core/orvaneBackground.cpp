// The background fill: the faces of the chosen meshes are projected on the calling thread, a
// worker thread makes their mask and fills a copy of the background behind them, and the calling
// thread takes the result.
#include "BackgroundFill.h"
#include "orvane.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <system_error>

namespace ov {

void Orvane::startBackgroundFill(std::vector<OVMesh*> meshes) {
  // One fill at a time: one still running is let finish, so that its area stays filled.
  if (backgroundJob) {
    if (backgroundWorker.joinable()) backgroundWorker.join();
    collectBackgroundFill();
  }
  reapRetiredWorkers(false);
  backgroundJob = std::make_shared<BackgroundFillJob>();
  if (!picture.empty())
    for (OVMesh* mesh : meshes)
      if (mesh) {
        const ProjectedFaces faces = mesh->projectedFaces(viewport);
        backgroundJob->faces.insert(backgroundJob->faces.end(), faces.begin(), faces.end());
      }
  backgroundJob->maskSize = picture.size();
  backgroundJob->background = backgroundPicture;
  try {
    backgroundWorker = std::thread(backgroundFillWorker, backgroundJob);
  } catch (const std::system_error&) {
    // No thread could be started: the fill ends at once, unfilled.
    backgroundJob->ended.store(true, std::memory_order_release);
  }
}

bool Orvane::backgroundFillEnded() const {
  return !backgroundJob || backgroundJob->ended.load(std::memory_order_acquire);
}

BackgroundFillOutcome Orvane::collectBackgroundFill() {
  if (!backgroundJob) return BackgroundFillOutcome::NotFilled;
  if (backgroundWorker.joinable()) backgroundWorker.join();
  const BackgroundFillOutcome outcome = backgroundJob->outcome;
  // Written into the background's own pixels, so that every matrix sharing them sees the fill.
  if (outcome == BackgroundFillOutcome::Filled && backgroundJob->filled.size() == backgroundPicture.size() &&
      backgroundJob->filled.type() == backgroundPicture.type())
    backgroundJob->filled.copyTo(backgroundPicture);
  backgroundJob.reset();
  return outcome;
}

void Orvane::cancelBackgroundFill() {
  if (!backgroundJob) return;
  backgroundJob->cancel.store(true, std::memory_order_relaxed);
  // The worker writes only into its job: it is left to notice the request on its own, and joined
  // once it has ended.
  if (backgroundWorker.joinable()) retiredWorkers.push_back({backgroundJob, std::move(backgroundWorker)});
  backgroundJob.reset();
  reapRetiredWorkers(false);
}

void Orvane::reapRetiredWorkers(bool wait) {
  const auto reaped = [wait](RetiredWorker& retired) {
    if (!wait && !retired.job->ended.load(std::memory_order_acquire)) return false;
    retired.thread.join();
    return true;
  };
  retiredWorkers.erase(std::remove_if(retiredWorkers.begin(), retiredWorkers.end(), reaped), retiredWorkers.end());
}

}  // namespace ov
