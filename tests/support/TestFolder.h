#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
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
