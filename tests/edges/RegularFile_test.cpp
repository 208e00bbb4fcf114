/*
 * Tests readRegularFile with a limit of 16 bytes: content at or under the limit comes back whole
 * with the file's mode, and anything larger is refused as TooLarge with empty content, even when
 * the system reports its size as zero.
 */
#include "RegularFile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace {

TEST(RegularFile, ReadsUpToTheLimitAndNoFurther) {
  QTemporaryDir directory;
  const std::string path = directory.filePath("file").toStdString();
  struct Case {
    std::size_t size;
    RegularFileRead::Outcome outcome;
  };
  // Sizes 0 and 16 sit at both ends of what is read; 17 is one byte past the limit.
  const Case cases[] = {{0, RegularFileRead::Read}, {16, RegularFileRead::Read}, {17, RegularFileRead::TooLarge}};
  for (const Case& c : cases) {
    const std::string content(c.size, 'k');
    std::ofstream(path, std::ios::trunc) << content;
    ::chmod(path.c_str(), 0640);
    const RegularFileRead read = readRegularFile(path, 16);
    EXPECT_EQ(read.outcome, c.outcome) << c.size;
    EXPECT_EQ(read.content, c.outcome == RegularFileRead::Read ? content : "") << c.size;
    EXPECT_EQ(read.mode & 0777, 0640u) << c.size;
  }
}

TEST(RegularFile, FileThatReportsNoSizeIsStillBounded) {
  // The system's files report a size of 0 and hold more.
  const RegularFileRead read = readRegularFile("/proc/self/status", 16);
  EXPECT_EQ(read.outcome, RegularFileRead::TooLarge);
  EXPECT_EQ(read.content, "");
}

}  // namespace
