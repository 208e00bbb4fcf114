#pragma once

#include <string>

namespace ov {

// How a replacement of a file's contents ended.
enum class ReplaceResult {
  Replaced,    // the file holds the new contents
  NotCreated,  // no new file could be made beside it (a missing or read-only folder, a folder or a pipe
               // in its place, links in a loop, a name too long)
  NotWritten,  // the new contents could not all be written (a full disk, a size limit) or moved into place
};

// Gives the file at path the contents bytes without ever leaving it half written, as a
// FileReplacement written and committed: whatever fails, path is left as it was, no new file is left
// beside it, and error says why ("<file>: <the system's reason>"). A path that is a link is followed:
// the file it names, made when missing, is replaced.
ReplaceResult replaceFile(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace ov
