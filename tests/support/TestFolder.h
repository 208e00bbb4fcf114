#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

// A new, empty folder under the system's temporary folder for the running test: its name holds
// the test's name and the process id, so that the same test run at the same time elsewhere on the
// machine (another build of the suite) never shares it. The caller removes it.
inline std::filesystem::path makeTestFolder(const std::string& prefix) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      (prefix + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// A fixture whose every test has a new folder of its own (makeTestFolder, named after the fixture),
// removed when the test ends.
class TestFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    folder = makeTestFolder(std::string("orvane_") +
                            ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "_");
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // The path of the file name in the folder.
  std::string path(const std::string& name) const { return (folder / name).string(); }

  // Writes the bytes as they stand to the file name in the folder, replacing it; its path.
  std::string write(const std::string& name, const std::string& bytes) const {
    const std::string file = path(name);
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }

  std::filesystem::path folder;
};
