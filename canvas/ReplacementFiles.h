#pragma once

#include "FileReplacement.h"

#include <QString>

#include <vector>

// New contents for a set of files that replace the old ones only together. Each file is written
// in full to a new file beside it (an ov::FileReplacement, which also says how links, folders and
// pipes at a path are taken); commit then moves them onto their targets. Until then, and when
// anything fails, every target stays as it was; a set that is dropped without commit removes its new
// files.
class ReplacementFiles {
public:
  using Failure = ov::FileReplacement::Failure;

  // Writes the size bytes at data to a new file beside path, through to the disk so that a full disk
  // shows here; false when it could not be, with failure, failedPath and reason set.
  bool add(const QString& path, const char* data, qint64 size);
  // Moves the files onto their targets, the last one added first. A file added before the files it
  // names (an OBJ file before its material library, that before its pictures) is thus replaced only
  // once they are all in place. False when one could not be moved, with failure, failedPath and
  // reason set; that file and those added before it are then left as they were, and their new files
  // are removed.
  bool commit();

  Failure failure = Failure::None;
  QString failedPath;
  QString reason;  // "<file>: <the system's reason>"

private:
  bool fail(const ov::FileReplacement& file);

  std::vector<ov::FileReplacement> files_;
};
