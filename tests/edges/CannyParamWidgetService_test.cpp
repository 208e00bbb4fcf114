#include "CannyParamWidget.h"

#include "EdgeServiceStandIn.h"
#include "ModalAnswerer.h"
#include "QGLWindow.h"
#include "WaitingWidget.h"
#include "orvane.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QHostAddress>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <fstream>
#include <iterator>
#include <memory>

namespace {

const std::string kKey = "00112233445566778899aabbccddeeff";
const std::string kIv = "0f1e2d3c4b5a6978";
constexpr int kCols = 48, kRows = 32;

const QString kPrefix = "Online Retrieval|Cannot retrieve border from server: ";
const QString kDown = ". The specified server may be down for maintainance.";

// The edge window of a canvas holding a small picture, with the upload credentials set and the
// stand-in service as its server. Message boxes are answered with Yes (or Ok) and their texts
// kept; the waiting window and the edge window are left to the test.
class ServiceTest : public ::testing::Test {
protected:
  void SetUp() override {
    answerer = std::make_unique<ModalAnswerer>([this](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (!box) return;
      boxes << box->windowTitle() + "|" + box->text();
      QAbstractButton* button = box->button(QMessageBox::Yes);
      (button ? button : box->button(QMessageBox::Ok))->click();
    });
    canvas = std::make_unique<QGLWindow>();
    cv::Mat picture(kRows, kCols, CV_8UC3, cv::Scalar(40, 90, 140));
    cv::circle(picture, {24, 16}, 9, cv::Scalar(200, 220, 240), cv::FILLED);
    picturePath = directory.filePath("mug \"tall\".png").toStdString();
    ASSERT_TRUE(cv::imwrite(picturePath, picture));
    ASSERT_TRUE(canvas->core->loadImage(picturePath, false));
    std::ifstream file(picturePath, std::ios::binary);
    service.expectedFile.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    canvas->settings.cobKey = kKey;
    canvas->settings.cobIv = kIv;
    canvas->settings.cobServer = service.address().toStdString();
    edges = canvas->edgeWindow;
    edges->resetForShow();
    edges->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(edges));
    edges->ui.onlineRadioButton->click();
  }

  // Presses Retrieve and waits until the reply has been handled.
  void retrieve() {
    edges->ui.cobConnectButton->click();
    for (int i = 0; i < 500 && (edges->waitingWidget->isVisible() || QApplication::activeModalWidget() != edges); ++i)
      QTest::qWait(10);
    ASSERT_FALSE(edges->waitingWidget->isVisible());
  }

  // The window as a failed retrieval must leave it.
  void expectUnchanged() {
    EXPECT_FALSE(edges->cobReady);
    EXPECT_TRUE(edges->ui.cobConnectButton->isEnabled());
    EXPECT_FALSE(edges->ui.cobThresSlider->isEnabled());
    EXPECT_EQ(edges->edgeMethod, EdgeCanny);
    EXPECT_TRUE(edges->cobProbabilities.empty());
  }

  std::unique_ptr<ModalAnswerer> answerer;
  QStringList boxes;
  QTemporaryDir directory;
  std::string picturePath;
  EdgeServiceStandIn service{kKey, kIv};
  std::unique_ptr<QGLWindow> canvas;
  CannyParamWidget* edges = nullptr;
};

