#include "CobExchange.h"

#include "CobProtocol.h"
#include "RegularFile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <functional>
#include <string_view>
#include <utility>

namespace {

// A box holding the whole of a text from outside could be taller than the screen and take
// minutes to lay out: at most this much of it is shown.
constexpr int kShownCharacters = 500;
constexpr int kShownLines = 10;

// The texts belong to the edge window, which shows them. Named apart from QObject::tr, which the
// transfer's members would otherwise reach, in the context of QObject.
QString edgeWindowText(const char* text) { return QCoreApplication::translate("CannyParamWidget", text); }

QString shortened(const QString& text) {
  int end = std::min<int>(text.size(), kShownCharacters);
  for (int i = 0, lines = 1; i < end; ++i)
    if (text[i] == '\n' && ++lines > kShownLines) end = i;
  // A character outside the basic plane is not split.
  if (end < text.size() && end > 0 && text[end - 1].isHighSurrogate()) --end;
  return end == text.size() ? text : text.left(end) + QChar(0x2026);
}

QString serverDown() { return edgeWindowText(". The specified server may be down for maintainance."); }

// What a reply is read into: the probabilities, or why there are none.
struct CobReading {
  bool success = false;
  bool unreadable = false;  // no memory for the reply's arrays or the matrix
  std::string problem;      // the reply's failure or fault
  cv::Mat probabilities;
};

CobReading readCobReply(const QByteArray& body, cv::Size pictureSize, const std::atomic<bool>& cancelled) {
  CobReading reading;
  try {
    const CobReply reply = parseCobReply(std::string_view(body.constData(), static_cast<std::size_t>(body.size())),
                                         &cancelled);
    if (!reply.success) {
      reading.problem = reply.problem;
      return reading;
    }
    fillCobProbabilities(reply, pictureSize, reading.probabilities);
    reading.success = true;
  } catch (const std::exception&) {
    reading = CobReading();
    reading.unreadable = true;
  }
  return reading;
}

// Far more than any picture file the image library opens, and an upload that still fits the
// request body's byte array with its copies in memory.
constexpr std::size_t kLargestUploadFile = std::size_t(1) << 30;

// The upload of a picture file, or why it cannot be made.
struct Upload {
  std::string payload;
  std::string problem;  // why the file is not read; empty when it is, or when it is missing
};

// The upload of the picture file at path. A missing or unreadable file gives the payload of no
// bytes; a FIFO, a device, a folder or a file larger than any picture is not read at all, and is
// never waited on. stop is asked while the file is read and compressed: the payload is empty once
// it answers true.
Upload uploadOfFile(const std::string& path, int headBytes, const std::string& key, const std::string& iv,
                    const std::function<bool()>& stop = nullptr) {
  Upload upload;
  ov::RegularFile file = ov::readRegularFile(path, kLargestUploadFile, stop);
  if (file.error == ECANCELED) return upload;
  if (file.status == ov::RegularFile::NotRegularFile || file.status == ov::RegularFile::TooLarge) {
    upload.problem = file.problem;
    return upload;
  }
  const std::string stream = zlibStreamOf(file.content, stop);
  if (stream.empty()) return upload;
  file.content = std::string();
  upload.payload = cobPayloadOfStream(stream, headBytes, key, iv);
  return upload;
}

}  // namespace

// One request's work, on the request's own thread: the upload prepared, the request posted, the
// reply taken and read. It ends by handing its outcome over and ending the thread's event loop;
// the thread's end deletes it, with its network access manager and reply.
class CobTransfer : public QObject {
public:
  using Deliver = std::function<void(bool success, const cv::Mat& probabilities, const QString& reason)>;
  CobTransfer(CobRequest request, std::shared_ptr<std::atomic<bool>> cancelled, std::function<void()> received,
              Deliver deliver)
      : request(std::move(request)),
        deadline(this->request.timeoutMs),
        cancelled(std::move(cancelled)),
        received(std::move(received)),
        deliver(std::move(deliver)) {}

