#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>

// What may stand at a path where a reader expects a regular file.
enum class SpecialKind {
  FifoWithWriter,     // a FIFO that a writer holds open and keeps full of spaces: a reader never sees its end
  FifoWithoutWriter,  // a FIFO nobody writes to: a blocking open waits for ever
  LinkToDevZero,      // a symbolic link to /dev/zero: endless bytes
  Folder,
};

struct SpecialCase {
  const char* what;
  SpecialKind kind;
};

inline const SpecialCase kSpecialCases[] = {
    {"a FIFO with a writer", SpecialKind::FifoWithWriter},
    {"a FIFO without a writer", SpecialKind::FifoWithoutWriter},
    {"a link to /dev/zero", SpecialKind::LinkToDevZero},
    {"a folder", SpecialKind::Folder},
};

// A special file made at a path (whatever was there is removed first) for as long as the object
// lives. release() frees a reader that waits on a FIFO: the writer stops and closes it, or a
// writer comes and goes, so the reader sees an end of file.
class SpecialFile {
public:
  SpecialFile(const std::string& path, SpecialKind kind) : path_(path), kind_(kind) {
    std::filesystem::remove_all(path_);
    switch (kind_) {
      case SpecialKind::FifoWithWriter:
        made_ = ::mkfifo(path_.c_str(), 0600) == 0;
        // Opened for reading and writing, a FIFO neither waits for a reader nor raises SIGPIPE.
        writerFd_ = made_ ? ::open(path_.c_str(), O_RDWR | O_NONBLOCK) : -1;
        made_ = writerFd_ >= 0;
        if (made_) writer_ = std::thread([this] { write(); });
        break;
      case SpecialKind::FifoWithoutWriter:
        made_ = ::mkfifo(path_.c_str(), 0600) == 0;
        break;
      case SpecialKind::LinkToDevZero:
        made_ = ::symlink("/dev/zero", path_.c_str()) == 0;
        break;
      case SpecialKind::Folder:
        made_ = ::mkdir(path_.c_str(), 0700) == 0;
        break;
    }
  }
  ~SpecialFile() {
    release();
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  SpecialFile(const SpecialFile&) = delete;
  SpecialFile& operator=(const SpecialFile&) = delete;

  bool made() const { return made_; }

  void release() {
    if (kind_ == SpecialKind::FifoWithWriter) {
      stop_ = true;
      if (writer_.joinable()) writer_.join();
      if (writerFd_ >= 0) ::close(writerFd_);
      writerFd_ = -1;
    } else if (kind_ == SpecialKind::FifoWithoutWriter) {
      const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
  }

private:
  void write() {
    // White space, which text readers pass over looking for what comes next.
    char bytes[4096];
    std::fill(std::begin(bytes), std::end(bytes), ' ');
    while (!stop_) {
      if (::write(writerFd_, bytes, sizeof bytes) < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::string path_;
  SpecialKind kind_;
  bool made_ = false;
  int writerFd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread writer_;
};

// Runs read on this thread and returns the seconds it took. Should it take more than a second, the
// special file is released every 50 ms until read returns, so that a reader that waits on a FIFO
// still ends and the test can report it.
inline double secondsToRead(SpecialFile& file, const std::function<void()>& read) {
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    const auto start = std::chrono::steady_clock::now();
    while (!done && std::chrono::steady_clock::now() - start < std::chrono::seconds(1))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    while (!done) {
      file.release();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  const auto start = std::chrono::steady_clock::now();
  read();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  done = true;
  watchdog.join();
  return seconds;
}
