// The edge window's client of the edge-detection service: the upload of the picture file, the
// request, and the reply's edge probabilities.
#include "CannyParamWidget.h"

#include "CobProtocol.h"
#include "QGLWindow.h"
#include "ServiceCredentials.h"
#include "WaitingWidget.h"
#include "orvane.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent>

#include <exception>
#include <string_view>
#include <utility>

namespace {

// A box holding the whole of a text from outside could be taller than the screen and take
// minutes to lay out: at most this much of it is shown.
constexpr int kShownCharacters = 500;
constexpr int kShownLines = 10;

// The reply is taken in pieces for at most this long before the event loop has its turn again.
constexpr qint64 kTakeSliceMs = 10;
constexpr qint64 kTakePieceBytes = 1 << 18;

QString shortened(const QString& text) {
  int end = std::min<int>(text.size(), kShownCharacters);
  for (int i = 0, lines = 1; i < end; ++i)
    if (text[i] == '\n' && ++lines > kShownLines) end = i;
  // A character outside the basic plane is not split.
  if (end < text.size() && end > 0 && text[end - 1].isHighSurrogate()) --end;
  return end == text.size() ? text : text.left(end) + QChar(0x2026);
}

// What the worker makes of a reply: the probabilities, or why there are none.
struct CobReading {
  bool success = false;
  bool unreadable = false;  // no memory for the reply's arrays or the matrix
  std::string problem;      // the reply's failure or fault
  cv::Mat probabilities;
};

// Runs work on the global thread pool and then done with its result on the owner's thread, unless
// cancelled has become true by then.
template <class Work, class Done>
void runBesideEventLoop(QObject* owner, const std::shared_ptr<std::atomic<bool>>& cancelled, Work work, Done done) {
  using Result = decltype(work());
  auto* watcher = new QFutureWatcher<Result>(owner);
  QObject::connect(watcher, &QFutureWatcherBase::finished, owner, [watcher, cancelled, done] {
    watcher->deleteLater();
    if (!*cancelled) done(watcher->result());
  });
  watcher->setFuture(QtConcurrent::run(std::move(work)));
}

// The upload of the picture file at path; an unreadable file gives the payload of no bytes.
std::string payloadOfFile(const std::string& path, const AppSettings& settings) {
  QFile file(QString::fromLocal8Bit(path.c_str()));
  const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  return cobPayloadOfStream(zlibStreamOf(bytes.toStdString()), settings.cobHeadBytes, settings.cobKey, settings.cobIv);
}

// The request body for the picture file at path, or an empty one when it could not be made.
QByteArray requestBodyOfFile(const std::string& path, const AppSettings& settings) {
  try {
    const std::string body = cobRequestBody(cobFormFileName(path), payloadOfFile(path, settings));
    return QByteArray(body.data(), static_cast<int>(body.size()));
  } catch (const std::exception&) {
    return QByteArray();
  }
}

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

}  // namespace

QByteArray CannyParamWidget::buildCobPayload() const {
  const std::string payload = payloadOfFile(core->getPicturePath(), canvas->settings);
  return QByteArray(payload.data(), static_cast<int>(payload.size()));
}

std::shared_ptr<std::atomic<bool>> CannyParamWidget::startWork() {
  workCancelled = std::make_shared<std::atomic<bool>>(false);
  return workCancelled;
}

// Outside text may look like HTML: it is shown as it stands, never as rich text.
void CannyParamWidget::reportRetrievalFailure(const QString& reason) {
  QMessageBox box(QMessageBox::Critical, tr("Online Retrieval"), tr("Cannot retrieve border from server: ") + reason,
                  QMessageBox::Yes, this);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void CannyParamWidget::onCOBRetrieve() {
  AppSettings& settings = canvas->settings;
  // Read now, so that a file put in place after start-up is taken.
  std::string problem = loadServiceCredentials(settings);
  const std::string headProblem = cobHeadBytesProblem(settings.cobHeadBytes);
  if (!headProblem.empty()) problem += (problem.empty() ? "" : "\n") + headProblem;
  if (!problem.empty()) {
    reportRetrievalFailure(QString::fromStdString(problem));
    return;
  }
  // Compressing a large picture file takes longer than the event loop may wait.
  waitingWidget->showRunning();
  runBesideEventLoop(
      this, startWork(), [path = core->getPicturePath(), settings] { return requestBodyOfFile(path, settings); },
      [this](const QByteArray& body) {
        workCancelled.reset();
        if (!body.isEmpty()) return sendRequest(body);
        waitingWidget->hideRunning();
        reportRetrievalFailure(tr("the picture could not be prepared for the upload."));
      });
}

void CannyParamWidget::sendRequest(const QByteArray& body) {
  const AppSettings& settings = canvas->settings;
  QNetworkRequest request(QUrl(QStringLiteral("http://") + QString::fromStdString(settings.cobServer), QUrl::TolerantMode));
  request.setRawHeader("Content-Type", QByteArray::fromStdString(cobContentType()));
  // Qt would otherwise ask for gzip and inflate whatever comes, beyond any bound on what was received.
  request.setRawHeader("Accept-Encoding", "identity");
  auto* manager = new QNetworkAccessManager(this);
  connect(manager, SIGNAL(finished(QNetworkReply*)), this, SLOT(onCOBResultGet(QNetworkReply*)));
  replyByteBound = cobReplyByteBound(cv::Size(core->getPicture().size()));
  replyBody = QByteArray();
  QNetworkReply* reply = manager->post(request, body);
  pendingReply = reply;
  connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] { takeReplyBytes(reply); });
  connect(reply, &QNetworkReply::readyRead, this, [this, reply] { takeReplyBytes(reply); });
  // One deadline for the whole request: Qt's transfer time-out restarts with every byte received.
  // The timer goes with the manager, and so with the reply.
  auto* deadline = new QTimer(manager);
  deadline->setSingleShot(true);
  connect(deadline, &QTimer::timeout, this, [this, reply] {
    if (reply != pendingReply) return;
    giveUpRetrieval(tr("the server did not answer within %1 seconds").arg(cobTimeoutMs / 1000.0) +
                    tr(". The specified server may be down for maintainance."));
  });
  deadline->start(cobTimeoutMs);
}

