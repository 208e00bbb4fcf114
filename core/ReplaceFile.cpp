#include "ReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace ov {

namespace {

namespace fs = std::filesystem;

std::string reason(const std::string& what) { return what + ": " + std::strerror(errno); }

// A new file beside path, opened for writing, with a name no other file has; -1 when none can be
// made. Its name has the process id and a counter, so that two saves (of this or another process)
// never share one.
int createBeside(const std::string& path, std::string& name) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = path + "." + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool writeAll(int fd, const std::string& bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = write(fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    left -= static_cast<size_t>(written);
  }
  return true;
}

// Gives the new file the permissions of the one it replaces and the bytes, flushed to the disk, and
// closes it; the reason of the first failure, or nothing.
std::string fillAndClose(int fd, const std::string& temporary, const std::string& path, const std::string& bytes) {
  std::string failure;
  struct stat old;
  if (stat(path.c_str(), &old) == 0 && fchmod(fd, old.st_mode & 07777) != 0)
    failure = reason("cannot give " + temporary + " the permissions of " + path);
  // A full disk may show only when the data reach it.
  else if (!writeAll(fd, bytes) || fsync(fd) != 0)
    failure = reason("cannot write " + temporary);
  if (close(fd) != 0 && failure.empty()) failure = reason("cannot write " + temporary);
  return failure;
}

}  // namespace

ReplaceResult replaceFile(const std::string& path, const std::string& bytes, std::string& error) {
  // The new file is renamed onto whatever the path names: a link is followed, so that it keeps
  // naming the file, and anything but a plain file (a device, a pipe) is left alone.
  std::error_code unused;
  std::error_code unresolved;
  const std::string target =
      fs::is_symlink(path, unused) ? fs::weakly_canonical(path, unresolved).string() : path;
  // A link that names no file (links in a loop) leaves no folder to make the new file in.
  if (unresolved) {
    error = path + ": " + unresolved.message();
    return ReplaceResult::NotCreated;
  }
  const fs::file_status status = fs::status(target, unused);
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    error = target + " is not a plain file";
    return ReplaceResult::NotCreated;
  }
  std::string temporary;
  const int fd = createBeside(target, temporary);
  if (fd < 0) {
    error = reason("cannot create a file beside " + target);
    return ReplaceResult::NotCreated;
  }
  error = fillAndClose(fd, temporary, target, bytes);
  if (error.empty() && rename(temporary.c_str(), target.c_str()) != 0)
    error = reason("cannot rename " + temporary + " to " + target);
  if (error.empty()) return ReplaceResult::Replaced;
  unlink(temporary.c_str());
  return ReplaceResult::NotWritten;
}

}  // namespace ov
