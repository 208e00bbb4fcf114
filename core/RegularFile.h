#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace ov {

// A file read whole by readRegularFile.
struct RegularFile {
  enum Status {
    Read,            // content holds the whole file
    Missing,         // nothing of that name
    NotRegularFile,  // a FIFO, a device, a directory or a socket: nothing was read from it
    TooLarge,        // more than the bytes asked for; nothing is kept
    Unreadable,      // it could not be opened or read (permissions, an input-output error)
  };
  Status status = Missing;
  std::string content;
  // The file's type and permission bits, from the opened file itself (0 when it did not open):
  // what they say is what was read.
  mode_t mode = 0;
  // The file's size when it was opened (0 when it did not open); a file read whole may have grown
  // or shrunk since.
  std::uint64_t size = 0;
  // Why it was not read, as the end of a sentence ("it is not a regular file"); empty when read.
  std::string problem;
  // The system's error number of a failed open or read (Unreadable), else 0.
  int error = 0;

  bool read() const { return status == Read; }
};

// Reads the file at path whole when it is a regular file of at most maxBytes. It never waits on
// the file: a FIFO or a device in its place is opened without blocking and refused before any
// read, and nothing beyond maxBytes + 1 bytes is read, also from a file that grows meanwhile.
// stop, when given, is asked before each read of up to 4 MiB; once it answers true the file is
// left unread (Unreadable, error ECANCELED).
RegularFile readRegularFile(const std::string& path, std::size_t maxBytes, const std::function<bool()>& stop = nullptr);

// Reads the first bytes of the file at path, at most maxBytes of them, when it is a regular file of
// any size: Read with content holding the file whole when it ends before maxBytes bytes, else its
// first maxBytes bytes (size tells how long it was). It never waits on the file, as
// readRegularFile.
RegularFile readRegularFilePrefix(const std::string& path, std::size_t maxBytes);

}  // namespace ov
