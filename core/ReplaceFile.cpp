/*
 * Writes the bytes through a FileReplacement, commits only after a complete write, and maps the
 * replacement's failure kind onto ReplaceResult.
 */
#include "ReplaceFile.h"

#include "FileReplacement.h"

namespace ov {

ReplaceResult replaceFile(const std::string& path, const std::string& bytes, std::string& error) {
  FileReplacement file(path);
  if (file.write(bytes.data(), bytes.size()) && file.commit()) return ReplaceResult::Replaced;
  error = file.error();
  return file.failure() == FileReplacement::NotCreated ? ReplaceResult::NotCreated : ReplaceResult::NotWritten;
}

}  // namespace ov
