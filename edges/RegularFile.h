#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// What reading a file by readRegularFile came to.
struct RegularFileRead {
  enum Outcome { Read, Missing, Unreadable, NotRegular, TooLarge };
  Outcome outcome = Missing;
  std::string content;  // the whole file, when Read
  mode_t mode = 0;      // the mode of the file opened (Read and TooLarge)
  int error = 0;        // errno of a failed open or read (Unreadable)
};

// Reads the file at path whole, when it is a regular file of at most maxBytes bytes. Nothing is
// read from anything else: a FIFO, a device or a directory of that name is NotRegular, found
// without waiting for a writer or for data, and the checks are made on the file that was opened.
RegularFileRead readRegularFile(const std::string& path, std::size_t maxBytes);
