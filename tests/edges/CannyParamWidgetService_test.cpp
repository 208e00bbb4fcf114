#include "CannyParamWidget.h"

#include "CobExchange.h"
#include "EdgeServiceStandIn.h"
#include "ModalAnswerer.h"
#include "QGLWindow.h"
#include "SpecialFiles.h"
#include "TemporaryWorkingDirectory.h"
#include "WaitingWidget.h"
#include "orvane.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>

namespace {

const std::string kKey = "00112233445566778899aabbccddeeff";
const std::string kIv = "0f1e2d3c4b5a6978";
// Size of the picture made in SetUp; a pixel named in a reply at row -1 or column 48 lies outside
// it and is skipped.
constexpr int kCols = 48, kRows = 32;

// Every retrieval failure box starts with this, recorded as window title, a bar, then the text.
const QString kPrefix = "Online Retrieval|Cannot retrieve border from server: ";
// Ends only failures of the network layer (HTTP errors, refused connections, timeouts); a reply
// whose content is wrong ends without it.
const QString kDown = ". The specified server may be down for maintainance.";
// 48 x 32 pixels of 64 bytes each and 1 MiB: 1146880 bytes.
const QString kTooLarge = kPrefix + "the reply is larger than the 1.1 MB that a picture of 48 x 32 pixels can need.";
using Delivery = EdgeServiceStandIn::Delivery;

// The edge window of a canvas holding a small picture, the stand-in service as its server and the
// upload credentials in the working directory, put there after the canvas was made. Message boxes
// are answered with Yes (or Ok) and their texts and formats kept; the waiting window and the edge
// window are left to the test.
class ServiceTest : public ::testing::Test {
protected:
  void SetUp() override {
    answerer = std::make_unique<ModalAnswerer>([this](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (!box) return;
      // Kept as one "title|text" string so a test compares a single value; the text format is kept
      // so hostile info can be checked to show as plain text.
      boxes << box->windowTitle() + "|" + box->text();
      formats << box->textFormat();
      // Yes is preferred, so a question goes ahead; a box without Yes gets Ok.
      QAbstractButton* button = box->button(QMessageBox::Yes);
      (button ? button : box->button(QMessageBox::Ok))->click();
    });
    canvas = std::make_unique<QGLWindow>();
    cv::Mat picture(kRows, kCols, CV_8UC3, cv::Scalar(40, 90, 140));
    cv::circle(picture, {24, 16}, 9, cv::Scalar(200, 220, 240), cv::FILLED);
    // A space and quotes in the name make the upload encode it; the success test expects "mug
    // %22tall%22.png".
    picturePath = directory.filePath("mug \"tall\".png").toStdString();
    ASSERT_TRUE(cv::imwrite(picturePath, picture));
    ASSERT_TRUE(canvas->core->loadImage(picturePath, false));
    std::ifstream file(picturePath, std::ios::binary);
    service.expectedFile.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // Written only after the canvas exists, so a window that read the file only at start-up would
    // fail CredentialsFilePutInPlaceAfterStartUpIsTaken.
    service.writeCredentials();
    canvas->settings.cobServer = service.address().toStdString();
    edges = canvas->edgeWindow;
    edges->resetForShow();
    edges->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(edges));
    // Shows the COB page; before any retrieval this leaves edgeMethod at EdgeCanny, as
    // expectUnchanged checks.
    edges->ui.onlineRadioButton->click();
  }

  // Presses Retrieve and waits until the reply has been handled.
  void retrieve() {
    edges->ui.cobConnectButton->click();
    // Polls every 10 ms for up to 5 s until the waiting window has gone and the edge window is
    // again the active modal widget; while a box is still up the box is the modal widget, so the
    // loop also waits for it.
    for (int i = 0; i < 500 && (edges->waitingWidget->isVisible() || QApplication::activeModalWidget() != edges); ++i)
      QTest::qWait(10);
    // Only the waiting window decides failure here: a retrieval still showing it after 5 s counts
    // as hung.
    ASSERT_FALSE(edges->waitingWidget->isVisible());
  }

  // The window as a failed retrieval must leave it.
  void expectUnchanged() {
    // No probabilities held, Retrieve still pressable and the threshold slider off, so another
    // retrieval can start from scratch.
    EXPECT_FALSE(edges->cobReady);
    EXPECT_TRUE(edges->ui.cobConnectButton->isEnabled());
    EXPECT_FALSE(edges->ui.cobThresSlider->isEnabled());
    EXPECT_EQ(edges->edgeMethod, EdgeCanny);
    EXPECT_TRUE(edges->cobProbabilities.empty());
  }

