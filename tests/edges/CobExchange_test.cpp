#include "CobExchange.h"

#include "EdgeServiceThread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>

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

}  // namespace
