/*
 * Loads the edge-service key and IV from a credentials file into the settings, or returns why it
 * cannot. The settings' key and iv are cleared first, so any failure leaves them empty. The file
 * is read through ov::readRegularFile up to kMaxServiceCredentialsBytes and refused if group or
 * others may access it. Its name=value lines are then scanned, and the problems of both lines are
 * reported together.
 */
#include "ServiceCredentials.h"

#include "RegularFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>

const char* const serviceCredentialsFile = "cob-credentials";

namespace {

// Text made only of white space becomes empty.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Space counts as printable. Outer spaces are already trimmed, but inner ones count toward the
// length.
bool isPrintableAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

// The file as the user finds it: a relative name is read from the working directory.
std::string shownPath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  // If the absolute path cannot be formed, the path is shown as given.
  return "\"" + (error ? path : absolute.string()) + "\"";
}

// One credential: the value of its last line and that line's number, 0 when there is none.
struct Credential {
  const char* name;
  std::size_t length;
  std::string value;
  int line = 0;
};

// Lines without '=' are skipped but still counted, so reported line numbers match the file. The
// value is everything after the first '=', so it may contain '='. A later line with the same name
// replaces an earlier one; " key = abc " gives key "abc".
void readLines(const std::string& content, Credential& key, Credential& iv) {
  std::istringstream lines(content);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = trimmed(line.substr(0, equals));
    for (Credential* credential : {&key, &iv}) {
      if (name != credential->name) continue;
      credential->value = trimmed(line.substr(equals + 1));
      credential->line = number;
    }
  }
}

// What is wrong with one credential's line, or nothing.
std::string lineProblem(const Credential& credential, const std::string& file) {
  const std::string line = std::string("The ") + credential.name + "= line";
  if (credential.line == 0) return "The edge-service credentials file " + file + " has no " + credential.name + "= line.";
  const std::string where = line + " (line " + std::to_string(credential.line) + ") of " + file;
  if (!isPrintableAscii(credential.value)) return where + " holds a character that is not printable ASCII.";
  // The length is counted after trimming: the key needs exactly 32 characters, the iv 16.
  if (credential.value.size() != credential.length)
    return where + " must hold " + std::to_string(credential.length) + " characters, not " +
           std::to_string(credential.value.size()) + ".";
  return {};
}

// Why the file cannot hold credentials, or nothing.
std::string fileProblem(const ov::RegularFile& read, const std::string& file) {
  const std::string named = "The edge-service credentials file " + file;
  switch (read.status) {
    case ov::RegularFile::Missing:
      return named + " does not exist.";
    case ov::RegularFile::Unreadable:
      return named + " cannot be read: " + std::strerror(read.error) + ".";
    case ov::RegularFile::NotRegularFile:
      return named + " is not a regular file.";
    case ov::RegularFile::TooLarge:
      return named + " is larger than " + std::to_string(kMaxServiceCredentialsBytes) + " bytes.";
    case ov::RegularFile::Read:
      break;
  }
  // Reached only after a successful read; any group or other read or write bit refuses the file.
  if (read.mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH))
    return named + " may be read or written by others than its owner: allow its owner alone (mode 600).";
  return {};
}

}  // namespace

std::string loadServiceCredentials(AppSettings& settings, const std::string& path) {
  settings.cobKey.clear();
  settings.cobIv.clear();
  const std::string file = shownPath(path);
  const ov::RegularFile read = ov::readRegularFile(path, kMaxServiceCredentialsBytes);
  std::string problem = fileProblem(read, file);
  if (!problem.empty()) return problem;
  Credential key{"key", 32, {}};
  Credential iv{"iv", 16, {}};
  readLines(read.content, key, iv);
  // Both credentials are checked so that both faults show, one per line.
  for (const Credential* credential : {&key, &iv}) {
    const std::string wrong = lineProblem(*credential, file);
    if (!wrong.empty()) problem += (problem.empty() ? "" : "\n") + wrong;
  }
  if (!problem.empty()) return problem;
  // Assigned only when both lines are valid; otherwise the cleared values remain.
  settings.cobKey = key.value;
  settings.cobIv = iv.value;
  return {};
}
