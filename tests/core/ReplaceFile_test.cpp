#include "ReplaceFile.h"

#include "FailingFileSystemCall.h"
#include "FileSizeLimit.h"
#include "TestFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <utility>
#include <vector>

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

// A link that names no file yet names the file the replacement makes; the link stays, and a
// relative one is read from its own folder.
TEST_F(ReplaceFileTest, ALinkToAFileNotThereYetNamesTheFileMade) {
  fs::create_directories(folder / "links");
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link, what it names
  } cases[] = {
      {"relative, from its folder", {{"links/link.txt", "../made.txt"}}},
      {"absolute", {{"links/link.txt", path("made.txt")}}},
      {"through a second link", {{"links/link.txt", "second.txt"}, {"links/second.txt", "../made.txt"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [link, to] : c.links) fs::create_symlink(to, folder / link);
    std::string error;
    ASSERT_EQ(ov::replaceFile(path("links/link.txt"), "new", error), ov::ReplaceResult::Replaced) << error;
    EXPECT_EQ(read(path("made.txt")), "new");
    for (const auto& [link, to] : c.links) EXPECT_EQ(fs::read_symlink(folder / link), to);
    EXPECT_EQ(entries(), (std::set<std::string>{"links", "made.txt"}));
    for (const auto& [link, to] : c.links) fs::remove(folder / link);
    fs::remove(folder / "made.txt");
  }
  // A link into a folder that is not there makes nothing.
  fs::create_symlink("missing/made.txt", path("links/link.txt"));
  std::string error;
  EXPECT_EQ(ov::replaceFile(path("links/link.txt"), "new", error), ov::ReplaceResult::NotCreated);
  EXPECT_EQ(error, path("links/missing/made.txt") + ": No such file or directory");
  EXPECT_TRUE(fs::is_symlink(path("links/link.txt")));
  EXPECT_EQ(entries(), std::set<std::string>{"links"});
}

// Whether the bytes form whole UTF-8 characters.
bool isWholeUtf8(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > bytes.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// A file whose name is as long as a folder takes is still replaced: the new file beside it has a
// name the folder takes too, its name cut at the start of a character.
TEST_F(ReplaceFileTest, FilesWithTheLongestNamesAreReplaced) {
  std::string accented;
  while (accented.size() < 246) accented += "\xc3\xa9";  // é
  // One of the two accented names is cut inside a character unless the cut looks for its start.
  for (const std::string& name : {std::string(241, 'p') + ".ovborder", accented + ".ovborder",
                                  "x" + accented.substr(2) + ".ovborder", std::string(255, 'n')}) {
    SCOPED_TRACE(name.size());
    write(name, "old");
    std::string error;
    const FailingFileSystemCall renames(FailingFileSystemCall::None, 0);
    ASSERT_EQ(ov::replaceFile(path(name), "new", error), ov::ReplaceResult::Replaced) << error;
    EXPECT_EQ(read(path(name)), "new");
    EXPECT_EQ(entries(), std::set<std::string>{name});
    ASSERT_EQ(FailingFileSystemCall::renamed().size(), 1u);
    const fs::path made = FailingFileSystemCall::renamed()[0].from;
    EXPECT_EQ(made.parent_path(), folder);
    EXPECT_LE(made.filename().string().size(), 255u);
    EXPECT_TRUE(isWholeUtf8(made.filename().string())) << made;
    fs::remove(path(name));
  }
}

// Links in a loop name no file and no folder: nothing is made, there or anywhere else.
TEST_F(ReplaceFileTest, LinksInALoopAreRefused) {
  fs::create_symlink(path("loop.txt"), path("loop.txt"));
  std::string error;
  EXPECT_EQ(ov::replaceFile(path("loop.txt"), "new", error), ov::ReplaceResult::NotCreated);
  EXPECT_EQ(error, path("loop.txt") + ": Too many levels of symbolic links");
  EXPECT_TRUE(fs::is_symlink(path("loop.txt")));
  EXPECT_EQ(entries(), std::set<std::string>{"loop.txt"});
}

// Whatever stops the new contents, the old file keeps every byte, what stood at the path is still
// there, nothing else is left behind, and the error names the file and the system's reason.
TEST_F(ReplaceFileTest, AFailureLeavesTheOldFileAsItWasAndNoFileBeside) {
  const std::string old(10000, 'x');
  const std::string bigger(20000, 'y');
  write("kept.txt", old);
  fs::create_directories(folder / "folder.txt");
  ASSERT_EQ(::mkfifo(path("pipe.txt").c_str(), 0644), 0);
  fs::create_symlink(path("pipe.txt"), path("pipelink.txt"));
  using Call = FailingFileSystemCall;
  const struct {
    const char* name;
    std::string target;
    ov::ReplaceResult result;
    bool sizeLimit;
    Call::Call failing;  // a call of the system that fails, with EIO unless named
    std::string error;
  } cases[] = {
      {"a write past the size limit", path("kept.txt"), ov::ReplaceResult::NotWritten, true, Call::None,
       path("kept.txt") + ": File too large"},
      {"a full disk", path("kept.txt"), ov::ReplaceResult::NotWritten, false, Call::Write,
       path("kept.txt") + ": No space left on device"},
      {"a disk that fails to keep the bytes", path("kept.txt"), ov::ReplaceResult::NotWritten, false, Call::Fsync,
       path("kept.txt") + ": Input/output error"},
      {"a disk that fails to rename", path("kept.txt"), ov::ReplaceResult::NotWritten, false, Call::Rename,
       path("kept.txt") + ": Input/output error"},
      {"a folder that does not exist", path("missing/kept.txt"), ov::ReplaceResult::NotCreated, false, Call::None,
       path("missing/kept.txt") + ": No such file or directory"},
      {"a folder", path("folder.txt"), ov::ReplaceResult::NotCreated, false, Call::None,
       path("folder.txt") + ": Is a directory"},
      {"a pipe", path("pipe.txt"), ov::ReplaceResult::NotCreated, false, Call::None,
       path("pipe.txt") + ": not a plain file"},
      {"a link to a pipe", path("pipelink.txt"), ov::ReplaceResult::NotCreated, false, Call::None,
       path("pipe.txt") + ": not a plain file"},
      {"a name longer than a folder takes", path(std::string(256, 'n')), ov::ReplaceResult::NotCreated, false,
       Call::None, path(std::string(256, 'n')) + ": File name too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    std::optional<FileSizeLimit> limit;
    if (c.sizeLimit) limit.emplace(4096);
    ov::ReplaceResult result;
    {
      const Call failing(c.failing, c.failing == Call::Write ? ENOSPC : EIO);
      result = ov::replaceFile(c.target, bigger, error);
    }
    limit.reset();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(read(path("kept.txt")), old);
    EXPECT_TRUE(fs::is_directory(folder / "folder.txt"));
    EXPECT_TRUE(fs::is_fifo(path("pipe.txt")));
    EXPECT_EQ(entries(), (std::set<std::string>{"folder.txt", "kept.txt", "pipe.txt", "pipelink.txt"}));
  }
}

}  // namespace
