#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <map>

namespace {

// Under a limit on the size of a file (`ulimit -f`) a write past it ends a process that does not
// ignore SIGXFSZ. The program, started as it starts, with the signal at its default, fails each save
// instead: with the box or line it always gives, naming the reason, and with every file already in
// the folder byte for byte as it was and nothing left beside them.
TEST(SavesUnderAFileSizeLimit, FailWithTheirUsualMessagesAndLeaveTheFolderAsItWas) {
  QTemporaryDir folder;
  cv::Mat photo(48, 64, CV_8UC3, cv::Scalar(30, 30, 30));
  cv::rectangle(photo, cv::Rect(16, 12, 32, 24), cv::Scalar(220, 220, 220), cv::FILLED);
  ASSERT_TRUE(cv::imwrite(folder.filePath("photo.png").toStdString(), photo));
  std::map<QString, QByteArray> old = {{"photo.ovborder", "1\n0\n\n"},
                                       {"scene.obj", "# old export\n"},
                                       {"shot.png", "old shot"},
                                       {"settings.xml", "<Settings/>\n"}};
  for (const auto& [name, bytes] : old) {
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  QFile picture(folder.filePath("photo.png"));
  ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
  old["photo.png"] = picture.readAll();

  // Every file the program saves is larger than the limit.
  QProcess program;
  program.setWorkingDirectory(folder.path());
  program.start(SAVES_PROGRAM, {"64"});
  ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not end";
  const QString output = QString::fromLocal8Bit(program.readAllStandardOutput());
  ASSERT_EQ(program.exitStatus(), QProcess::NormalExit) << "ended by the signal " << program.exitCode();
  EXPECT_EQ(program.exitCode(), 0);

  const QString tooLarge = ": File too large";
  for (const QString& told :
       {"Save Border|The border file could not be written. The border file already there is unchanged.\nphoto.ovborder" +
            tooLarge + "\n--\n",
        "Export Mesh|The export could not be written in full. The files already there are unchanged.\n" +
            folder.filePath("scene.obj") + tooLarge + "\n--\n",
        "Capture Screenshot|The screenshot could not be saved.\n" + folder.filePath("shot.png") + tooLarge + "\n--\n",
        QString("Write File Error: 4\n"),
        "Settings|The settings could not be saved to \"settings.xml\" in the working folder. They are in "
        "effect until the program ends; the file keeps the settings saved before.\nsettings.xml" +
            tooLarge + "\n--\n"})
    EXPECT_TRUE(output.contains(told)) << told.toStdString() << " not in:\n" << output.toStdString();
  for (const auto& [name, bytes] : old) {
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes) << name.toStdString();
  }
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            (QStringList{"photo.ovborder", "photo.png", "scene.obj", "settings.xml", "shot.png"}))
      << "nothing left beside them";
}

}  // namespace
