#pragma once

#include "gcapp.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Keeps every GrabCut iteration from running, by holding grabCutLock on a thread of its own, until
// release() or for at most five seconds: a test sees an iteration while it runs, and code that
// wrongly waits for the iteration on the calling thread is held up only that long (timedOut()
// then tells).
class HeldGrabCut {
public:
  HeldGrabCut()
      : holder([this] {
          std::lock_guard<std::mutex> lock(grabCutLock());
          std::unique_lock<std::mutex> wait(mutex);
          held = true;
          changed.notify_all();
          if (!changed.wait_for(wait, std::chrono::seconds(5), [this] { return releaseAsked; })) timedOut_ = true;
        }) {
    std::unique_lock<std::mutex> wait(mutex);
    changed.wait(wait, [this] { return held; });
  }
  ~HeldGrabCut() {
    release();
    holder.join();
  }
  HeldGrabCut(const HeldGrabCut&) = delete;
  HeldGrabCut& operator=(const HeldGrabCut&) = delete;

  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    releaseAsked = true;
    changed.notify_all();
  }
  // Whether the five seconds ran out before release().
  bool timedOut() const { return timedOut_; }

private:
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  bool releaseAsked = false;
  std::atomic<bool> timedOut_{false};
  std::thread holder;
};
