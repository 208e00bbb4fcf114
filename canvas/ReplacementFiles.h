#pragma once

#include <QString>

#include <memory>
#include <vector>

class QSaveFile;

// New contents for a set of files that replace the old ones only together. Each file is written
// in full to a temporary file beside it (QSaveFile); commit then moves them onto their targets.
// Until then, and when anything fails, every target stays as it was; a set that is dropped without
// commit removes its temporary files. A target that is a link is followed: the file it names is
// replaced. Only plain files are replaced: a target that is a folder, a device or a pipe counts as
// one that cannot be created.
class ReplacementFiles {
public:
  enum Failure {
    None,
    NotCreated,  // no file could be made beside the target (a missing or read-only folder)
    NotWritten,  // the contents could not all be written (a full disk) or moved onto the target
  };

  ReplacementFiles();
  ~ReplacementFiles();
  ReplacementFiles(const ReplacementFiles&) = delete;
  ReplacementFiles& operator=(const ReplacementFiles&) = delete;

  // Writes the size bytes at data to a temporary file beside path, through to the file system so
  // that a full disk shows here; false when it could not be, with failure and failedPath set.
  bool add(const QString& path, const char* data, qint64 size);
  // Moves the files onto their targets, the last one added first, so that the first file added
  // (the one naming the others) is replaced last. False when one could not be moved, with failure
  // and failedPath set; the files after it in this order are then left as they were.
  bool commit();

  Failure failure = None;
  QString failedPath;

private:
  bool fail(Failure what, const QString& path);

  std::vector<std::unique_ptr<QSaveFile>> files_;
};