  void run();

private:
  // Posts the prepared request body to the service, under one deadline for the whole request.
  void sendRequest(const QByteArray& body);
  // Takes what has arrived of the reply into replyBody and reads the reply once all of it is
  // taken. Gives the request up once the reply is announced or grows larger than replyByteBound.
  void takeReplyBytes();
  void onCOBResultGet(QNetworkReply* finished);
  void readReply();
  // Ends the pending request without its result, its connection closed, and reports why.
  void giveUp(const QString& reason);
  void fail(const QString& reason);
  void finish(bool success, const cv::Mat& probabilities, const QString& reason);

  const CobRequest request;
  // From the moment the request was made: the upload's preparation counts.
  const QDeadlineTimer deadline;
  const std::shared_ptr<std::atomic<bool>> cancelled;
  const std::function<void()> received;
  const Deliver deliver;
  QNetworkReply* reply = nullptr;
  qint64 replyByteBound = 0;
  QByteArray replyBody;
  bool done = false;
};

void CobTransfer::run() {
  QByteArray body;
  try {
    // Compressing a large picture file takes a while: a request given up or out of time meanwhile
    // stops there and sends nothing.
    const Upload upload = uploadOfFile(request.picturePath, request.headBytes, request.key, request.iv,
                                       [this] { return *cancelled || deadline.hasExpired(); });
    if (*cancelled) return;
    if (!upload.problem.empty())
      return fail(edgeWindowText("the picture file cannot be uploaded: %1.").arg(QString::fromStdString(upload.problem)));
    if (deadline.hasExpired())
      return fail(edgeWindowText("the upload was not ready within %1 seconds.").arg(request.timeoutMs / 1000.0));
    const std::string text = cobRequestBody(cobFormFileName(request.picturePath), upload.payload);
    body = QByteArray(text.data(), static_cast<int>(text.size()));
  } catch (const std::exception&) {
    return fail(edgeWindowText("the picture could not be prepared for the upload."));
  }
  try {
    sendRequest(body);
  } catch (const std::exception&) {
    fail(edgeWindowText("the request could not be sent."));
  }
}

void CobTransfer::sendRequest(const QByteArray& body) {
  QNetworkRequest post(QUrl(QStringLiteral("http://") + QString::fromStdString(request.server), QUrl::TolerantMode));
  post.setRawHeader("Content-Type", QByteArray::fromStdString(cobContentType()));
  // Qt would otherwise ask for gzip and inflate whatever comes, beyond any bound on what was received.
  post.setRawHeader("Accept-Encoding", "identity");
  auto* manager = new QNetworkAccessManager(this);
  connect(manager, &QNetworkAccessManager::finished, this, &CobTransfer::onCOBResultGet);
  replyByteBound = cobReplyByteBound(request.pictureSize);
  reply = manager->post(post, body);
  // The network layer stops reading from the connection while this much waits to be taken: a
  // reply that comes faster than it is taken cannot pile up in memory beyond its bound. The reply
  // passes the size on to the network layer's thread only once its request has started there, which
  // post() has queued: set any earlier, it would bound nothing.
  QMetaObject::invokeMethod(this, [this] { reply->setReadBufferSize(replyByteBound); }, Qt::QueuedConnection);
  connect(reply, &QNetworkReply::metaDataChanged, this, &CobTransfer::takeReplyBytes);
  connect(reply, &QNetworkReply::readyRead, this, &CobTransfer::takeReplyBytes);
  // The rest of the one deadline of the whole request: Qt's transfer time-out restarts with every
  // byte received.
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  connect(timer, &QTimer::timeout, this, [this] {
    giveUp(edgeWindowText("the server did not answer within %1 seconds").arg(request.timeoutMs / 1000.0) + serverDown());
  });
  if (!deadline.isForever()) timer->start(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)));
}

void CobTransfer::takeReplyBytes() {
  if (done || *cancelled) return;
  const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
  if (std::max(announced, replyBody.size() + reply->bytesAvailable()) > replyByteBound) {
    giveUp(edgeWindowText("the reply is larger than the %1 MB that a picture of %2 x %3 pixels can need.")
               .arg(replyByteBound / 1e6, 0, 'f', 1)
               .arg(request.pictureSize.width)
               .arg(request.pictureSize.height));
    return;
  }
  try {
    if (announced > replyBody.capacity()) replyBody.reserve(static_cast<int>(announced));
    // Straight into the body: QIODevice::readAll would copy every byte once more.
    const int size = replyBody.size();
    const int available = static_cast<int>(reply->bytesAvailable());
    replyBody.resize(size + available);
    const qint64 read = reply->read(replyBody.data() + size, available);
    replyBody.resize(size + static_cast<int>(std::max<qint64>(read, 0)));
  } catch (const std::exception&) {
    giveUp(edgeWindowText("the reply could not be read."));
    return;
  }
  if (reply->isFinished() && reply->bytesAvailable() == 0) readReply();
}