  // Until the work beside the event loop (the upload's preparation, the request, the reply's
  // reading) has ended and its thread has gone.
  void waitUntilRead() {
    // The exchange's worker threads are its children; the wait ends when none remain, or fails
    // after 3 s.
    for (int i = 0; i < 300 && !exchange()->findChildren<QThread*>().isEmpty(); ++i) QTest::qWait(10);
    ASSERT_TRUE(exchange()->findChildren<QThread*>().isEmpty());
  }

  CobExchange* exchange() const { return edges->findChild<CobExchange*>(); }
  // Runs handOver on the GUI thread once a reply has come whole, as the exchange hands it over.
  QMetaObject::Connection atHandOver(std::function<void()> handOver) const {
    // The returned connection lets a test disconnect the handler before a later retrieval.
    return QObject::connect(exchange(), &CobExchange::replyReceived, edges, std::move(handOver));
  }

  // Declared first, so it is destroyed last, after everything that wrote files in the working
  // directory.
  TemporaryWorkingDirectory workingDirectory;
  std::unique_ptr<ModalAnswerer> answerer;
  QStringList boxes;
  QList<Qt::TextFormat> formats;
  QTemporaryDir directory;
  std::string picturePath;
  EdgeServiceStandIn service{kKey, kIv};
  std::unique_ptr<QGLWindow> canvas;
  // Owned by canvas and valid only while canvas lives.
  CannyParamWidget* edges = nullptr;
};

TEST_F(ServiceTest, SuccessfulReplyIsThresholdedAndPreviewed) {
  bool waitingShownModal = false;
  service.onRequest = [&] {
    // Sampled when the request arrives, that is, mid-retrieval: the waiting window must be up and
    // be the modal one.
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

  // Worked through the reply: (0,0) gets 0.9, (-1,5) and (2,48) fall outside, (3,7) gets 0.2,
  // (10,10) gets 0.45; the sixth value has no row or column and is dropped.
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
  // The slider's 20 is read as 0.2 and only values strictly above it are edges: 0.9 and 0.45, so
  // 2.
  EXPECT_EQ(cv::countNonZero(edges->cobEdges), 2) << "0.2 at threshold 20 is no edge";
  EXPECT_EQ(edges->cobEdges.at<uchar>(0, 0), 255);
  ASSERT_FALSE(edges->ui.perviewLabel->pixmap(Qt::ReturnByValue).isNull());
  EXPECT_EQ(edges->ui.perviewLabel->pixmap(Qt::ReturnByValue).size(), QSize(kCols, kRows));

  // At 50 only 0.9 is above 0.5; at 19 the values 0.9, 0.45 and 0.2 are above 0.19, so 3.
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
  // Each case is a status-200 reply failing a different content check, so its box ends with the
  // reason and not with kDown.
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
    // Cleared per case so each comparison sees only that case's single box.
    boxes.clear();
    service.status = c.status;
    service.reply = c.reply;
    retrieve();
    EXPECT_EQ(boxes, QStringList{c.box});
    expectUnchanged();
  }
  // One request per case: every failure arises in handling the reply, after the request was sent.
  EXPECT_EQ(service.requests.size(), std::size(cases));
}

TEST_F(ServiceTest, NetworkErrorsAreReportedWithTheNetworkLayersDescription) {
  service.status = 500;
  service.reply = R"({"status": "success", "rows": [], "cols": [], "values": []})";
  // An HTTP 500 is reported with the network layer's own description between the prefix and kDown.
  retrieve();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].startsWith(kPrefix)) << boxes[0].toStdString();
  EXPECT_TRUE(boxes[0].contains("Internal Server Error")) << boxes[0].toStdString();
  EXPECT_TRUE(boxes[0].endsWith(kDown)) << boxes[0].toStdString();
  expectUnchanged();

  // A port nobody listens on.
  QTcpServer closed;
  // Port 0 asks for a free port; closing the listener leaves a port that refuses connections.
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const quint16 port = closed.serverPort();
  closed.close();
  canvas->settings.cobServer = "127.0.0.1:" + std::to_string(port);
  boxes.clear();
  retrieve();
  EXPECT_EQ(boxes, QStringList{kPrefix + "Connection refused" + kDown});
  expectUnchanged();
}

