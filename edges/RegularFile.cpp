#include "RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

// Closes the descriptor on every way out.
class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

RegularFileRead failed(RegularFileRead::Outcome outcome, int error = 0) {
  RegularFileRead result;
  result.outcome = outcome;
  result.error = error;
  return result;
}

}  // namespace

RegularFileRead readRegularFile(const std::string& path, std::size_t maxBytes) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer for ever. It changes
  // nothing for a regular file.
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return failed(errno == ENOENT ? RegularFileRead::Missing : RegularFileRead::Unreadable, errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return failed(RegularFileRead::Unreadable, errno);
  if (!S_ISREG(info.st_mode)) return failed(RegularFileRead::NotRegular);
  RegularFileRead result;
  result.mode = info.st_mode;
  if (static_cast<unsigned long long>(info.st_size) > maxBytes) {
    result.outcome = RegularFileRead::TooLarge;
    return result;
  }
  // One byte more than allowed tells a file that grew since fstat.
  std::string content(maxBytes + 1, '\0');
  std::size_t size = 0;
  while (size < content.size()) {
    const ssize_t count = ::read(file.get(), &content[size], content.size() - size);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      return failed(RegularFileRead::Unreadable, errno);
    }
    size += static_cast<std::size_t>(count);
  }
  if (size > maxBytes) {
    result.outcome = RegularFileRead::TooLarge;
    return result;
  }
  content.resize(size);
  result.content = std::move(content);
  result.outcome = RegularFileRead::Read;
  return result;
}
