/*
 * Tests loadServiceCredentials, which fills the cobKey and cobIv fields of an AppSettings from a
 * file of key= and iv= lines and returns an empty string on success or a message naming each
 * problem. Each test writes the file into a temporary directory through the fixture, loads it into
 * a record seeded with stale values, and checks the message and both fields. The cases cover the
 * file's mode, missing or malformed lines, its size, its kind and relative names, and every
 * message is checked never to contain the secret values.
 */
#include "ServiceCredentials.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

namespace {

// Printable ASCII that is not hexadecimal, taken as it stands.
const std::string kKey = "K3y.of-32/ASCII_chars~that:stand";
const std::string kIv = "iv#16-characters";
const std::string kKeyLine = "key=" + kKey + "\n";
const std::string kIvLine = "iv=" + kIv + "\n";

class ServiceCredentialsTest : public ::testing::Test {
protected:
  void SetUp() override { path = directory.filePath("cob-credentials").toStdString(); }

  void writeCredentials(const std::string& content, mode_t mode) {
    // std::ofstream truncates an existing file but keeps its mode, and creates a new one under the
    // umask, so the chmod afterwards sets exactly the mode under test.
    std::ofstream(path) << content;
    ::chmod(path.c_str(), mode);
  }

  // Loads into a record that held other values before.
  std::string load() {
    // The stale values show that a successful load replaces both fields and a refused one leaves
    // them empty.
    settings.cobKey = "stale key";
    settings.cobIv = "stale iv";
    return loadServiceCredentials(settings, path);
  }

  QTemporaryDir directory;
  std::string path;
  AppSettings settings;
};

TEST_F(ServiceCredentialsTest, PrivateFileIsReadAndItsValuesTakenAsTheyStand) {
  struct Case {
    const char* what;
    std::string content;
  };
  // The second case trims spaces and tabs around names and values, takes CRLF endings, skips a
  // comment line and has no final newline. The third starts with a 31-character key line, which
  // would be refused, so its passing shows that the later line wins.
  const Case cases[] = {
      {"two lines", kKeyLine + kIvLine},
      {"spaces around names and values, CRLF, other lines", "# deployment 7\r\n key = " + kKey + " \r\n\tiv=" + kIv},
      {"the later of two lines", "key=" + kKey.substr(1) + "\n" + kKeyLine + kIvLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeCredentials(c.content, 0600);
    EXPECT_EQ(load(), "");
    EXPECT_EQ(settings.cobKey, kKey);
    EXPECT_EQ(settings.cobIv, kIv);
  }
}

TEST_F(ServiceCredentialsTest, EachProblemIsNamedWithoutTellingTheSecret) {
  const std::string file = "\"" + path + "\"";
  struct Case {
    std::string content;
    mode_t mode;
    std::string problem;
  };
  const Case cases[] = {
      {kKeyLine + kIvLine, 0644, "The edge-service credentials file " + file +
                                     " may be read or written by others than its owner: allow its owner alone (mode 600)."},
      {kKeyLine + kIvLine, 0640, "may be read or written by others than its owner"},
      {kKeyLine + kIvLine, 0602, "may be read or written by others than its owner"},
      {kKeyLine + kIvLine, 0620, "may be read or written by others than its owner"},
      {kIvLine, 0600, "The edge-service credentials file " + file + " has no key= line."},
      {kKeyLine + "IV " + kIv + "\n", 0600, "has no iv= line."},
      {"key=" + kKey.substr(0, 31) + "\n" + kIvLine, 0600,
       "The key= line (line 1) of " + file + " must hold 32 characters, not 31."},
      {kKeyLine + "\n\niv=" + kIv + "0\n", 0600, "The iv= line (line 4) of " + file + " must hold 16 characters, not 17."},
      {"key=\n" + kIvLine, 0600, "must hold 32 characters, not 0."},
      {"key=caf\xc3\xa9" + kKey.substr(5) + "\n" + kIvLine, 0600,
       "The key= line (line 1) of " + file + " holds a character that is not printable ASCII."},
      {kKeyLine + "iv=" + kIv.substr(1) + "\t\x01\n", 0600, "The iv= line (line 2) of " + file + " holds a character"},
      {"key=" + kKey + "!\niv=" + kIv.substr(2) + "\n", 0600,
       "must hold 32 characters, not 33.\nThe iv= line (line 2) of " + file + " must hold 16 characters, not 14."},
      {kKeyLine + kIvLine + std::string(kMaxServiceCredentialsBytes, '#'), 0600,
       "The edge-service credentials file " + file + " is larger than 4096 bytes."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 60));
    writeCredentials(c.content, c.mode);
    const std::string problem = load();
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    EXPECT_EQ(settings.cobKey, "");
    EXPECT_EQ(settings.cobIv, "");
    // Besides the whole key and iv, a 20-character prefix of the key and the 14-character iv
    // written in one case must not appear either.
    for (const std::string& secret : {kKey, kIv, kKey.substr(0, 20), kIv.substr(2)})
      EXPECT_EQ(problem.find(secret), std::string::npos) << problem;
  }
}

TEST_F(ServiceCredentialsTest, WhatIsNotAReadableRegularFileIsRefused) {
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string problem;
  };
  const Case cases[] = {
      {"no file", [] {}, "The edge-service credentials file \"" + path + "\" does not exist."},
      {"a directory", [this] { ::mkdir(path.c_str(), 0700); }, "The edge-service credentials file \"" + path +
                                                                   "\" is not a regular file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::rmdir(path.c_str());
    c.make();
    EXPECT_EQ(load(), c.problem);
    EXPECT_EQ(settings.cobKey, "");
  }
  // A name below a file: the system's reason is given.
  ::rmdir(path.c_str());
  writeCredentials(kKeyLine + kIvLine, 0600);
  // The path names an entry below a regular file, so opening it fails with ENOTDIR, and the
  // message carries the system's text for that error.
  EXPECT_EQ(loadServiceCredentials(settings, path + "/cob-credentials"),
            "The edge-service credentials file \"" + path + "/cob-credentials\" cannot be read: Not a directory.");
}

TEST_F(ServiceCredentialsTest, RelativeNameIsShownAsTheFileInTheWorkingDirectory) {
  const std::string problem = loadServiceCredentials(settings, "no-such-credentials");
  const std::string expected = "\"" + std::filesystem::current_path().string() + "/no-such-credentials\" does not exist.";
  EXPECT_NE(problem.find(expected), std::string::npos) << problem;
}

TEST_F(ServiceCredentialsTest, FifoIsRefusedWithoutWaitingForAWriter) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // The load runs on a thread of its own with its own record, so a read that blocks on the FIFO
  // cannot hang the test or touch the fixture's settings.
  auto loading = std::async(std::launch::async, [this] {
    AppSettings record;
    return loadServiceCredentials(record, path);
  });
  if (loading.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
    // A writer lets the blocked reader go, so that the test ends.
    ::close(::open(path.c_str(), O_WRONLY));
    loading.wait();
    FAIL() << "reading the credentials waited for a writer of the FIFO";
  }
  EXPECT_EQ(loading.get(), "The edge-service credentials file \"" + path + "\" is not a regular file.");
}

}  // namespace