TEST_F(ServiceTest, HostileRepliesAreBoundedInTimeAndSizeAndShownAsPlainText) {
  const QByteArray success = R"({"status": "success", "rows": [1], "cols": [1], "values": [0.7]})";
  // Follows from the 400 ms cobTimeoutMs set in the first two cases.
  const QString late = kPrefix + "the server did not answer within 0.4 seconds" + kDown;
  QString lines, firstTen;
  for (int i = 1; i <= 30; ++i) lines += QString("line %1\n").arg(i);
  // Info longer than ten lines shows its first ten and an ellipsis.
  firstTen = lines.section('\n', 0, 9) + QChar(0x2026);
  const QString html = R"(<b>busy</b> <a href="file:///etc/passwd">details</a><img src="/tmp/x.png">)";
  const auto failure = [](const QString& info) {
    return QJsonDocument(QJsonObject{{"status", "error"}, {"info", info}}).toJson();
  };
  struct Case {
    const char* what;
    Delivery delivery;
    QByteArray reply;
    qint64 padding;
    int timeoutMs;
    QString box;
  };
  // The trickle case sends bytes steadily yet still times out, so the limit covers the whole
  // exchange and not only silence; the size cases get 120 s so only the size limit can end them.
  // The gzip body is not inflated, since identity encoding was asked for, so it fails as not JSON;
  // 100000 characters of info show as 500 and an ellipsis.
  const Case cases[] = {
      {"no answer", Delivery::Silent, success, 0, 400, late},
      {"a byte every 50 ms", Delivery::Trickle, success, 0, 400, late},
      {"32 MB of chunks", Delivery::EndlessChunks, success, 32 << 20, 120000, kTooLarge},
      {"a terabyte announced", Delivery::AnnouncedHuge, success, 0, 120000, kTooLarge},
      {"gzip inflating to 32 MB", Delivery::Gzip, success, 32 << 20, 120000, kPrefix + "the reply is not JSON"},
      {"HTML info", Delivery::Whole, failure(html), 0, 120000, kPrefix + html},
      {"100000 characters of info", Delivery::Whole, failure(QString(100000, 'x')), 0, 120000,
       kPrefix + QString(500, 'x') + QChar(0x2026)},
      {"30 lines of info", Delivery::Whole, failure(lines), 0, 120000, kPrefix + firstTen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.clear();
    formats.clear();
    service.delivery = c.delivery;
    service.reply = c.reply;
    service.padding = c.padding;
    edges->cobTimeoutMs = c.timeoutMs;
    retrieve();
    EXPECT_EQ(boxes.join("\n").toStdString(), c.box.toStdString());
    // One box per case, in plain text, so HTML in the info shows as literal tags.
    EXPECT_EQ(formats, QList<Qt::TextFormat>{Qt::PlainText});
    expectUnchanged();
    // Compressed replies are never asked for.
    EXPECT_EQ(service.requests.back().acceptEncoding, "identity");
  }
}

TEST_F(ServiceTest, AbortInTheWaitingWindowGivesUpTheRequestQuietly) {
  service.delivery = Delivery::Silent;
  bool abortNext = true;
  service.onRequest = [this, &abortNext] {
    // Only the first request is aborted, so the second retrieval runs normally.
    if (!abortNext) return;
    abortNext = false;
    // Queued, so the click comes from the event loop after the request handler returns, while the
    // waiting window is up.
    QMetaObject::invokeMethod(
        edges->waitingWidget,
        [this] { edges->waitingWidget->ui.buttonBox->button(QDialogButtonBox::Abort)->click(); }, Qt::QueuedConnection);
  };
  retrieve();
  ASSERT_EQ(service.requests.size(), 1u);
  // Abort is quiet: no box at all.
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
  expectUnchanged();
  // Retrieve works again afterwards.
  service.delivery = Delivery::Whole;
  service.reply = R"({"status": "success", "rows": [1], "cols": [1], "values": [0.7]})";
  retrieve();
  EXPECT_TRUE(edges->cobReady);
}

TEST_F(ServiceTest, UploadParametersThatCannotWorkSendNothing) {
  // Messages name the file by its absolute path in double quotes.
  const std::string file = "\"" + (workingDirectory.path() / "cob-credentials").string() + "\"";
  struct Case {
    std::string credentials;  // the file's content; none when empty
    int head;
    QString says;
  };
  const Case cases[] = {
      {"", 50, QString::fromStdString("The edge-service credentials file " + file + " does not exist.")},
      {"key=" + kKey.substr(1) + "\niv=" + kIv + "\n", 50,
       QString::fromStdString("The key= line (line 1) of " + file + " must hold 32 characters, not 31.")},
      {"key=" + kKey + "\n", 50, QString::fromStdString("The edge-service credentials file " + file + " has no iv= line.")},
      {"key=" + kKey + "\niv=" + kIv + "\n", -1, "The number of encrypted bytes must lie between 0 and 65503, not -1."},
      {"key=" + kKey + "\niv=" + kIv + "\n", 70000, "The number of encrypted bytes must lie between 0 and 65503, not 70000."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says.toStdString());
    boxes.clear();
    // Removed each time, so the case with empty credentials finds no file.
    std::remove("cob-credentials");
    if (!c.credentials.empty()) {
      workingDirectory.write("cob-credentials", c.credentials);
      std::filesystem::permissions("cob-credentials", std::filesystem::perms::owner_read);
    }
    // Accepted range is 0 to 65503 inclusive, so -1 and 70000 are refused before any upload.
    canvas->settings.cobHeadBytes = c.head;
    // The box is answered before the click returns.
    edges->ui.cobConnectButton->click();
    EXPECT_FALSE(edges->waitingWidget->isVisible());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], kPrefix + c.says);
    // Checks the full key, the shortened key and the vector, since a message about a bad line
    // could otherwise quote it.
    for (const std::string& secret : {kKey, kKey.substr(1), kIv})
      EXPECT_FALSE(boxes[0].contains(QString::fromStdString(secret))) << "the key and the vector are never shown";
    expectUnchanged();
  }
  EXPECT_TRUE(service.requests.empty());
}

