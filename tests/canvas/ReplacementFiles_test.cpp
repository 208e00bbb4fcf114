#include "ReplacementFiles.h"

#include "FailingFileSystemCall.h"
#include "FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>

namespace {

class ReplacementFilesTest : public ::testing::Test {
protected:
  QString path(const QString& name) const { return directory.filePath(name); }
  QByteArray read(const QString& name) const {
    QFile file(path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
  }
  void write(const QString& name, const QByteArray& bytes) const {
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  bool add(ReplacementFiles& files, const QString& name, const QByteArray& bytes) const {
    return files.add(path(name), bytes.constData(), bytes.size());
  }
  // The names in the folder, pipes included, in order.
  std::string entries() const {
    const QDir folder(directory.path());
    return folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).join(" ").toStdString();
  }

  QTemporaryDir directory;
};

TEST_F(ReplacementFilesTest, TheFilesAreReplacedTogetherOnlyByCommit) {
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "dropped");
    write("scene.obj", "old obj");
    write("scene.mtl", "old mtl");
    {
      ReplacementFiles files;
      ASSERT_TRUE(add(files, "scene.obj", "new obj"));
      ASSERT_TRUE(add(files, "scene.mtl", "new mtl"));
      ASSERT_TRUE(add(files, "scene_tex_1.jpg", "new jpg"));
      EXPECT_EQ(read("scene.obj"), "old obj") << "nothing replaced before the commit";
      if (commit) {
        EXPECT_TRUE(files.commit());
      }
    }
    EXPECT_EQ(read("scene.obj"), commit ? "new obj" : "old obj");
    EXPECT_EQ(read("scene.mtl"), commit ? "new mtl" : "old mtl");
    EXPECT_EQ(read("scene_tex_1.jpg"), commit ? "new jpg" : "(none)");
    EXPECT_EQ(entries(), commit ? "scene.mtl scene.obj scene_tex_1.jpg" : "scene.mtl scene.obj");
  }
}

