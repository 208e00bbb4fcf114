#include "ServiceCredentials.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <sstream>

const char* const serviceCredentialsFile = "cob-credentials";

namespace {

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

bool isHexadecimal(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// Appends to why the complaint about one value, if any.
void checkValue(const std::string& name, const std::string& value, std::size_t length, std::string& why) {
  std::string problem;
  if (value.empty())
    problem = "The edge-service " + name + " is missing from " + serviceCredentialsFile + ".";
  else if (value.size() != length)
    problem = "The edge-service " + name + " must be " + std::to_string(length) + " characters long, not " +
              std::to_string(value.size()) + ".";
  else if (!isHexadecimal(value))
    problem = "The edge-service " + name + " must consist of hexadecimal digits.";
  if (problem.empty()) return;
  if (!why.empty()) why += "\n";
  why += problem;
}

}  // namespace

bool loadServiceCredentials(AppSettings& settings, const std::string& path) {
  settings.cobKey.clear();
  settings.cobIv.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) std::cerr << "Cannot read " << path << ": " << std::strerror(errno) << std::endl;
    return false;
  }
  // The mode is checked on the opened file, so it is the mode of what is read.
  struct stat info {};
  std::string refusal;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    refusal = "it is not a regular file";
  else if (info.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH))
    refusal = "group or others may read or write it (it needs mode 600)";
  std::string content;
  if (refusal.empty()) {
    char buffer[512];
    ssize_t count;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(fd);
  if (!refusal.empty()) {
    std::cerr << "Ignoring " << path << ": " << refusal << "." << std::endl;
    return false;
  }
  std::istringstream lines(content);
  std::string line;
  while (std::getline(lines, line)) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = trimmed(line.substr(0, equals));
    if (name == "key")
      settings.cobKey = trimmed(line.substr(equals + 1));
    else if (name == "iv")
      settings.cobIv = trimmed(line.substr(equals + 1));
  }
  return true;
}

bool serviceCredentialsValid(const AppSettings& settings, std::string& why) {
  why.clear();
  checkValue("key", settings.cobKey, 32, why);
  checkValue("initialisation vector", settings.cobIv, 16, why);
  return why.empty();
}