void CobTransfer::onCOBResultGet(QNetworkReply* finished) {
  // A request given up has been reported, or dropped by the user, already.
  if (done || finished != reply) return;
  if (reply->error() != QNetworkReply::NoError)
    return giveUp(shortened(reply->errorString()) + serverDown());
  takeReplyBytes();
}

void CobTransfer::readReply() {
  done = true;
  received();
  // The body goes with the reading, on this thread.
  const CobReading reading = readCobReply(std::exchange(replyBody, QByteArray()), request.pictureSize, *cancelled);
  if (reading.success) return finish(true, reading.probabilities, QString());
  fail(reading.unreadable ? edgeWindowText("the reply could not be read.") : shortened(QString::fromStdString(reading.problem)));
}

void CobTransfer::giveUp(const QString& reason) {
  done = true;
  replyBody = QByteArray();
  // abort() delivers the reply's finished at once unless it had come already; onCOBResultGet then
  // does nothing.
  reply->abort();
  fail(reason);
}

void CobTransfer::fail(const QString& reason) { finish(false, cv::Mat(), reason); }

void CobTransfer::finish(bool success, const cv::Mat& probabilities, const QString& reason) {
  done = true;
  if (!*cancelled) deliver(success, probabilities, reason);
  thread()->quit();
}

CobExchange::CobExchange(QObject* parent) : QObject(parent) {}

CobExchange::~CobExchange() {
  abort();
  // Every thread of a request has been told to end; none may outlive this object.
  for (QThread* requestThread : findChildren<QThread*>(QString(), Qt::FindDirectChildrenOnly)) requestThread->wait();
}

bool CobExchange::start(const CobRequest& request) {
  abort();
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto* requestThread = new QThread(this);
  const auto received = [this] { emit replyReceived(); };
  const auto handOver = [this, flag](bool success, const cv::Mat& probabilities, const QString& reason) {
    QMetaObject::invokeMethod(
        this, [=] { deliver(flag, success, probabilities, reason); }, Qt::QueuedConnection);
  };
  auto* transfer = new CobTransfer(request, flag, received, handOver);
  transfer->moveToThread(requestThread);
  // The thread's end deletes the transfer there, then the thread object here.
  connect(requestThread, &QThread::finished, transfer, &QObject::deleteLater);
  connect(requestThread, &QThread::finished, requestThread, &QObject::deleteLater);
  requestThread->start();
  if (!requestThread->isRunning()) {
    delete transfer;
    delete requestThread;
    return false;
  }
  QMetaObject::invokeMethod(transfer, [transfer] { transfer->run(); }, Qt::QueuedConnection);
  thread = requestThread;
  cancelled = flag;
  return true;
}

void CobExchange::abort() {
  if (cancelled) *cancelled = true;
  cancelled.reset();
  // The thread's event loop ends once the work under way has stopped; the transfer then closes its
  // connection as it goes.
  if (thread) thread->quit();
  thread = nullptr;
}

bool CobExchange::pending() const { return cancelled != nullptr; }

void CobExchange::deliver(const std::shared_ptr<std::atomic<bool>>& flag, bool success, const cv::Mat& probabilities,
                          const QString& reason) {
  if (flag != cancelled || *flag) return;
  cancelled.reset();
  thread = nullptr;
  if (success)
    emit succeeded(probabilities);
  else
    emit failed(reason);
}

QByteArray cobPayloadOfFile(const std::string& picturePath, int headBytes, const std::string& key,
                            const std::string& iv) {
  const std::string payload = uploadOfFile(picturePath, headBytes, key, iv).payload;
  return QByteArray(payload.data(), static_cast<int>(payload.size()));
}