TEST_F(ServiceTest, SuccessfulReplyIsThresholdedAndPreviewed) {
  bool waitingShownModal = false;
  service.onRequest = [&] {
    waitingShownModal = edges->waitingWidget->isVisible() && QApplication::activeModalWidget() == edges->waitingWidget;
  };
  // (0, 0) is set, (-1, 5) and (2, width) are skipped, (3, 7) is exactly at the threshold of 20.
  service.reply = R"({"status": "success", "rows": [0, -1, 2, 3, 10], "cols": [0, 5, 48, 7, 10],
                      "values": [0.9, 1.0, 1.0, 0.2, 0.45, 0.99]})";
  retrieve();
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
  ASSERT_EQ(service.requests.size(), 1u);
  const EdgeServiceStandIn::Request& request = service.requests[0];
  EXPECT_TRUE(request.problems.empty()) << request.problems.front();
  EXPECT_EQ(request.fileName, "mug %22tall%22.png") << "the base name, its quotes encoded";
  EXPECT_TRUE(waitingShownModal);

  ASSERT_EQ(edges->cobProbabilities.size(), cv::Size(kCols, kRows));
  ASSERT_EQ(edges->cobProbabilities.type(), CV_64FC1);
  cv::Mat expected(kRows, kCols, CV_64FC1, cv::Scalar(0));
  expected.at<double>(0, 0) = 0.9;
  expected.at<double>(3, 7) = 0.2;
  expected.at<double>(10, 10) = 0.45;
  EXPECT_EQ(cv::norm(edges->cobProbabilities, expected, cv::NORM_INF), 0);
  EXPECT_TRUE(edges->cobReady);
  EXPECT_FALSE(edges->ui.cobConnectButton->isEnabled());
  EXPECT_TRUE(edges->ui.cobThresSlider->isEnabled());
  EXPECT_EQ(edges->edgeMethod, EdgeCob);
  EXPECT_EQ(cv::countNonZero(edges->cobEdges), 2) << "0.2 at threshold 20 is no edge";
  EXPECT_EQ(edges->cobEdges.at<uchar>(0, 0), 255);
  ASSERT_FALSE(edges->ui.perviewLabel->pixmap(Qt::ReturnByValue).isNull());
  EXPECT_EQ(edges->ui.perviewLabel->pixmap(Qt::ReturnByValue).size(), QSize(kCols, kRows));

  edges->ui.cobThresSlider->setValue(50);
  EXPECT_EQ(cv::countNonZero(edges->cobEdges), 1);
  edges->ui.cobThresSlider->setValue(19);
  EXPECT_EQ(cv::countNonZero(edges->cobEdges), 3);

  // Canny and back to COB: the held probabilities again, without a new request.
  QTest::mouseClick(edges->ui.cannyRadioButton, Qt::LeftButton);
  EXPECT_EQ(edges->edgeMethod, EdgeCanny);
  QTest::mouseClick(edges->ui.onlineRadioButton, Qt::LeftButton);
  EXPECT_EQ(edges->edgeMethod, EdgeCob);
  EXPECT_EQ(cv::countNonZero(edges->cobEdges), 3);
  EXPECT_EQ(service.requests.size(), 1u);

  // Ok hands the thresholded map to the core, bottom row first, and labels its curves.
  QSignalSpy confirmed(edges, &CannyParamWidget::edgeConfirmed);
  edges->emitOnConfirm = true;
  edges->ui.buttonBox->button(QDialogButtonBox::Ok)->click();
  EXPECT_FALSE(edges->isVisible());
  EXPECT_EQ(confirmed.count(), 1);
  EXPECT_EQ(canvas->core->borderSource, BorderFromEdgeImage);
  EXPECT_TRUE(canvas->core->labelsValid);
  ASSERT_EQ(canvas->core->labelMap.size(), cv::Size(kCols, kRows));
}

TEST_F(ServiceTest, ServiceFailuresAndMalformedRepliesAreReportedAndChangeNothing) {
  struct Case {
    int status;
    const char* reply;
    QString box;
  };
  const Case cases[] = {
      {200, R"({"status": "error", "info": "busy"})", kPrefix + "busy"},
      {200, "<html><body>Service unavailable</body></html>", kPrefix + "the reply is not JSON"},
      {200, R"(["success"])", kPrefix + "the reply is not a JSON object"},
      {200, R"({"status": "failed"})", kPrefix + "the reply reports a failure without a reason"},
      {200, R"({"status": "success", "rows": "0", "cols": [0], "values": [1]})",
       kPrefix + "the reply has no \"rows\" array"},
      {200, R"({"status": "success", "rows": [0], "cols": [0.5], "values": [1]})",
       kPrefix + "the \"cols\" array holds a number that is not a column"},
      {200, R"({"status": "success", "rows": [0], "cols": [0], "values": ["high"]})",
       kPrefix + "the \"values\" array holds an element that is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    boxes.clear();
    service.status = c.status;
    service.reply = c.reply;
    retrieve();
    EXPECT_EQ(boxes, QStringList{c.box});
    expectUnchanged();
  }
  EXPECT_EQ(service.requests.size(), std::size(cases));
}

TEST_F(ServiceTest, NetworkErrorsAreReportedWithTheNetworkLayersDescription) {
  service.status = 500;
  service.reply = R"({"status": "success", "rows": [], "cols": [], "values": []})";
  retrieve();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].startsWith(kPrefix)) << boxes[0].toStdString();
  EXPECT_TRUE(boxes[0].contains("Internal Server Error")) << boxes[0].toStdString();
  EXPECT_TRUE(boxes[0].endsWith(kDown)) << boxes[0].toStdString();
  expectUnchanged();

  // A port nobody listens on.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const quint16 port = closed.serverPort();
  closed.close();
  canvas->settings.cobServer = "127.0.0.1:" + std::to_string(port);
  boxes.clear();
  retrieve();
  EXPECT_EQ(boxes, QStringList{kPrefix + "Connection refused" + kDown});
  expectUnchanged();
}

