#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

// Whether read, run on a thread of its own while path names a FIFO without a writer, ends within
// two seconds. A read that waits on the FIFO instead is then released (a writer opens and closes
// it, which gives the reader an end of file), so the test ends either way and can report it.
inline bool endsWithoutWaitingOnFifo(const std::string& path, const std::function<void()>& read) {
  ::unlink(path.c_str());
  if (::mkfifo(path.c_str(), 0600) != 0) return false;
  std::future<void> done = std::async(std::launch::async, read);
  const bool ended = done.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  done.get();
  ::unlink(path.c_str());
  return ended;
}
