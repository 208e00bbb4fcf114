#pragma once

#include <cstddef>
#include <string>

namespace ov {

// New contents for one file. write puts them, in full and flushed to the disk, in a new file beside
// it; commit renames that file onto it. Until commit, and whatever fails, the file stays as it was,
// and a replacement that ends without commit removes its new file.
//
// A path that is a link is followed, through every link at its end, and the file it names is the one
// replaced; a link that names no file yet names the file that is then made (the link itself stays).
// Only plain files are replaced: a folder, a device or a pipe at the path counts as a file beside
// which none can be made. A file that replaces another takes its permissions; a new one gets the
// usual ones (0666 less the umask). The new file's name, the file's own name with a process and save
// number added, is shortened where needed to stay within the longest name a folder takes.
class FileReplacement {
public:
  enum Failure {
    None,
    NotCreated,  // no new file could be made beside the file (a missing or read-only folder, a folder or
                 // a pipe in its place, links in a loop, a name too long)
    NotWritten,  // the contents could not all be written (a full disk, a size limit, an input-output
                 // error) or the new file could not be moved onto the file
  };

  explicit FileReplacement(std::string path);
  ~FileReplacement();
  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  FileReplacement& operator=(FileReplacement&&) = delete;

  // Writes the size bytes at data to the new file; false when they could not all reach the disk, with
  // failure and error set and no new file left. Called once.
  bool write(const char* data, std::size_t size);
  // Renames the written file onto the file; false when it could not be, with failure and error set
  // and the file as it was.
  bool commit();

  const std::string& path() const { return path_; }
  Failure failure() const { return failure_; }
  // Why it failed, as "<file>: <the system's reason>"; empty while nothing failed.
  const std::string& error() const { return error_; }

private:
  bool fail(Failure what, const std::string& file, int reason);
  bool fail(Failure what, const std::string& why);

  std::string path_;
  std::string target_;     // path_ with its links followed
  std::string temporary_;  // the new file while it exists
  Failure failure_ = None;
  std::string error_;
};

}  // namespace ov
