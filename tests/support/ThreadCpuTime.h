#pragma once

#include <opencv2/core/utility.hpp>

#include <pthread.h>
#include <time.h>

// The CPU time a thread has run so far, in milliseconds: the work it did, however busy the machine
// is. The thread must not have ended.
inline double threadCpuMilliseconds(pthread_t thread = pthread_self()) {
  clockid_t clock{};
  timespec time{};
  if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &time) != 0) return -1;
  return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_nsec) / 1e6;
}

// The most work a fill may do before it sees a cancel: a fortieth of the whole fill's work. The test
// fills take about two seconds of one core in a release build, so this is about 50 ms there; a build
// that runs slower (the sanitizers') stretches the whole and its stretches alike.
inline double workBeforeACancelIsSeen(double wholeFillMilliseconds) { return wholeFillMilliseconds / 40; }

// While it exists the image library runs its parallel loops on the thread that calls it, so that a
// thread's CPU time holds all the work of what it calls.
class LibraryOnCallingThread {
public:
  LibraryOnCallingThread() : threads_(cv::getNumThreads()) { cv::setNumThreads(1); }
  ~LibraryOnCallingThread() { cv::setNumThreads(threads_); }
  LibraryOnCallingThread(const LibraryOnCallingThread&) = delete;
  LibraryOnCallingThread& operator=(const LibraryOnCallingThread&) = delete;

private:
  int threads_;
};
