#include "FileReplacement.h"

#include "FileSystemCalls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <utility>

namespace ov {

namespace {

namespace fs = std::filesystem;

// As many links as the kernel follows in one path before it gives up with ELOOP.
constexpr int kMostLinksFollowed = 40;

// Follows the links at the end of path until it names a file that is not a link, or none at all;
// 0, or the system's reason why that file cannot be known (links in a loop, a name too long).
int followLinks(std::string& path) {
  for (int followed = 0; followed <= kMostLinksFollowed; ++followed) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(status.st_mode)) return 0;
    std::error_code failed;
    const fs::path to = fs::read_symlink(path, failed);
    if (failed) return failed.value();
    // A relative link is read from the link's folder; an absolute one replaces the path.
    path = (fs::path(path).parent_path() / to).string();
  }
  return ELOOP;
}

// A name beside target for a new file: target's own name with the process id and a number added,
// so that two saves (of this or another process) never share one. The name is cut, at the start of a
// character, to leave room for the addition within the longest name a folder takes.
std::string nameBeside(const std::string& target, unsigned number) {
  const std::string added = "." + std::to_string(getpid()) + "-" + std::to_string(number) + ".tmp";
  const size_t slash = target.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t nameLength = target.size() - nameStart;
  size_t kept = std::min(nameLength, NAME_MAX - added.size());
  while (kept > 0 && kept < nameLength && (static_cast<unsigned char>(target[nameStart + kept]) & 0xC0) == 0x80)
    --kept;
  return target.substr(0, nameStart + kept) + added;
}

// A new file beside target, opened for writing, with its name in name; -1 when none can be made.
// name is set only to a file made here: a name another file already had is never removed.
int createBeside(const std::string& target, std::string& name) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = nameBeside(target, counter++);
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) name.swap(candidate);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// 0, or the reason the bytes could not all be written.
int writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = fileSystemCalls().write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    // A plain file takes at least one byte or says why not; nothing written counts as the disk's fault.
    if (written == 0) return EIO;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return 0;
}

// Gives the new file the permissions of the file it replaces (when there is one) and the bytes,
// flushed to the disk, and closes it; 0, or the reason of the first failure. A full disk may show only
// when the data reach it.
int fillAndClose(int fd, const struct stat* replaced, const char* data, size_t size) {
  int failure = 0;
  if (replaced && fchmod(fd, replaced->st_mode & 07777) != 0) failure = errno;
  if (!failure) failure = writeAll(fd, data, size);
  if (!failure && fileSystemCalls().fsync(fd) != 0) failure = errno;
  if (close(fd) != 0 && !failure) failure = errno;
  return failure;
}

}  // namespace

FileReplacement::FileReplacement(std::string path) : path_(std::move(path)) {}

FileReplacement::~FileReplacement() {
  if (!temporary_.empty()) unlink(temporary_.c_str());
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, std::string())),
      failure_(other.failure_),
      error_(std::move(other.error_)) {}

bool FileReplacement::write(const char* data, std::size_t size) {
  target_ = path_;
  if (const int reason = followLinks(target_)) return fail(NotCreated, path_, reason);
  struct stat replaced;
  const bool replacing = stat(target_.c_str(), &replaced) == 0;
  if (replacing && S_ISDIR(replaced.st_mode)) return fail(NotCreated, target_, EISDIR);
  if (replacing && !S_ISREG(replaced.st_mode)) return fail(NotCreated, target_ + ": not a plain file");
  const int fd = createBeside(target_, temporary_);
  if (fd < 0) return fail(NotCreated, target_, errno);
  if (const int reason = fillAndClose(fd, replacing ? &replaced : nullptr, data, size)) {
    unlink(temporary_.c_str());
    temporary_.clear();
    return fail(NotWritten, target_, reason);
  }
  return true;
}

bool FileReplacement::commit() {
  if (temporary_.empty()) return fail(NotWritten, path_ + ": nothing was written");
  if (fileSystemCalls().rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int reason = errno;
    unlink(temporary_.c_str());
    temporary_.clear();
    return fail(NotWritten, target_, reason);
  }
  temporary_.clear();
  return true;
}

bool FileReplacement::fail(Failure what, const std::string& file, int reason) {
  return fail(what, file + ": " + std::strerror(reason));
}

bool FileReplacement::fail(Failure what, const std::string& why) {
  failure_ = what;
  error_ = why;
  return false;
}

}  // namespace ov
