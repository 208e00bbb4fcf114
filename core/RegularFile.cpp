#include "RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ov {

namespace {

// The most bytes read at once, so that a stop is seen between them also on slow storage.
constexpr std::size_t kReadPiece = std::size_t(4) << 20;

RegularFile failed(RegularFile::Status status, std::string problem, mode_t mode = 0, int error = 0) {
  RegularFile file;
  file.status = status;
  file.mode = mode;
  file.problem = std::move(problem);
  file.error = error;
  return file;
}

RegularFile unreadable(const std::string& what, int error, mode_t mode = 0) {
  return failed(RegularFile::Unreadable, "it cannot be " + what + " (" + std::strerror(error) + ")", mode, error);
}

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
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

private:
  int fd_;
};

// The descriptor of path opened for reading when it is a regular file, with its status; -1, and
// why in refusal, otherwise.
int openRegularFile(const std::string& path, struct stat& info, RegularFile& refusal) {
  // Opening a FIFO for reading blocks until a writer comes, unless it is opened without blocking.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    refusal = errno == ENOENT ? failed(RegularFile::Missing, "it does not exist") : unreadable("opened", errno);
    return -1;
  }
  if (::fstat(fd.get(), &info) != 0) {
    refusal = unreadable("examined", errno);
    return -1;
  }
  if (!S_ISREG(info.st_mode)) {
    refusal = failed(RegularFile::NotRegularFile, "it is not a regular file", info.st_mode);
    return -1;
  }
  return fd.release();
}

}  // namespace

RegularFile readRegularFile(const std::string& path, std::size_t maxBytes, const std::function<bool()>& stop) {
  struct stat info {};
  RegularFile refusal;
  const Descriptor fd(openRegularFile(path, info, refusal));
  if (fd.get() < 0) return refusal;
  const auto tooLarge = [&] {
    return failed(RegularFile::TooLarge, "it is larger than " + std::to_string(maxBytes) + " bytes", info.st_mode);
  };
  if (static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) > maxBytes) return tooLarge();

  RegularFile file;
  file.mode = info.st_mode;
  file.size = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
  file.content.resize(std::min(static_cast<std::size_t>(info.st_size), maxBytes) + 1);
  std::size_t length = 0;
  for (;;) {
    if (length == file.content.size()) {
      if (length > maxBytes) return tooLarge();
      file.content.resize(std::min(2 * length, maxBytes + 1));
    }
    if (stop && stop()) return unreadable("read to its end", ECANCELED, info.st_mode);
    const ssize_t count =
        ::read(fd.get(), &file.content[length], std::min(file.content.size() - length, kReadPiece));
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      return unreadable("read", errno, info.st_mode);
    }
    length += static_cast<std::size_t>(count);
  }
  if (length > maxBytes) return tooLarge();
  file.content.resize(length);
  file.status = RegularFile::Read;
  return file;
}

RegularFile readRegularFilePrefix(const std::string& path, std::size_t maxBytes) {
  struct stat info {};
  RegularFile refusal;
  const Descriptor fd(openRegularFile(path, info, refusal));
  if (fd.get() < 0) return refusal;
  RegularFile file;
  file.mode = info.st_mode;
  file.size = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
  // Read to the bound or the end, whatever the size said: the system's files report 0 and hold more.
  file.content.resize(maxBytes);
  std::size_t length = 0;
  while (length < file.content.size()) {
    const ssize_t count = ::read(fd.get(), &file.content[length], std::min(file.content.size() - length, kReadPiece));
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      return unreadable("read", errno, info.st_mode);
    }
    length += static_cast<std::size_t>(count);
  }
  file.content.resize(length);
  file.status = RegularFile::Read;
  return file;
}

}  // namespace ov
