#pragma once

#include <sys/types.h>

#include <cstddef>

namespace ov {

// The file-system calls through which a file's new contents reach the disk (FileReplacement).
// They are the system's own; a test puts failing ones in their place to see a failure the machine
// cannot be made to show at will, such as an input-output error of the disk.
struct FileSystemCalls {
  ssize_t (*write)(int fd, const void* data, std::size_t size);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
};

// The calls in use.
FileSystemCalls& fileSystemCalls();

}  // namespace ov