TEST_F(ServiceTest, CredentialsFilePutInPlaceAfterStartUpIsTaken) {
  // The canvas of the fixture was made before the file existed.
  service.reply = R"({"status": "success", "rows": [1], "cols": [1], "values": [0.7]})";
  retrieve();
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
  EXPECT_TRUE(edges->cobReady);
}

TEST_F(ServiceTest, ReplyIsReadBesideTheEventLoopWhileTheWaitingWindowStays) {
  service.reply = R"({"status": "success", "rows": [1], "cols": [1], "values": [0.7]})";
  bool handedOver = false, waitingShown = false, applied = true;
  // Runs when the exchange hands the reply over: the waiting window still shows and cobReady is
  // still false, so the reply is applied only afterwards.
  atHandOver([&] {
    handedOver = true;
    waitingShown = edges->waitingWidget->isVisible();
    applied = edges->cobReady;
  });
  retrieve();
  ASSERT_TRUE(handedOver);
  EXPECT_TRUE(waitingShown);
  EXPECT_FALSE(applied) << "the reply was read while the network layer's signal was being delivered";
  EXPECT_TRUE(edges->cobReady);
  EXPECT_EQ(cv::countNonZero(edges->cobEdges), 1);
}

TEST_F(ServiceTest, AbortWhileWorkRunsBesideTheEventLoopDropsItsResult) {
  service.reply = R"({"status": "success", "rows": [1], "cols": [1], "values": [0.7]})";
  const auto abort = [this] { edges->waitingWidget->ui.buttonBox->button(QDialogButtonBox::Abort)->click(); };
  const auto expectDropped = [this] {
    ASSERT_TRUE(waitUntilHidden(edges->waitingWidget));
    waitUntilRead();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    expectUnchanged();
  };
  // While the upload is prepared: at once after Retrieve.
  edges->ui.cobConnectButton->click();
  abort();
  expectDropped();
  EXPECT_TRUE(service.requests.empty());
  // While the reply is read: as the exchange hands it over.
  const QMetaObject::Connection abortAtHandOver = atHandOver(abort);
  edges->ui.cobConnectButton->click();
  expectDropped();
  EXPECT_EQ(service.requests.size(), 1u);
  // Retrieve works again afterwards.
  QObject::disconnect(abortAtHandOver);
  retrieve();
  EXPECT_TRUE(edges->cobReady);
}

TEST_F(ServiceTest, ClosingTheWindowMidReplyJoinsTheRequestsThreadAndClosesItsConnection) {
  service.delivery = Delivery::Trickle;
  service.reply = R"({"status": "success", "rows": [1], "cols": [1], "values": [0.7]})";
  bool requested = false;
  int closed = 0;
  service.onRequest = [&] { requested = true; };
  QObject::connect(&service, &EdgeServiceStandIn::connectionClosed, [&] { ++closed; });
  edges->ui.cobConnectButton->click();
  for (int i = 0; i < 500 && !requested; ++i) QTest::qWait(10);
  ASSERT_TRUE(requested);
  std::atomic<int> ended{0};
  // No context object, so the lambda runs on the request's own thread as it finishes; hence the
  // atomic count.
  QObject::connect(exchange()->findChild<QThread*>(), &QThread::finished, [&] { ++ended; });
  // Destroying the canvas must join the request's thread before it returns: ended is read at once.
  canvas.reset();
  EXPECT_EQ(ended, 1) << "the request's thread was still running when the window had gone";
  for (int i = 0; i < 500 && closed == 0; ++i) QTest::qWait(10);
  EXPECT_EQ(closed, 1) << "the connection stayed open";
}

