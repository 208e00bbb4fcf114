#include "CobExchange.h"

#include "EdgeServiceThread.h"
#include "SpecialFiles.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTranslator>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>

namespace {

const std::string kKey = "00112233445566778899aabbccddeeff";
const std::string kIv = "0f1e2d3c4b5a6978";
// 400 x 300 pixels may take 64 bytes each and 1 MiB: 8728576 bytes.
const cv::Size kPicture(400, 300);
const QByteArray kReply = R"({"status": "success", "rows": [2, 0, 299], "cols": [1, 3, 400], "values": [0.25, 0.5, 1]})";

// An exchange with the stand-in service on a thread of its own, so that the GUI thread may block,
// and what the exchange delivers.
class ExchangeTest : public ::testing::Test {
protected:
  void SetUp() override {
    picturePath = directory.filePath("picture.png").toStdString();
    std::ofstream(picturePath, std::ios::binary) << "not much of a picture";
    service.configure([this](EdgeServiceStandIn& stand) {
      address = stand.address().toStdString();
      stand.expectedFile = "not much of a picture";
      stand.onRequest = [this] { requestArrived.release(); };
    });
    QObject::connect(&exchange, &CobExchange::succeeded, [this](const cv::Mat& p) { delivered.push_back(p); });
    QObject::connect(&exchange, &CobExchange::failed, [this](const QString& reason) { failures << reason; });
  }

  CobRequest request(int timeoutMs = 20000) const {
    CobRequest r;
    r.picturePath = picturePath;
    r.server = address;
    r.headBytes = 50;
    r.key = kKey;
    r.iv = kIv;
    r.pictureSize = kPicture;
    r.timeoutMs = timeoutMs;
    return r;
  }

  // The request's thread, which ends with the request.
  QThread* requestThread() const { return exchange.findChild<QThread*>(); }

  // Handles events until the thread has ended and gone; false when it is still there after 5 s.
  static bool waitUntilGone(const QPointer<QThread>& thread) {
    for (int i = 0; i < 500 && thread; ++i) QTest::qWait(10);
    return thread.isNull();
  }

  // Handles events until something is delivered or seconds have passed.
  void waitForOutcome(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (delivered.empty() && failures.isEmpty() && std::chrono::steady_clock::now() < until) QTest::qWait(5);
  }

  // Replaces the picture file by bytes of no pattern, which compress slowly (over a second here).
  void writeIncompressiblePicture(std::size_t bytes) {
    std::string content(bytes, '\0');
    std::mt19937_64 random(7);
    for (std::size_t i = 0; i + 8 <= bytes; i += 8) {
      const std::uint64_t word = random();
      std::memcpy(&content[i], &word, 8);
    }
    std::ofstream(picturePath, std::ios::binary) << content;
  }

  // The number of requests the service has read.
  std::size_t requestsRead() {
    std::size_t count = 0;
    service.configure([&](EdgeServiceStandIn& stand) { count = stand.requests.size(); });
    return count;
  }

