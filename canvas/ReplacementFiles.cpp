#include "ReplacementFiles.h"

#include <QFileInfo>
#include <QSaveFile>

ReplacementFiles::ReplacementFiles() = default;

ReplacementFiles::~ReplacementFiles() = default;

bool ReplacementFiles::add(const QString& path, const char* data, qint64 size) {
  // QSaveFile follows a link and renames its new file onto whatever the link names: a device or a
  // pipe would be replaced by a plain file.
  const QFileInfo target(path);
  if (target.exists() && !target.isFile()) return fail(NotCreated, path);
  auto file = std::make_unique<QSaveFile>(path);
  if (!file->open(QIODevice::WriteOnly)) return fail(NotCreated, path);
  if (file->write(data, size) != size || !file->flush()) return fail(NotWritten, path);
  files_.push_back(std::move(file));
  return true;
}

bool ReplacementFiles::commit() {
  while (!files_.empty()) {
    const std::unique_ptr<QSaveFile> file = std::move(files_.back());
    files_.pop_back();
    if (!file->commit()) return fail(NotWritten, file->fileName());
  }
  return true;
}

bool ReplacementFiles::fail(Failure what, const QString& path) {
  failure = what;
  failedPath = path;
  return false;
}