void CannyParamWidget::takeReplyBytes(QNetworkReply* reply) {
  if (reply != pendingReply) return;
  const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
  if (std::max(announced, replyBody.size() + reply->bytesAvailable()) > replyByteBound) {
    const cv::Size picture = core->getPicture().size();
    giveUpRetrieval(tr("the reply is larger than the %1 MB that a picture of %2 x %3 pixels can need.")
                        .arg(replyByteBound / 1e6, 0, 'f', 1)
                        .arg(picture.width)
                        .arg(picture.height));
    return;
  }
  try {
    if (announced > replyBody.capacity()) replyBody.reserve(static_cast<int>(announced));
    // Straight into the body: QIODevice::readAll would copy every byte once more.
    QElapsedTimer slice;
    slice.start();
    while (reply->bytesAvailable() > 0 && slice.elapsed() < kTakeSliceMs) {
      const int size = replyBody.size();
      const int piece = static_cast<int>(std::min<qint64>(reply->bytesAvailable(), kTakePieceBytes));
      replyBody.resize(size + piece);
      const qint64 read = reply->read(replyBody.data() + size, piece);
      replyBody.resize(size + static_cast<int>(std::max<qint64>(read, 0)));
      if (read <= 0) break;
    }
  } catch (const std::exception&) {
    giveUpRetrieval(tr("the reply could not be read."));
    return;
  }
  // The rest after the events that wait; the timer goes with the reply.
  if (reply->bytesAvailable() > 0)
    QTimer::singleShot(0, reply, [this, reply] { takeReplyBytes(reply); });
  else if (reply->isFinished())
    finishReply(reply);
}

void CannyParamWidget::finishReply(QNetworkReply* reply) {
  pendingReply = nullptr;
  reply->manager()->deleteLater();
  startReading(std::exchange(replyBody, QByteArray()));
}

void CannyParamWidget::giveUpRetrieval(const QString& reason) {
  QNetworkReply* reply = pendingReply;
  pendingReply = nullptr;
  waitingWidget->hideRunning();
  replyBody = QByteArray();
  // abort() delivers the reply's finished at once unless it had come already; onCOBResultGet then
  // only tidies up.
  reply->abort();
  reply->manager()->deleteLater();
  if (!reason.isEmpty()) reportRetrievalFailure(reason);
}

void CannyParamWidget::abortRetrieval() {
  if (pendingReply) {
    giveUpRetrieval(QString());
  } else if (workCancelled) {
    *workCancelled = true;
    workCancelled.reset();
    waitingWidget->hideRunning();
  }
}

void CannyParamWidget::onCOBResultGet(QNetworkReply* reply) {
  // A request given up has been reported, or dropped by the user, already. The reply is the
  // manager's child: both go once this slot has returned.
  if (reply != pendingReply) return reply->manager()->deleteLater();
  if (reply->error() != QNetworkReply::NoError) {
    pendingReply = nullptr;
    reply->manager()->deleteLater();
    replyBody = QByteArray();
    waitingWidget->hideRunning();
    reportRetrievalFailure(shortened(reply->errorString()) + tr(". The specified server may be down for maintainance."));
    return;
  }
  takeReplyBytes(reply);
}

void CannyParamWidget::startReading(const QByteArray& body) {
  const std::shared_ptr<std::atomic<bool>> cancelled = startWork();
  runBesideEventLoop(
      this, cancelled,
      [body, pictureSize = cv::Size(core->getPicture().size()), cancelled] {
        return readCobReply(body, pictureSize, *cancelled);
      },
      [this](const CobReading& reading) {
        workCancelled.reset();
        waitingWidget->hideRunning();
        if (!reading.success) {
          reportRetrievalFailure(reading.unreadable ? tr("the reply could not be read.")
                                                    : shortened(QString::fromStdString(reading.problem)));
          return;
        }
        cobProbabilities = reading.probabilities;
        ui.cobThresSlider->setEnabled(true);
        ui.cobConnectButton->setEnabled(false);
        cobReady = true;
        onCOBSliderMoved(ui.cobThresSlider->value());
      });
}
