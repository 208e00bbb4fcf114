#pragma once

#include <opencv2/core.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <utility>

// The worker threads, of every WorkerTask, that have not ended yet. An abandoned worker may
// outlive everything that started it, the process's own end included: the program's end asks
// this whether it must leave without destroying what a worker may still use (the image library's
// state among it).
inline std::atomic<int>& workersRunning() {
  static std::atomic<int> running{0};
  return running;
}

// Work run on a worker thread of its own, so that the thread that starts it (the GUI thread)
// stays free for its events; the starting thread polls finished() and takes the result.
//
// Work that cannot be cancelled (cv::grabCut has no hook for it) is abandoned instead: the worker
// runs to its end on data it owns and its result is dropped, so the work must capture what it
// reads by value.
//
// The work starts from the starting thread's random state (cv::theRNG(), one per thread, which
// cv::grabCut's colour models draw from), and take() hands back the state the work ended in: the
// results and the random sequence are those of the same work run on the starting thread.
template <class Result>
class WorkerTask {
public:
  // Starts the work; throws std::system_error when no thread can be started (nothing runs then).
  void start(std::function<Result()> work) {
    std::packaged_task<Outcome()> task([work = std::move(work), rng = cv::theRNG()]() {
      cv::theRNG() = rng;
      Result result = work();
      return Outcome{std::move(result), cv::theRNG()};
    });
    std::future<Outcome> future = task.get_future();
    ++workersRunning();
    try {
      std::thread([task = std::move(task)]() mutable {
        // The work and what it captured are gone before the thread counts as ended.
        std::packaged_task<Outcome()> job = std::move(task);
        job();
        job = {};
        --workersRunning();
      }).detach();
    } catch (...) {
      --workersRunning();
      throw;
    }
    outcome = std::move(future);
  }

  // Started, and neither taken nor abandoned.
  bool running() const { return outcome.valid(); }
  // Running and done: take() returns at once.
  bool finished() const {
    return running() && outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
  // Waits for the work and returns its result, rethrowing what the work threw; the calling
  // thread's random state then continues from where the work left it (unchanged when it threw).
  Result take() {
    Outcome done = outcome.get();
    cv::theRNG() = done.rng;
    return std::move(done.result);
  }
  // Drops the result; the worker ends on its own. The random state stays as before start.
  void abandon() { outcome = std::future<Outcome>(); }

private:
  struct Outcome {
    Result result;
    cv::RNG rng;
  };
  std::future<Outcome> outcome;
};
