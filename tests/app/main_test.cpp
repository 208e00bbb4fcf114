#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

// The libraries the dynamic loader maps when the program starts, one a line (as ldd lists them).
QString librariesLoadedAtStart() {
  QProcess loader;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("LD_TRACE_LOADED_OBJECTS", "1");
  loader.setProcessEnvironment(environment);
  loader.start(ORVANE_PROGRAM, QStringList());
  if (!loader.waitForFinished(30000)) return {};
  return QString::fromLocal8Bit(loader.readAllStandardOutput());
}

// The image library's picture codecs bring more than a hundred libraries, whose loading took a
// quarter of the program's start-up: the program loads them, through its own library of them, once
// its first frame is shown, so it must be linked with neither.
TEST(ProgramStart, DoesNotLoadThePictureCodecsBeforeItsFirstFrame) {
  const QString libraries = librariesLoadedAtStart();
  ASSERT_TRUE(libraries.contains("libQt5Widgets")) << libraries.toStdString();
  ASSERT_TRUE(libraries.contains("libopencv_imgproc")) << libraries.toStdString();
  EXPECT_FALSE(libraries.contains("libopencv_imgcodecs")) << libraries.toStdString();
  EXPECT_FALSE(libraries.contains("liborvane_picture_codecs")) << libraries.toStdString();
  EXPECT_FALSE(libraries.contains("libgdal")) << libraries.toStdString();
}

}  // namespace
