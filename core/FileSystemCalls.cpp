/*
 * One process-wide table of calls, starting as the system's own.
 */
#include "FileSystemCalls.h"

#include <unistd.h>

#include <cstdio>

namespace ov {

FileSystemCalls& fileSystemCalls() {
  static FileSystemCalls calls{::write, ::fsync, ::rename};
  return calls;
}

}  // namespace ov
