#pragma once

#include "FileSystemCalls.h"

#include <cerrno>
#include <string>
#include <vector>

// For its life, one of the file-system calls through which files are replaced (ov::fileSystemCalls)
// fails with the given error number from its (succeeding + 1)-th use on; the uses before it, and the
// other calls, go to the system. The names renamed meanwhile, to and from, are kept in order. With
// the call None nothing fails and the names are only kept.
class FailingFileSystemCall {
public:
  enum Call { None, Write, Fsync, Rename };

  FailingFileSystemCall(Call call, int error, int succeeding = 0) : saved_(ov::fileSystemCalls()) {
    state() = {call, error, succeeding, saved_, {}};
    ov::FileSystemCalls& calls = ov::fileSystemCalls();
    calls.write = [](int fd, const void* data, std::size_t size) -> ssize_t {
      return fails(Write) ? -1 : state().system.write(fd, data, size);
    };
    calls.fsync = [](int fd) { return fails(Fsync) ? -1 : state().system.fsync(fd); };
    calls.rename = [](const char* from, const char* to) {
      state().renamed.push_back({from, to});
      return fails(Rename) ? -1 : state().system.rename(from, to);
    };
  }
  ~FailingFileSystemCall() { ov::fileSystemCalls() = saved_; }
  FailingFileSystemCall(const FailingFileSystemCall&) = delete;
  FailingFileSystemCall& operator=(const FailingFileSystemCall&) = delete;

  struct Renamed {
    std::string from, to;
  };
  // The renames tried so far, the failed one included.
  static const std::vector<Renamed>& renamed() { return state().renamed; }

private:
  struct State {
    Call call;
    int error;
    int succeeding;
    ov::FileSystemCalls system;
    std::vector<Renamed> renamed;
  };
  static State& state() {
    static State current{};
    return current;
  }
  // Whether this use of the call is to fail; errno is then set.
  static bool fails(Call call) {
    State& s = state();
    if (call != s.call) return false;
    if (s.succeeding > 0) {
      --s.succeeding;
      return false;
    }
    errno = s.error;
    return true;
  }

  ov::FileSystemCalls saved_;
};