TEST_F(ServiceTest, ServerThatNeverAnswersIsGivenUpAfterTheTimeLimit) {
  service.silent = true;
  edges->cobTimeoutMs = 400;
  retrieve();
  ASSERT_EQ(service.requests.size(), 1u);
  EXPECT_EQ(boxes, QStringList{kPrefix + "the server did not answer within 0.4 seconds" + kDown});
  expectUnchanged();
}

TEST_F(ServiceTest, AbortInTheWaitingWindowGivesUpTheRequestQuietly) {
  service.silent = true;
  bool abortNext = true;
  service.onRequest = [this, &abortNext] {
    if (!abortNext) return;
    abortNext = false;
    QMetaObject::invokeMethod(
        edges->waitingWidget,
        [this] { edges->waitingWidget->ui.buttonBox->button(QDialogButtonBox::Abort)->click(); }, Qt::QueuedConnection);
  };
  retrieve();
  ASSERT_EQ(service.requests.size(), 1u);
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
  expectUnchanged();
  // Retrieve works again afterwards.
  service.silent = false;
  service.reply = R"({"status": "success", "rows": [1], "cols": [1], "values": [0.7]})";
  retrieve();
  EXPECT_TRUE(edges->cobReady);
}

TEST_F(ServiceTest, UploadParametersThatCannotWorkSendNothing) {
  struct Case {
    std::string key, iv;
    int head;
    const char* says;
  };
  const Case cases[] = {
      {kKey.substr(1), kIv, 50, "key must be 32 characters long, not 31"},
      {kKey, kIv + "0", 50, "initialisation vector must be 16 characters long, not 17"},
      {"", kIv, 50, "key is missing"},
      {kKey, kIv, -1, "between 0 and 65503, not -1"},
      {kKey, kIv, 70000, "between 0 and 65503, not 70000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    boxes.clear();
    canvas->settings.cobKey = c.key;
    canvas->settings.cobIv = c.iv;
    canvas->settings.cobHeadBytes = c.head;
    edges->ui.cobConnectButton->click();
    QTest::qWait(100);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(kPrefix));
    EXPECT_TRUE(boxes[0].contains(c.says)) << boxes[0].toStdString();
    if (!c.key.empty()) {
      EXPECT_FALSE(boxes[0].contains(QString::fromStdString(c.key))) << "the key is never shown";
    }
    EXPECT_FALSE(boxes[0].contains(QString::fromStdString(kIv))) << "the vector is never shown";
    EXPECT_FALSE(edges->waitingWidget->isVisible());
    expectUnchanged();
  }
  EXPECT_TRUE(service.requests.empty());
}

TEST_F(ServiceTest, CobEdgesOfAnotherSizeAreRefusedAndTheWindowStaysOpen) {
  service.reply = R"({"status": "success", "rows": [1], "cols": [1], "values": [0.7]})";
  retrieve();
  ASSERT_TRUE(edges->cobReady);
  // The picture the edges were made for has gone.
  canvas->core->picture = cv::Mat(kRows + 1, kCols, CV_8UC3, cv::Scalar::all(0));
  const cv::Mat labels = canvas->core->getLabelMap();
  QSignalSpy confirmed(edges, &CannyParamWidget::edgeConfirmed);
  edges->emitOnConfirm = true;
  boxes.clear();
  edges->ui.buttonBox->button(QDialogButtonBox::Ok)->click();
  QTest::qWait(100);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].startsWith("Border Detection|The edges found do not fit the picture")) << boxes[0].toStdString();
  EXPECT_TRUE(edges->isVisible());
  EXPECT_EQ(confirmed.count(), 0);
  EXPECT_EQ(canvas->core->getLabelMap().data, labels.data);
}

TEST_F(ServiceTest, UnreadablePictureFileUploadsTheStreamOfNoBytes) {
  canvas->core->picturePath = directory.filePath("gone.png").toStdString();
  service.expectedFile.clear();
  service.reply = R"({"status": "success", "rows": [], "cols": [], "values": []})";
  retrieve();
  ASSERT_EQ(service.requests.size(), 1u);
  EXPECT_TRUE(service.requests[0].problems.empty()) << service.requests[0].problems.front();
  EXPECT_EQ(service.requests[0].fileName, "gone.png");
  EXPECT_TRUE(edges->cobReady);
  EXPECT_EQ(cv::countNonZero(edges->cobEdges), 0);
}

}  // namespace
