#include "ServiceCredentials.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace {

const std::string kKey = "0123456789abcdef0123456789ABCDEF";
const std::string kIv = "fedcba9876543210";

class ServiceCredentialsTest : public ::testing::Test {
protected:
  // Writes the file with the given mode and returns its path.
  std::string writeCredentials(const std::string& content, mode_t mode) {
    const std::string path = directory.filePath("cob-credentials").toStdString();
    std::ofstream(path) << content;
    ::chmod(path.c_str(), mode);
    return path;
  }

  // Loads the file and returns what was written to standard error.
  std::string load(const std::string& path, bool& loaded) {
    testing::internal::CaptureStderr();
    loaded = loadServiceCredentials(settings, path);
    return testing::internal::GetCapturedStderr();
  }

  QTemporaryDir directory;
  AppSettings settings;
};

TEST_F(ServiceCredentialsTest, PrivateFileIsRead) {
  const std::string path = writeCredentials("key=" + kKey + "\r\n  iv = " + kIv + "\n", 0600);
  bool loaded = false;
  EXPECT_EQ(load(path, loaded), "");
  EXPECT_TRUE(loaded);
  EXPECT_EQ(settings.cobKey, kKey);
  EXPECT_EQ(settings.cobIv, kIv);
  std::string why;
  EXPECT_TRUE(serviceCredentialsValid(settings, why)) << why;
  EXPECT_EQ(why, "");
}

TEST_F(ServiceCredentialsTest, FileOthersMayReadOrWriteIsRefusedWithoutTellingTheSecret) {
  for (mode_t mode : {0644, 0640, 0602, 0620}) {
    const std::string path = writeCredentials("key=" + kKey + "\niv=" + kIv + "\n", mode);
    bool loaded = true;
    const std::string message = load(path, loaded);
    EXPECT_FALSE(loaded) << std::oct << mode;
    EXPECT_EQ(settings.cobKey, "");
    EXPECT_EQ(settings.cobIv, "");
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_EQ(message.find(kKey), std::string::npos);
    EXPECT_EQ(message.find(kIv), std::string::npos);
  }
}

TEST_F(ServiceCredentialsTest, MissingFileLeavesBothEmptySilently) {
  bool loaded = true;
  EXPECT_EQ(load(directory.filePath("absent").toStdString(), loaded), "");
  EXPECT_FALSE(loaded);
  EXPECT_EQ(settings.cobKey, "");
  EXPECT_EQ(settings.cobIv, "");
}

TEST_F(ServiceCredentialsTest, WrongValuesAreReportedByNameAndLengthOnly) {
  struct Case {
    std::string key, iv, expected;
  };
  const Case cases[] = {
      {"", kIv, "key is missing"},
      {kKey.substr(0, 31), kIv, "key must be 32 characters long, not 31"},
      {kKey + "0", kIv, "key must be 32 characters long, not 33"},
      {"0123456789abcdef0123456789abcdeg", kIv, "key must consist of hexadecimal digits"},
      {kKey, "", "initialisation vector is missing"},
      {kKey, kIv + "00", "initialisation vector must be 16 characters long, not 18"},
      {kKey, "fedcba987654321z", "initialisation vector must consist of hexadecimal digits"},
  };
  for (const Case& c : cases) {
    settings.cobKey = c.key;
    settings.cobIv = c.iv;
    std::string why;
    EXPECT_FALSE(serviceCredentialsValid(settings, why)) << c.expected;
    EXPECT_NE(why.find(c.expected), std::string::npos) << why;
    if (!c.key.empty()) {
      EXPECT_EQ(why.find(c.key), std::string::npos) << why;
    }
    if (!c.iv.empty()) {
      EXPECT_EQ(why.find(c.iv), std::string::npos) << why;
    }
  }
}

TEST_F(ServiceCredentialsTest, BothProblemsAreReported) {
  settings.cobKey = "abc";
  settings.cobIv = "";
  std::string why;
  EXPECT_FALSE(serviceCredentialsValid(settings, why));
  EXPECT_NE(why.find("key must be 32"), std::string::npos) << why;
  EXPECT_NE(why.find("vector is missing"), std::string::npos) << why;
}

}  // namespace
