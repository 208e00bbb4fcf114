#pragma once

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

// Makes a fresh empty directory the working directory for the object's life, then restores the
// previous one and removes the directory with everything in it. The program reads and writes its
// settings file and other files by relative names; tests run in one of these so that they neither
// see nor leave such files.
class TemporaryWorkingDirectory {
public:
  TemporaryWorkingDirectory() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
    std::filesystem::current_path(path_);
  }
  ~TemporaryWorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryWorkingDirectory(const TemporaryWorkingDirectory&) = delete;
  TemporaryWorkingDirectory& operator=(const TemporaryWorkingDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes text to the file name in the directory, replacing it.
  void write(const std::string& name, const std::string& text) const { std::ofstream(path_ / name) << text; }

  // The file's whole content; empty when it does not exist.
  std::string read(const std::string& name) const {
    std::ifstream file(path_ / name);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  bool exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};
