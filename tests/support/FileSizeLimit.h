#pragma once

#include <sys/resource.h>

#include <csignal>

// For its life, no file of the process may grow beyond the given size: a write past it fails (with
// EFBIG) as a write to a full disk does. The signal the kernel also sends for such a write
// (SIGXFSZ, which would end the process) is ignored meanwhile. The previous limit and signal
// handling come back afterwards. Because it ignores the signal itself, it cannot show whether the
// program does: that takes a process of its own started with the signal at its default
// (tests/app/SavesUnderFileSizeLimit_test.cpp).
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
  rlimit previous_{};
  void (*previousHandler_)(int) = SIG_DFL;
};
