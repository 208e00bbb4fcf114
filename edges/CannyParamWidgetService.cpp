// The edge window's side of the edge-detection service: the upload's credentials checked, the
// request handed to the exchange, and its result taken.
#include "CannyParamWidget.h"

#include "CobExchange.h"
#include "CobProtocol.h"
#include "QGLWindow.h"
#include "ServiceCredentials.h"
#include "WaitingWidget.h"
#include "orvane.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSlider>

#include <exception>

QByteArray CannyParamWidget::buildCobPayload() const {
  const AppSettings& settings = canvas->settings;
  return cobPayloadOfFile(core->getPicturePath(), settings.cobHeadBytes, settings.cobKey, settings.cobIv);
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
  CobRequest request;
  request.picturePath = core->getPicturePath();
  request.server = settings.cobServer;
  request.headBytes = settings.cobHeadBytes;
  request.key = settings.cobKey;
  request.iv = settings.cobIv;
  request.pictureSize = cv::Size(core->getPicture().size());
  request.timeoutMs = cobTimeoutMs;
  waitingWidget->showRunning();
  bool started = false;
  try {
    started = cobExchange->start(request);
  } catch (const std::exception&) {
    started = false;
  }
  if (started) return;
  waitingWidget->hideRunning();
  reportRetrievalFailure(tr("the request could not be sent."));
}

void CannyParamWidget::abortRetrieval() {
  // The waiting window's Abort also serves GrabCut's automatic run, which gives itself up.
  if (!cobExchange->pending()) return;
  cobExchange->abort();
  waitingWidget->hideRunning();
}

void CannyParamWidget::reportCobFailure(const QString& reason) {
  waitingWidget->hideRunning();
  reportRetrievalFailure(reason);
}

void CannyParamWidget::takeCobProbabilities(const cv::Mat& probabilities) {
  waitingWidget->hideRunning();
  cobProbabilities = probabilities;
  ui.cobThresSlider->setEnabled(true);
  ui.cobConnectButton->setEnabled(false);
  cobReady = true;
  onCOBSliderMoved(ui.cobThresSlider->value());
}
