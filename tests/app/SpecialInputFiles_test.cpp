// Every path the program reads a file from, with a special file in place of the file: each reader
// must return within a second and say why the file was not taken.
#include "AppSettings.h"
#include "CobExchange.h"
#include "FakeViewport.h"
#include "ModalAnswerer.h"
#include "QGLWindow.h"
#include "RendererChoice.h"
#include "ServiceCredentials.h"
#include "SettingsFile.h"
#include "SpecialFiles.h"
#include "TemporaryWorkingDirectory.h"
#include "orvane.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

// The reasons are the ends of sentences or whole ones: either way they say this.
const std::string kNotRegular = "not a regular file";

// A reader of one input path: where the special file goes (in the working directory) and the call
// that reads it, giving what the user or the console is told. A silent reader tells nobody: a file
// it cannot read leaves its default in place without a word.
struct Reader {
  const char* what;
  std::string file;
  std::function<std::string()> read;
  bool silent = false;
};

class SpecialInputFilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    cv::Mat photo(24, 32, CV_8UC3, cv::Scalar(30, 80, 160));
    ASSERT_TRUE(cv::imwrite(picturePath(), photo));
  }

  std::string picturePath() const { return (directory.path() / "mug.png").string(); }
  std::string at(const std::string& name) const { return (directory.path() / name).string(); }

  // What the reader wrote on standard error while it ran.
  static std::string consoleOf(const std::function<void()>& read) {
    ::testing::internal::CaptureStderr();
    read();
    return ::testing::internal::GetCapturedStderr();
  }

  std::vector<Reader> readers() {
    return {
        {"the picture, read by the core", "special.png",
         [this] {
           std::string problem;
           core.readPicture(at("special.png"), &problem);
           return problem;
         }},
        {"the picture, opened on the canvas", "special.png",
         [this] {
           ModalAnswerer answerer;
           canvas().loadImage(at("special.png"));
           return answerer.seen.join("\n").toStdString();
         }},
        {"the background picture", "background.png",
         [this] {
           std::string problem;
           if (!core.loadImage(picturePath(), false)) return std::string("the picture did not open");
           core.setBackgroundFromFile(at("background.png"), &problem);
           return problem;
         }},
        {"the border file", "mug.ovborder",
         [this] {
           std::string console = consoleOf([this] { core.loadImage(picturePath(), false); });
           return core.borderFileProblem + "\n" + console;
         }},
        {"the settings file, for the anti-aliasing flag", "settings.xml",
         [] { return consoleOf(readAntiAliasSetting); }},
        {"the settings file, for the settings", "settings.xml",
         [this] { return consoleOf([this] { readSettings(core, settings); }); }},
        {"the renderer choice", "gl.txt",
         [this] {
           bool software = false;
           const std::string console = consoleOf([&] { software = softwareRendererRequested(at("gl.txt")); });
           return console + (software ? "the software renderer was chosen" : "");
         },
         true},
        {"the edge-service credentials", "cob-credentials",
         [this] { return loadServiceCredentials(settings, at("cob-credentials")); }},
        {"the upload of the edge service", "special.png",
         [this] {
           CobExchange exchange;
           QString reason = "nothing came";
           QObject::connect(&exchange, &CobExchange::failed, [&](const QString& failure) { reason = failure; });
           QObject::connect(&exchange, &CobExchange::succeeded, [&] { reason = "the upload was taken"; });
           CobRequest request;
           request.picturePath = at("special.png");
           // Nobody listens there: what is sent fails otherwise.
           request.server = "127.0.0.1:1";
           request.headBytes = 50;
           request.key = std::string(32, 'k');
           request.iv = std::string(16, 'v');
           request.pictureSize = cv::Size(32, 24);
           request.timeoutMs = 20000;
           if (!exchange.start(request)) return std::string("the request did not start");
           const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
           while (reason == "nothing came" && std::chrono::steady_clock::now() < until) QTest::qWait(5);
           return reason.toStdString();
         }},
    };
  }

  QGLWindow& canvas() {
    if (!window) window = std::make_unique<QGLWindow>();
    return *window;
  }

  TemporaryWorkingDirectory directory;
  // The core owns its viewport.
  ov::Orvane core{new FakeViewport()};
  AppSettings settings;
  std::unique_ptr<QGLWindow> window;
};

TEST_F(SpecialInputFilesTest, EveryReaderRefusesASpecialFileAtOnceAndSaysWhy) {
  for (const Reader& reader : readers()) {
    for (const SpecialCase& c : kSpecialCases) {
      SCOPED_TRACE(std::string(reader.what) + ", " + c.what);
      SpecialFile special(at(reader.file), c.kind);
      ASSERT_TRUE(special.made());
      std::string reason;
      const double seconds = secondsToRead(special, [&] { reason = reader.read(); });
      EXPECT_LT(seconds, 1.0);
      if (reader.silent)
        EXPECT_EQ(reason, "");
      else
        EXPECT_NE(reason.find(kNotRegular), std::string::npos) << "the reason given: \"" << reason << '"';
    }
  }
}

}  // namespace