TEST_F(ServiceTest, ReplyOfManyPiecesIsTakenWhole) {
  // Every pixel named 60 times, the last time with 0.0001 times its index: about 0.9 MB, within the
  // 1.1 MB a picture of this size may take, and several of the pieces the reply is taken in.
  std::string rows, cols, values;
  for (int round = 0; round < 60; ++round)
    for (int i = 0; i < kRows * kCols; ++i) {
      const char* comma = rows.empty() ? "" : ",";
      rows += comma + std::to_string(i / kCols);
      cols += comma + std::to_string(i % kCols);
      // The last round writes 0.0001 times the index: for i = 7, "10007" less its first digit
      // gives "0.0007"; for the last pixel, i = 1535, it gives "0.1535".
      values += comma + (round == 59 ? "0." + std::to_string(10000 + i).substr(1) : std::string("0.5"));
    }
  service.reply = QByteArray::fromStdString(R"({"status":"success","rows":[)" + rows + R"(],"cols":[)" + cols +
                                            R"(],"values":[)" + values + "]}");
  // 3 << 18 is 786432 bytes, enough to arrive in several pieces.
  ASSERT_GT(service.reply.size(), 3 << 18);
  retrieve();
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
  ASSERT_TRUE(edges->cobReady);
  cv::Mat expected(kRows, kCols, CV_64FC1);
  for (int i = 0; i < kRows * kCols; ++i) expected.at<double>(i / kCols, i % kCols) = i * 0.0001;
  // Later entries for a pixel overwrite earlier ones, so only the last round's values remain.
  EXPECT_LT(cv::norm(edges->cobProbabilities, expected, cv::NORM_INF), 1e-12);
}

TEST_F(ServiceTest, ReopeningTheWindowDropsTheServiceResult) {
  service.reply = R"({"status": "success", "rows": [1], "cols": [1], "values": [0.7]})";
  retrieve();
  ASSERT_FALSE(edges->cobProbabilities.empty());
  // Reopening drops the held probabilities and edges and returns the method to Canny.
  edges->resetForShow();
  EXPECT_FALSE(edges->cobReady);
  EXPECT_TRUE(edges->cobProbabilities.empty());
  EXPECT_TRUE(edges->cobEdges.empty());
  EXPECT_EQ(edges->edgeMethod, EdgeCanny);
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
  // Gives the box, which may be raised after the click returns, time to appear and be answered.
  QTest::qWait(100);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].startsWith("Border Detection|The edges found do not fit the picture")) << boxes[0].toStdString();
  EXPECT_TRUE(edges->isVisible());
  EXPECT_EQ(confirmed.count(), 0);
  // Same buffer as before: Ok wrote nothing into the core's labels.
  EXPECT_EQ(canvas->core->getLabelMap().data, labels.data);
}

TEST_F(ServiceTest, PictureReplacedByAFifoIsReportedAtOnceAndTheWindowCloses) {
  // A writer keeps the FIFO full: read as a file, it would never end.
  SpecialFile fifo(picturePath, SpecialKind::FifoWithWriter);
  ASSERT_TRUE(fifo.made());
  const auto start = std::chrono::steady_clock::now();
  ASSERT_NO_FATAL_FAILURE(retrieve());
  // Under a second: the file type is checked before anything is read from it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(boxes, QStringList{kPrefix + "the picture file cannot be uploaded: it is not a regular file."});
  EXPECT_TRUE(service.requests.empty());
  expectUnchanged();
  // File > Exit: the window goes without waiting on anything.
  const auto closing = std::chrono::steady_clock::now();
  canvas.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::milliseconds(500));
}

TEST_F(ServiceTest, UnreadablePictureFileUploadsTheStreamOfNoBytes) {
  // Names a file that does not exist; the upload then carries zero bytes under that base name,
  // which the cleared expectedFile matches.
  canvas->core->picturePath = directory.filePath("gone.png").toStdString();
  service.expectedFile.clear();
  service.reply = R"({"status": "success", "rows": [], "cols": [], "values": []})";
  retrieve();
  ASSERT_EQ(service.requests.size(), 1u);
  EXPECT_TRUE(service.requests[0].problems.empty()) << service.requests[0].problems.front();
  EXPECT_EQ(service.requests[0].fileName, "gone.png");
  EXPECT_TRUE(edges->cobReady);
  // An empty success reply still completes the retrieval, with no edges.
  EXPECT_EQ(cv::countNonZero(edges->cobEdges), 0);
}

}  // namespace
