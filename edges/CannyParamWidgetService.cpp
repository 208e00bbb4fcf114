// The edge window's client of the edge-detection service: the upload of the picture file, the
// request, and the reply's edge probabilities.
#include "CannyParamWidget.h"

#include "CobProtocol.h"
#include "QGLWindow.h"
#include "ServiceCredentials.h"
#include "WaitingWidget.h"
#include "orvane.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QSlider>
#include <QUrl>

#include <exception>

QByteArray CannyParamWidget::buildCobPayload() const {
  QFile file(QString::fromLocal8Bit(core->getPicturePath().c_str()));
  const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  const AppSettings& settings = canvas->settings;
  const std::string payload =
      cobPayloadOfStream(zlibStreamOf(bytes.toStdString()), settings.cobHeadBytes, settings.cobKey, settings.cobIv);
  return QByteArray(payload.data(), static_cast<int>(payload.size()));
}

void CannyParamWidget::reportRetrievalFailure(const QString& reason) {
  QMessageBox::critical(this, tr("Online Retrieval"), tr("Cannot retrieve border from server: ") + reason,
                        QMessageBox::Yes);
}

void CannyParamWidget::onCOBRetrieve() {
  const AppSettings& settings = canvas->settings;
  std::string problem;
  serviceCredentialsValid(settings, problem);
  const std::string headProblem = cobHeadBytesProblem(settings.cobHeadBytes);
  if (!headProblem.empty()) problem += (problem.empty() ? "" : "\n") + headProblem;
  if (!problem.empty()) {
    reportRetrievalFailure(QString::fromStdString(problem));
    return;
  }
  QByteArray body;
  try {
    const QByteArray payload = buildCobPayload();
    const std::string text = cobRequestBody(cobFormFileName(core->getPicturePath()), payload.toStdString());
    body = QByteArray(text.data(), static_cast<int>(text.size()));
  } catch (const std::exception&) {
    reportRetrievalFailure(tr("the picture could not be prepared for the upload."));
    return;
  }

  waitingWidget->showRunning();

  QNetworkRequest request(QUrl(QStringLiteral("http://") + QString::fromStdString(settings.cobServer), QUrl::TolerantMode));
  request.setRawHeader("Content-Type", QByteArray::fromStdString(cobContentType()));
  request.setTransferTimeout(cobTimeoutMs);
  auto* manager = new QNetworkAccessManager(this);
  connect(manager, SIGNAL(finished(QNetworkReply*)), this, SLOT(onCOBResultGet(QNetworkReply*)));
  retrievalAborted = false;
  pendingReply = manager->post(request, body);
}

void CannyParamWidget::abortRetrieval() {
  if (!pendingReply) return;
  retrievalAborted = true;
  pendingReply->abort();
}

void CannyParamWidget::onCOBResultGet(QNetworkReply* reply) {
  waitingWidget->hideRunning();
  // The reply is the manager's child: both go once this slot has returned.
  reply->manager()->deleteLater();
  if (reply == pendingReply) pendingReply = nullptr;
  if (reply->error() != QNetworkReply::NoError) {
    if (retrievalAborted) return;
    // A transfer time-out is reported as a cancelled operation.
    const QString reason = reply->error() == QNetworkReply::OperationCanceledError
                               ? tr("the server did not answer within %1 seconds").arg(cobTimeoutMs / 1000.0)
                               : reply->errorString();
    reportRetrievalFailure(reason + tr(". The specified server may be down for maintainance."));
    return;
  }
  try {
    const QByteArray body = reply->readAll();
    const CobReply parsed = parseCobReply(body.toStdString());
    if (!parsed.success) {
      reportRetrievalFailure(QString::fromStdString(parsed.problem));
      return;
    }
    const cv::Mat picture = core->getPicture();
    fillCobProbabilities(parsed, picture.size(), cobProbabilities);
  } catch (const std::exception&) {
    reportRetrievalFailure(tr("the reply could not be read."));
    return;
  }
  ui.cobThresSlider->setEnabled(true);
  ui.cobConnectButton->setEnabled(false);
  cobReady = true;
  onCOBSliderMoved(ui.cobThresSlider->value());
}
