#include "ReplacementFiles.h"

#include "FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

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

// What cannot be replaced by a plain file is left alone, and what was added before a failure is
// not committed by it.
TEST_F(ReplacementFilesTest, FailuresNameTheFileAndReplaceNothing) {
  write("old.txt", QByteArray(5000, 'o'));
  ASSERT_TRUE(QDir(directory.path()).mkdir("folder.txt"));
  ASSERT_EQ(::mkfifo(path("pipe.txt").toLocal8Bit().constData(), 0644), 0);
  ASSERT_TRUE(QFile::link(path("pipe.txt"), path("pipelink.txt")));
  const struct {
    const char* name;
    QString file;
    ReplacementFiles::Failure failure;
    size_t sizeLimit;  // bytes a file may have, 0 for none
  } cases[] = {{"a folder that does not exist", "missing/new.txt", ReplacementFiles::NotCreated, 0},
               {"a folder", "folder.txt", ReplacementFiles::NotCreated, 0},
               {"a pipe", "pipe.txt", ReplacementFiles::NotCreated, 0},
               {"a link to a pipe", "pipelink.txt", ReplacementFiles::NotCreated, 0},
               {"a full disk", "old.txt", ReplacementFiles::NotWritten, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReplacementFiles files;
    ASSERT_TRUE(add(files, "first.txt", "first"));
    std::optional<FileSizeLimit> limit;
    if (c.sizeLimit) limit.emplace(c.sizeLimit);
    EXPECT_FALSE(add(files, c.file, QByteArray(3000, 'n')));
    limit.reset();
    EXPECT_EQ(files.failure, c.failure);
    EXPECT_EQ(files.failedPath, path(c.file));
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

}  // namespace