  QTemporaryDir directory;
  std::string picturePath;
  std::string address;
  EdgeServiceThread service{kKey, kIv};
  QSemaphore requestArrived;
  CobExchange exchange;
  std::vector<cv::Mat> delivered;
  QStringList failures;
};

TEST_F(ExchangeTest, LargeReplyIsTakenAndReadWhileTheGuiThreadHandlesNoEvents) {
  // 6 MB of white space before the reply's last byte, in 64 KiB chunks as fast as they are read.
  service.configure([](EdgeServiceStandIn& stand) {
    stand.delivery = EdgeServiceStandIn::Delivery::EndlessChunks;
    stand.reply = kReply;
    stand.padding = 6 << 20;
  });
  QSemaphore receivedWhole;
  std::atomic<bool> onGuiThread{true};
  // Without a receiver: run on the thread that emits.
  QObject::connect(&exchange, &CobExchange::replyReceived, [&] {
    onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    receivedWhole.release();
  });
  ASSERT_TRUE(exchange.start(request()));
  EXPECT_TRUE(exchange.pending());
  // The GUI thread handles no event until the whole reply has been taken.
  ASSERT_TRUE(receivedWhole.tryAcquire(1, 10000)) << "the reply was not taken while the GUI thread was blocked";
  EXPECT_FALSE(onGuiThread);
  const QPointer<QThread> thread = requestThread();
  ASSERT_TRUE(waitUntilGone(thread)) << "the request's thread outlived the request";
  EXPECT_TRUE(failures.isEmpty()) << failures.join("\n").toStdString();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_FALSE(exchange.pending());
  // (299, 400) lies outside the picture.
  cv::Mat expected(kPicture, CV_64FC1, cv::Scalar(0));
  expected.at<double>(2, 1) = 0.25;
  expected.at<double>(0, 3) = 0.5;
  ASSERT_EQ(delivered[0].size(), kPicture);
  ASSERT_EQ(delivered[0].type(), CV_64FC1);
  EXPECT_EQ(cv::norm(delivered[0], expected, cv::NORM_INF), 0);
}

TEST_F(ExchangeTest, AbortEndsTheRequestsThreadAndNothingIsDeliveredLater) {
  enum class When { ReplyTrickling, ReplyHandedOver };
  struct Case {
    const char* what;
    When when;
  };
  const Case cases[] = {{"while the reply trickles in", When::ReplyTrickling},
                        {"as the reply is handed over", When::ReplyHandedOver}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    delivered.clear();
    failures.clear();
    int closed = 0, trickled = 0;
    QObject context;
    QObject::connect(service.service(), &EdgeServiceStandIn::connectionClosed, &context, [&] { ++closed; });
    QObject::connect(service.service(), &EdgeServiceStandIn::trickled, &context, [&](int sent) { trickled = sent; });
    // A reply of 1000 bytes, one every 10 ms, for the first case; whole for the second.
    service.configure([&](EdgeServiceStandIn& stand) {
      stand.delivery = c.when == When::ReplyTrickling ? EdgeServiceStandIn::Delivery::Trickle
                                                      : EdgeServiceStandIn::Delivery::Whole;
      stand.trickleIntervalMs = 10;
      stand.reply = kReply + QByteArray(1000, ' ');
    });
    // Queued to the GUI thread: the reading has begun on the request's thread by then.
    const QMetaObject::Connection handOver =
        QObject::connect(&exchange, &CobExchange::replyReceived, &context, [&] {
          if (c.when == When::ReplyHandedOver) exchange.abort();
        });
    ASSERT_TRUE(exchange.start(request()));
    const QPointer<QThread> thread = requestThread();
    ASSERT_TRUE(requestArrived.tryAcquire(1, 5000));
    if (c.when == When::ReplyTrickling) {
      for (int i = 0; i < 500 && trickled < 3; ++i) QTest::qWait(10);
      ASSERT_GE(trickled, 3);
      exchange.abort();
      EXPECT_FALSE(exchange.pending());
    }
    ASSERT_TRUE(waitUntilGone(thread)) << "the request's thread outlived the abort";
    for (int i = 0; i < 500 && closed == 0; ++i) QTest::qWait(10);
    EXPECT_EQ(closed, 1) << "the connection stayed open";
    EXPECT_LT(trickled, 1000);
    EXPECT_TRUE(delivered.empty());
    EXPECT_TRUE(failures.isEmpty()) << failures.join("\n").toStdString();
    QObject::disconnect(handOver);
  }
}

// The process's resident and peak resident memory in bytes, from the system.
std::int64_t statusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  const std::string text((std::istreambuf_iterator<char>(status)), std::istreambuf_iterator<char>());
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(std::string(field) + R"(:\s+(\d+) kB)"))) return -1;
  return std::stoll(match[1]) * 1024;
}

// Makes the peak resident memory the present one, so that what follows sets a new peak.
bool resetPeakMemory() { return bool(std::ofstream("/proc/self/clear_refs") << "5"); }

TEST_F(ExchangeTest, EndlessReplyFasterThanItIsTakenStaysWithinItsBoundInMemory) {
  // Chunks of white space for ever, as fast as the connection takes them.
  service.configure([](EdgeServiceStandIn& stand) {
    stand.delivery = EdgeServiceStandIn::Delivery::EndlessChunks;
    stand.reply = kReply;
    stand.padding = std::int64_t(1) << 40;
  });
  ASSERT_TRUE(exchange.start(request()));
  const QPointer<QThread> thread = requestThread();
  ASSERT_TRUE(requestArrived.tryAcquire(1, 5000));
  // The reply's reader is held up for a second while the reply streams in.
  ASSERT_TRUE(resetPeakMemory());
  const std::int64_t before = statusBytes("VmRSS");
  auto* holdUp = new QObject;
  holdUp->moveToThread(thread);
  QMetaObject::invokeMethod(holdUp, [] { QThread::msleep(1000); }, Qt::QueuedConnection);
  holdUp->deleteLater();
  waitForOutcome(20);
  const std::int64_t growth = statusBytes("VmHWM") - before;
  // 400 x 300 pixels may take 64 bytes each and 1 MiB: 8728576 bytes.
  EXPECT_EQ(failures.join("\n").toStdString(), "the reply is larger than the 8.7 MB that a picture of 400 x 300 pixels can need.");
  EXPECT_LT(growth, 4 * 8728576) << "the peak memory grew by " << growth / 1e6 << " MB";
  ASSERT_TRUE(waitUntilGone(thread));
}

