#include "ReplaceFile.h"

#include "FileSizeLimit.h"
#include "TestFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>

namespace {

namespace fs = std::filesystem;

class ReplaceFileTest : public TestFolderTest {
protected:
  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }
};

TEST_F(ReplaceFileTest, ReplacesTheContentsAndKeepsThePermissionsOfTheOldFile) {
  const std::string file = write("mug.ovborder", std::string(5000, 'o'));
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  std::string error;
  ASSERT_EQ(ov::replaceFile(file, "new\r\n", error), ov::ReplaceResult::Replaced) << error;
  EXPECT_EQ(read(file), "new\r\n");
  struct stat status;
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(entries(), std::set<std::string>{"mug.ovborder"});

  // A new file gets the permissions any new file gets.
  const mode_t previousMask = ::umask(022);
  EXPECT_EQ(ov::replaceFile(path("new.ovborder"), "1\r\n", error), ov::ReplaceResult::Replaced) << error;
  ::umask(previousMask);
  ASSERT_EQ(::stat(path("new.ovborder").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
}

// A link keeps naming the file: the file it names gets the new contents.
TEST_F(ReplaceFileTest, ALinkIsFollowed) {
  write("target.txt", "old");
  fs::create_symlink(path("target.txt"), path("link.txt"));
  std::string error;
  ASSERT_EQ(ov::replaceFile(path("link.txt"), "new", error), ov::ReplaceResult::Replaced) << error;
  EXPECT_TRUE(fs::is_symlink(path("link.txt")));
  EXPECT_EQ(read(path("target.txt")), "new");
  EXPECT_EQ(entries(), (std::set<std::string>{"link.txt", "target.txt"}));
}

// Links in a loop name no file and no folder: nothing is made, there or anywhere else.
TEST_F(ReplaceFileTest, LinksInALoopAreRefused) {
  fs::create_symlink(path("loop.txt"), path("loop.txt"));
  std::string error;
  EXPECT_EQ(ov::replaceFile(path("loop.txt"), "new", error), ov::ReplaceResult::NotCreated);
  EXPECT_NE(error.find("loop.txt"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_symlink(path("loop.txt")));
  EXPECT_EQ(entries(), std::set<std::string>{"loop.txt"});
}

// Whatever stops the new contents, the old file keeps every byte, what stood at the path is still
// there, and nothing else is left behind.
TEST_F(ReplaceFileTest, AFailureLeavesTheOldFileAsItWasAndNoFileBeside) {
  const std::string old(10000, 'x');
  const std::string bigger(20000, 'y');
  write("kept.txt", old);
  fs::create_directories(folder / "folder.txt");
  ASSERT_EQ(::mkfifo(path("pipe.txt").c_str(), 0644), 0);
  fs::create_symlink(path("pipe.txt"), path("pipelink.txt"));
  const struct {
    const char* name;
    std::string target;
    ov::ReplaceResult result;
    bool sizeLimit;
  } cases[] = {
      {"a write past the size limit, as on a full disk", path("kept.txt"), ov::ReplaceResult::NotWritten, true},
      {"a folder that does not exist", path("missing/kept.txt"), ov::ReplaceResult::NotCreated, false},
      {"a folder", path("folder.txt"), ov::ReplaceResult::NotCreated, false},
      {"a pipe", path("pipe.txt"), ov::ReplaceResult::NotCreated, false},
      {"a link to a pipe", path("pipelink.txt"), ov::ReplaceResult::NotCreated, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    std::optional<FileSizeLimit> limit;
    if (c.sizeLimit) limit.emplace(4096);
    const ov::ReplaceResult result = ov::replaceFile(c.target, bigger, error);
    limit.reset();
    EXPECT_EQ(result, c.result);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(read(path("kept.txt")), old);
    EXPECT_TRUE(fs::is_directory(folder / "folder.txt"));
    EXPECT_TRUE(fs::is_fifo(path("pipe.txt")));
    EXPECT_EQ(entries(), (std::set<std::string>{"folder.txt", "kept.txt", "pipe.txt", "pipelink.txt"}));
  }
}

}  // namespace
