#pragma once

#include <string>

namespace ov {

// How a replacement of a file's contents ended.
enum class ReplaceResult {
  Replaced,    // the file holds the new contents
  NotCreated,  // no new file could be made beside it (a missing or read-only folder)
  NotWritten,  // the new contents could not all be written (a full disk, a size limit) or moved into place
};

// Gives the file at path the contents bytes without ever leaving it half written: they go to a new
// file beside it, which is flushed to the disk and then renamed onto path. Whatever fails, path is
// left as it was and the new file is removed; error then says why. A file that replaces another
// takes its permissions; a new one gets the usual ones (0666 less the umask). A path that is a link
// is followed: the file it names is replaced. Only plain files are replaced: a path naming anything
// else (a device, a pipe), or links in a loop, counts as one beside which no file can be created.
ReplaceResult replaceFile(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace ov