TEST_F(ExchangeTest, UploadFromASpecialFileFailsAtOnceWithItsReason) {
  for (const SpecialCase& c : kSpecialCases) {
    SCOPED_TRACE(c.what);
    failures.clear();
    SpecialFile special(picturePath, c.kind);
    ASSERT_TRUE(special.made());
    ASSERT_TRUE(exchange.start(request()));
    const QPointer<QThread> thread = requestThread();
    EXPECT_LT(secondsToRead(special, [this] { waitForOutcome(3); }), 1.0);
    EXPECT_EQ(failures.join("\n").toStdString(), "the picture file cannot be uploaded: it is not a regular file.");
    EXPECT_TRUE(delivered.empty());
    ASSERT_TRUE(waitUntilGone(thread));
  }
  EXPECT_EQ(requestsRead(), 0u) << "nothing is sent";
}

TEST_F(ExchangeTest, UploadBeingPreparedStopsWhenGivenUpOrOutOfTime) {
  writeIncompressiblePicture(64 << 20);
  const auto preparing = [this](CobExchange& exchange, int timeoutMs) {
    EXPECT_TRUE(exchange.start(request(timeoutMs)));
    // The file has been read by then and is being compressed.
    QTest::qWait(150);
  };
  const auto secondsOf = [](const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  {
    SCOPED_TRACE("the window closed");
    auto closing = std::make_unique<CobExchange>();
    preparing(*closing, 20000);
    EXPECT_LT(secondsOf([&] { closing.reset(); }), 0.3) << "the exchange waited for the compression";
  }
  {
    SCOPED_TRACE("Abort, then the window closed at once");
    auto aborted = std::make_unique<CobExchange>();
    preparing(*aborted, 20000);
    aborted->abort();
    EXPECT_LT(secondsOf([&] { aborted.reset(); }), 0.3) << "the exchange waited for the compression";
  }
  {
    SCOPED_TRACE("the deadline passed");
    const double seconds = secondsOf([&] {
      ASSERT_TRUE(exchange.start(request(100)));
      waitForOutcome(5);
    });
    EXPECT_EQ(failures.join("\n").toStdString(), "the upload was not ready within 0.1 seconds.");
    EXPECT_LT(seconds, 0.5);
    ASSERT_TRUE(waitUntilGone(requestThread()));
  }
  EXPECT_EQ(requestsRead(), 0u) << "nothing is sent";
}

TEST_F(ExchangeTest, RequestGivenUpClosesItsConnection) {
  const QString late = "the server did not answer within 0.3 seconds. The specified server may be down for maintainance.";
  const QString large = "the reply is larger than the 8.7 MB that a picture of 400 x 300 pixels can need.";
  struct Case {
    const char* what;
    EdgeServiceStandIn::Delivery delivery;
    QString failure;
  };
  const Case cases[] = {
      {"no answer by the deadline", EdgeServiceStandIn::Delivery::Silent, late},
      {"an endless reply", EdgeServiceStandIn::Delivery::EndlessChunks, large},
      {"a terabyte announced", EdgeServiceStandIn::Delivery::AnnouncedHuge, large},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    failures.clear();
    std::atomic<int> closed{0};
    QObject context;
    QObject::connect(service.service(), &EdgeServiceStandIn::connectionClosed, &context, [&] { ++closed; },
                     Qt::DirectConnection);
    service.configure([&](EdgeServiceStandIn& stand) {
      stand.delivery = c.delivery;
      stand.reply = kReply;
      stand.padding = std::int64_t(1) << 40;
    });
    ASSERT_TRUE(exchange.start(request(300)));
    const QPointer<QThread> thread = requestThread();
    waitForOutcome(10);
    EXPECT_EQ(failures.join("\n").toStdString(), c.failure.toStdString());
    for (int i = 0; i < 100 && closed == 0; ++i) QTest::qWait(10);
    EXPECT_EQ(closed, 1) << "the connection stayed open";
    ASSERT_TRUE(waitUntilGone(thread));
  }
}

// Marks the texts of the edge window's translation context.
class EdgeWindowTranslator : public QTranslator {
public:
  QString translate(const char* context, const char* source, const char* = nullptr, int = -1) const override {
    return QByteArray(context) == "CannyParamWidget" ? "[edge window] " + QString(source) : QString();
  }
};

TEST_F(ExchangeTest, ReasonsAreTranslatedAsTheEdgeWindowsTexts) {
  EdgeWindowTranslator translator;
  QCoreApplication::installTranslator(&translator);
  service.configure([](EdgeServiceStandIn& stand) { stand.delivery = EdgeServiceStandIn::Delivery::Silent; });
  ASSERT_TRUE(exchange.start(request(100)));
  waitForOutcome(5);
  QCoreApplication::removeTranslator(&translator);
  EXPECT_EQ(failures.join("\n").toStdString(),
            "[edge window] the server did not answer within 0.1 seconds"
            "[edge window] . The specified server may be down for maintainance.");
}

}  // namespace
