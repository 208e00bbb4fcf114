/*
 * Tests that WorkerTask runs a callable on another thread and hands back its result, and that an
 * abandoned worker stays counted by workersRunning until it and everything its callable captured
 * are destroyed.
 */
#include "WorkerTask.h"

#include "WorkersBackTo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {

// What a work captured: its end is slow and seen from outside.
struct Captured {
  explicit Captured(std::atomic<bool>& gone) : gone(gone) {}
  ~Captured() {
    // The delay makes a count that drops before destruction ends visible: workersBackTo would
    // return before gone is set.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gone = true;
  }
  std::atomic<bool>& gone;
};

TEST(WorkerTask, ResultIsTakenFromTheWorker) {
  WorkerTask<std::thread::id> task;
  task.start([] { return std::this_thread::get_id(); });
  EXPECT_TRUE(task.running());
  EXPECT_NE(task.take(), std::this_thread::get_id());
}

TEST(WorkerTask, AnAbandonedWorkerCountsAsRunningUntilItAndWhatItCapturedAreGone) {
  // The worker of a result already taken may still be ending.
  ASSERT_TRUE(workersBackTo(0));
  const int before = 0;
  std::promise<void> go;
  std::shared_future<void> gate = go.get_future().share();
  std::atomic<bool> gone{false};
  {
    WorkerTask<int> task;
    auto captured = std::make_shared<Captured>(gone);
    task.start([gate, captured] {
      // Blocks the worker until go is set, so it outlives abandon and the task's scope.
      gate.wait();
      return 7;
    });
    // Leaves the lambda's copy as the only owner of Captured.
    captured.reset();
    EXPECT_EQ(workersRunning(), before + 1);
    task.abandon();
    EXPECT_FALSE(task.running());
  }
  EXPECT_EQ(workersRunning(), before + 1) << "given up, the work still runs";
  go.set_value();
  ASSERT_TRUE(workersBackTo(before));
  EXPECT_TRUE(gone) << "the worker counted as ended while what its work captured was still alive";
}

}  // namespace
