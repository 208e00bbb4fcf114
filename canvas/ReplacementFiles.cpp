/*
 * Holds new file contents as ov::FileReplacement objects and commits them in the reverse of the
 * order they were added. fail copies a file's failure kind, path and error text into the public
 * fields and returns false.
 */
#include "ReplacementFiles.h"

bool ReplacementFiles::add(const QString& path, const char* data, qint64 size) {
  ov::FileReplacement file(path.toLocal8Bit().toStdString());
  if (!file.write(data, static_cast<size_t>(size))) return fail(file);
  files_.push_back(std::move(file));
  return true;
}

bool ReplacementFiles::commit() {
  while (!files_.empty()) {
    // The file is taken out before its commit, so files_ holds only the files that are not yet
    // moved.
    ov::FileReplacement file = std::move(files_.back());
    files_.pop_back();
    if (!file.commit()) {
      // The files not moved stay as they were: their new ones go now.
      files_.clear();
      return fail(file);
    }
  }
  return true;
}

bool ReplacementFiles::fail(const ov::FileReplacement& file) {
  failure = file.failure();
  failedPath = QString::fromLocal8Bit(file.path().c_str());
  reason = QString::fromLocal8Bit(file.error().c_str());
  return false;
}