// What cannot be replaced by a plain file is left alone, what was added before a failure is not
// committed by it, and the reason names the file and what the system said.
TEST_F(ReplacementFilesTest, FailuresNameTheFileAndReplaceNothing) {
  write("old.txt", QByteArray(5000, 'o'));
  ASSERT_TRUE(QDir(directory.path()).mkdir("folder.txt"));
  ASSERT_EQ(::mkfifo(path("pipe.txt").toLocal8Bit().constData(), 0644), 0);
  ASSERT_TRUE(QFile::link(path("pipe.txt"), path("pipelink.txt")));
  using Call = FailingFileSystemCall;
  const struct {
    const char* name;
    QString file;
    ReplacementFiles::Failure failure;
    size_t sizeLimit;    // bytes a file may have, 0 for none
    Call::Call failing;  // a call of the system that fails with EIO
    QString reason;
  } cases[] = {
      {"a folder that does not exist", "missing/new.txt", ReplacementFiles::Failure::NotCreated, 0, Call::None,
       path("missing/new.txt") + ": No such file or directory"},
      {"a folder", "folder.txt", ReplacementFiles::Failure::NotCreated, 0, Call::None,
       path("folder.txt") + ": Is a directory"},
      {"a pipe", "pipe.txt", ReplacementFiles::Failure::NotCreated, 0, Call::None,
       path("pipe.txt") + ": not a plain file"},
      {"a link to a pipe", "pipelink.txt", ReplacementFiles::Failure::NotCreated, 0, Call::None,
       path("pipe.txt") + ": not a plain file"},
      {"a full disk", "old.txt", ReplacementFiles::Failure::NotWritten, 1000, Call::None,
       path("old.txt") + ": File too large"},
      {"a disk that fails to keep the bytes", "old.txt", ReplacementFiles::Failure::NotWritten, 0, Call::Fsync,
       path("old.txt") + ": Input/output error"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReplacementFiles files;
    ASSERT_TRUE(add(files, "first.txt", "first"));
    std::optional<FileSizeLimit> limit;
    if (c.sizeLimit) limit.emplace(c.sizeLimit);
    {
      const Call failing(c.failing, EIO);
      EXPECT_FALSE(add(files, c.file, QByteArray(3000, 'n')));
    }
    limit.reset();
    EXPECT_EQ(files.failure, c.failure);
    EXPECT_EQ(files.failedPath, path(c.file));
    EXPECT_EQ(files.reason, c.reason);
  }
  EXPECT_EQ(read("old.txt"), QByteArray(5000, 'o'));
  EXPECT_EQ(entries(), "folder.txt old.txt pipe.txt pipelink.txt");
}

// A link keeps naming its file: the file gets the new contents.
TEST_F(ReplacementFilesTest, ALinkIsFollowed) {
  write("target.txt", "old");
  ASSERT_TRUE(QFile::link(path("target.txt"), path("link.txt")));
  ReplacementFiles files;
  ASSERT_TRUE(add(files, "link.txt", "new"));
  ASSERT_TRUE(files.commit());
  EXPECT_TRUE(QFileInfo(path("link.txt")).isSymLink());
  EXPECT_EQ(read("target.txt"), "new");
}

// The last file added is moved into place first and the first one last: when a move fails, the
// commit fails with it, the files before it in that order are in place, and it and the files after
// it keep their old contents. No new file is left.
TEST_F(ReplacementFilesTest, ACommitThatFailsPartWayLeavesTheFirstFileAsItWas) {
  using Call = FailingFileSystemCall;
  const QStringList names = {"scene.obj", "scene.mtl", "scene_tex_1.jpg"};
  const struct {
    const char* name;
    int movesBefore;  // the moves that succeed before the failing one
    bool folderInTheWay;  // the move fails because a folder took the file's place, else by the disk
  } cases[] = {{"the picture, by the disk", 0, false},
               {"the material library, by the disk", 1, false},
               {"the material library, by a folder in its place", 1, true},
               {"the OBJ file, by the disk", 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const QString& name : names) write(name, "old " + name.toUtf8());
    ReplacementFiles files;
    for (const QString& name : names) ASSERT_TRUE(add(files, name, "new " + name.toUtf8()));
    const QString failing = names[names.size() - 1 - c.movesBefore];
    if (c.folderInTheWay) {
      ASSERT_TRUE(QFile::remove(path(failing)));
      ASSERT_TRUE(QDir(directory.path()).mkpath(failing + "/inside"));
    }
    {
      const Call disk(c.folderInTheWay ? Call::None : Call::Rename, EIO, c.movesBefore);
      EXPECT_FALSE(files.commit());
    }
    EXPECT_EQ(files.failure, ReplacementFiles::Failure::NotWritten);
    EXPECT_EQ(files.failedPath, path(failing));
    EXPECT_EQ(files.reason, path(failing) + (c.folderInTheWay ? ": Is a directory" : ": Input/output error"));
    for (int i = 0; i < names.size(); ++i) {
      const bool moved = i > names.size() - 1 - c.movesBefore;
      if (names[i] != failing || !c.folderInTheWay) {
        EXPECT_EQ(read(names[i]), (moved ? "new " : "old ") + names[i].toUtf8()) << names[i].toStdString();
      }
    }
    EXPECT_EQ(entries(), "scene.mtl scene.obj scene_tex_1.jpg") << "nothing left beside them";
    QDir(path(failing)).removeRecursively();
  }
}

// A file whose name is as long as a folder takes is replaced like any other.
TEST_F(ReplacementFilesTest, FilesWithTheLongestNamesAreReplaced) {
  for (const int length : {250, 255}) {
    SCOPED_TRACE(length);
    const QString name = QString(length - 4, 'o') + ".obj";
    write(name, "old");
    ReplacementFiles files;
    ASSERT_TRUE(add(files, name, "new")) << files.reason.toStdString();
    ASSERT_TRUE(files.commit()) << files.reason.toStdString();
    EXPECT_EQ(read(name), "new");
    EXPECT_EQ(entries(), name.toStdString());
    QFile::remove(path(name));
  }
}

}  // namespace
