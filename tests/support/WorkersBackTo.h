#pragma once

#include "WorkerTask.h"

#include <chrono>
#include <thread>

// Waits up to five seconds for the count of running workers to come back to count; whether it did.
inline bool workersBackTo(int count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (workersRunning() != count && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return workersRunning() == count;
}
