#include "RegularFile.h"

#include "FifoInPlace.h"
#include "TestFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

namespace {

class RegularFileTest : public TestFolderTest {};

TEST_F(RegularFileTest, ReadsARegularFileUpToTheBoundWhole) {
  struct Case {
    std::string content;
    std::size_t maxBytes;
    ov::RegularFile::Status status;
  };
  const std::string binary("a\0b\r\n\xff", 6);
  const Case cases[] = {
      {binary, 6, ov::RegularFile::Read},  // every byte, a zero and line ends included
      {"", 0, ov::RegularFile::Read},
      {"abcdef", 5, ov::RegularFile::TooLarge},
      {std::string(100000, 'x'), 100000, ov::RegularFile::Read},  // more than one read call
      {std::string(100000, 'x'), 99999, ov::RegularFile::TooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxBytes);
    const std::string written = write("file", c.content);
    ASSERT_EQ(::chmod(written.c_str(), 0640), 0);
    const ov::RegularFile file = ov::readRegularFile(written, c.maxBytes);
    EXPECT_EQ(file.status, c.status);
    EXPECT_EQ(file.read(), c.status == ov::RegularFile::Read);
    EXPECT_EQ(file.content, c.status == ov::RegularFile::Read ? c.content : "");
    EXPECT_EQ(file.problem.empty(), file.read()) << file.problem;
    // The mode of the file that was opened, for callers that check its permissions.
    EXPECT_TRUE(S_ISREG(file.mode));
    EXPECT_EQ(file.mode & 0777, 0640u);
  }
}

TEST_F(RegularFileTest, RefusesWhatIsNotARegularFileWithoutWaitingOnIt) {
  const ov::RegularFile missing = ov::readRegularFile(path("missing"), 100);
  EXPECT_EQ(missing.status, ov::RegularFile::Missing);
  EXPECT_EQ(ov::readRegularFile(path("missing/below"), 100).status, ov::RegularFile::Missing);

  const ov::RegularFile directory = ov::readRegularFile(folder.string(), 100);
  EXPECT_EQ(directory.status, ov::RegularFile::NotRegularFile);
  EXPECT_EQ(directory.problem, "it is not a regular file");
  EXPECT_TRUE(S_ISDIR(directory.mode));
  EXPECT_EQ(ov::readRegularFile("/dev/zero", 100).status, ov::RegularFile::NotRegularFile);
  // A name below a file is not missing: the system says why it cannot be opened.
  const ov::RegularFile belowAFile = ov::readRegularFile(write("file", "x") + "/below", 100);
  EXPECT_EQ(belowAFile.status, ov::RegularFile::Unreadable);
  EXPECT_EQ(belowAFile.error, ENOTDIR);

  const std::string fifo = path("fifo");
  ov::RegularFile fromFifo;
  EXPECT_TRUE(endsWithoutWaitingOnFifo(fifo, [&] { fromFifo = ov::readRegularFile(fifo, 100); }));
  EXPECT_EQ(fromFifo.status, ov::RegularFile::NotRegularFile);
  EXPECT_TRUE(S_ISFIFO(fromFifo.mode));
}

TEST_F(RegularFileTest, StopIsAskedBeforeEachPieceAndLeavesTheFileUnread) {
  // 9 MiB: three reads of up to 4 MiB, then the read that finds the end.
  const std::string content(9 << 20, 'x');
  const std::string written = write("file", content);
  int asked = 0;
  const ov::RegularFile whole = ov::readRegularFile(written, content.size(), [&] { return ++asked < 0; });
  EXPECT_TRUE(whole.read());
  EXPECT_EQ(whole.content.size(), content.size());
  EXPECT_EQ(asked, 4);
  asked = 0;
  const ov::RegularFile stopped = ov::readRegularFile(written, content.size(), [&] { return ++asked == 2; });
  EXPECT_EQ(stopped.status, ov::RegularFile::Unreadable);
  EXPECT_EQ(stopped.error, ECANCELED);
  EXPECT_EQ(stopped.content, "");
  EXPECT_EQ(asked, 2);
}

TEST_F(RegularFileTest, FileThatReportsNoSizeIsStillBounded) {
  // The system's files report a size of 0 and hold more.
  const ov::RegularFile file = ov::readRegularFile("/proc/self/status", 16);
  EXPECT_EQ(file.status, ov::RegularFile::TooLarge);
  EXPECT_EQ(file.content, "");
  EXPECT_TRUE(ov::readRegularFile("/proc/self/status", 1 << 20).read());
}

// The first bytes of a file of any size; what is not a regular file is refused as by the whole read.
TEST_F(RegularFileTest, ReadsTheFirstBytesOfARegularFileOfAnySize) {
  std::string pattern(9 << 20, '\0');
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>(i % 251);
  struct Case {
    std::string content;
    std::size_t maxBytes;
    std::size_t kept;
  };
  const Case cases[] = {
      {"abc", 10, 3},
      {"", 10, 0},
      {"abcdef", 6, 6},
      {"abcdef", 5, 5},
      {pattern, 4 << 20, 4 << 20},         // the bound within the first read
      {pattern, (5 << 20) + 7, (5 << 20) + 7},  // beyond it
      {pattern, 10 << 20, 9 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.content.size() << " bytes, at most " << c.maxBytes);
    const std::string written = write("file", c.content);
    const ov::RegularFile file = ov::readRegularFilePrefix(written, c.maxBytes);
    ASSERT_TRUE(file.read()) << file.problem;
    EXPECT_TRUE(file.content == c.content.substr(0, c.kept));
    EXPECT_EQ(file.size, c.content.size());
    EXPECT_TRUE(S_ISREG(file.mode));
  }
  // The system's files report a size of 0 and hold more.
  EXPECT_EQ(ov::readRegularFilePrefix("/proc/self/status", 5).content, "Name:");

  EXPECT_EQ(ov::readRegularFilePrefix(path("missing"), 100).status, ov::RegularFile::Missing);
  EXPECT_EQ(ov::readRegularFilePrefix(folder.string(), 100).status, ov::RegularFile::NotRegularFile);
  EXPECT_EQ(ov::readRegularFilePrefix("/dev/zero", 100).status, ov::RegularFile::NotRegularFile);
  const std::string fifo = path("fifo");
  ov::RegularFile fromFifo;
  EXPECT_TRUE(endsWithoutWaitingOnFifo(fifo, [&] { fromFifo = ov::readRegularFilePrefix(fifo, 100); }));
  EXPECT_EQ(fromFifo.status, ov::RegularFile::NotRegularFile);
}

}  // namespace
