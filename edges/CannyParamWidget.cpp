#include "CannyParamWidget.h"

#include "CobExchange.h"
#include "CurrentFailure.h"
#include "EdgeMaps.h"
#include "LargeMatrixAllocator.h"
#include "QGLWindow.h"
#include "WaitingWidget.h"
#include "gcapp.h"
#include "orvane.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <thread>
#include <utility>

namespace {

void setBoxLayout(QBoxLayout* layout, const char* name, bool margins) {
  layout->setSpacing(6);
  if (margins) layout->setContentsMargins(11, 11, 11, 11);
  layout->setObjectName(QString::fromUtf8(name));
}

QSlider* horizontalSlider(QWidget* parent, const char* name, int maximum, int step, int value) {
  auto* slider = new QSlider(parent);
  slider->setObjectName(QString::fromUtf8(name));
  slider->setOrientation(Qt::Horizontal);
  slider->setRange(0, maximum);
  slider->setSingleStep(step);
  slider->setValue(value);
  return slider;
}

QRadioButton* radioButton(QWidget* parent, const char* name, QHBoxLayout* layout) {
  auto* button = new QRadioButton(parent);
  button->setObjectName(QString::fromUtf8(name));
  layout->addWidget(button);
  return button;
}

QWidget* page(QStackedWidget* stack, const char* name, QHBoxLayout*& layout, const char* layoutName) {
  auto* widget = new QWidget();
  widget->setObjectName(QString::fromUtf8(name));
  layout = new QHBoxLayout(widget);
  setBoxLayout(layout, layoutName, true);
  stack->addWidget(widget);
  return widget;
}

// How often a wait for work on a worker looks whether it is done.
constexpr int kWorkPollMs = 50;
// Ok labels the edges of a picture of at most this many pixels at once, on the GUI thread (in about
// 25 ms); a larger picture's on a worker.
constexpr std::size_t kLabelledAtOncePixels = 1000000;
// Ok first waits this long for its labelling without serving events, well within what the GUI
// thread may be kept from them: a small picture's then ends as if it had run on the GUI thread.
constexpr int kOkQuietWaitMs = 50;
// Ok's labelling shows the waiting window, with its Abort, only once it has run this long: that
// of a small picture ends before it would flash up.
constexpr int kOkWaitingWindowDelayMs = 500;

QString edgesDoNotFitText() {
  return CannyParamWidget::tr(
      "The edges found do not fit the picture, so they were not taken. Please choose another method.");
}

// A preview picture of 8-bit edges, top row first, with pixels of its own; null for none.
QImage previewImage(const cv::Mat& edges) {
  if (edges.empty() || edges.type() != CV_8UC1) return QImage();
  // Kept grey: a 32-bit pixmap of a 12-megapixel preview would take 48 MB and a conversion of
  // every pixel, where only the part in view is ever painted.
  return QImage(edges.data, edges.cols, edges.rows, static_cast<int>(edges.step), QImage::Format_Grayscale8).copy();
}

// What GrabCut's edges give, made on a worker: the core's maps and the preview of what they keep.
struct LabelledEdges {
  ov::Orvane::BorderLabels maps;
  QImage preview;
};

// The core's maps of Canny's edges of a colour picture at the low threshold, as Ok takes them.
ov::Orvane::BorderLabels labelCannyEdges(const cv::Mat& picture, double threshold) {
  ov::BufferReuse reuse;
  cv::Mat grey, edges;
  cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
  cv::flip(cannyEdges(grey, threshold), edges, 0);
  return ov::Orvane::labelBorder(edges);
}

// The maps of an edge image, top row first (none for an empty one), and their preview.
LabelledEdges labelTopRowFirst(const cv::Mat& edges) {
  LabelledEdges labelled;
  if (edges.empty()) return labelled;
  cv::Mat flipped;
  cv::flip(edges, flipped, 0);
  labelled.maps = ov::Orvane::labelBorder(flipped);
  cv::flip(labelled.maps.labels > 0, flipped, 0);
  labelled.preview = previewImage(flipped);
  return labelled;
}

// Whether the work ends within the time, waited for without handling events.
template <class Result>
bool finishesWithin(const WorkerTask<Result>& task, int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  while (!task.finished()) {
    if (clock.elapsed() >= milliseconds) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Handles the GUI thread's events until the work is done. With a waiting window, the window is
// shown meanwhile (once the work has run for showAfterMs) and its Abort gives the work up: false
// then.
template <class Result>
bool awaitWithEvents(WorkerTask<Result>& task, WaitingWidget* waiting, int showAfterMs = 0) {
  QEventLoop loop;
  bool aborted = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (task.finished()) loop.quit();
  });
  poll.start(kWorkPollMs);
  QTimer showLater;
  showLater.setSingleShot(true);
  if (waiting) {
    QObject::connect(waiting->ui.buttonBox, &QDialogButtonBox::rejected, &loop, [&] {
      aborted = true;
      loop.quit();
    });
    QObject::connect(&showLater, &QTimer::timeout, waiting, &WaitingWidget::showRunning);
    if (showAfterMs > 0)
      showLater.start(showAfterMs);
    else
      waiting->showRunning();
  }
  if (!task.finished()) loop.exec();
  showLater.stop();
  if (waiting) waiting->hideRunning();
  if (aborted) task.abandon();
  return !aborted;
}

// Everything of the window but its preview, which takes no input: drawn disabled, a 12-megapixel
// preview would take a third of a second at every paint.
void setControlsEnabled(Ui_CannyParamWidget& ui, bool enabled) {
  for (QWidget* control : {static_cast<QWidget*>(ui.label_2), static_cast<QWidget*>(ui.cannyRadioButton),
                           static_cast<QWidget*>(ui.grabcutRadioButton), static_cast<QWidget*>(ui.onlineRadioButton),
                           static_cast<QWidget*>(ui.stackedWidget), static_cast<QWidget*>(ui.buttonBox)})
    control->setEnabled(enabled);
}

}  // namespace

void Ui_CannyParamWidget::setupUi(QWidget* CannyParamWidget) {
  if (CannyParamWidget->objectName().isEmpty()) CannyParamWidget->setObjectName(QString::fromUtf8("CannyParamWidget"));
  CannyParamWidget->setWindowModality(Qt::ApplicationModal);
  CannyParamWidget->resize(509, 170);
  CannyParamWidget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The family is not installed on most systems; Qt then falls back to a default family.
  QFont font;
  font.setFamily(QString::fromUtf8("微软雅黑"));
  CannyParamWidget->setFont(font);

  verticalLayout = new QVBoxLayout(CannyParamWidget);
  setBoxLayout(verticalLayout, "verticalLayout", true);

  // A photograph larger than the screen would push the window, and its Ok, off the screen: the
  // preview keeps one screen pixel per picture pixel and scrolls within the screen instead.
  previewScrollArea = new QScrollArea(CannyParamWidget);
  previewScrollArea->setObjectName(QString::fromUtf8("previewScrollArea"));
  previewScrollArea->setFrameShape(QFrame::NoFrame);
  previewScrollArea->setAlignment(Qt::AlignCenter);
  perviewLabel = new QLabel(CannyParamWidget);
  perviewLabel->setObjectName(QString::fromUtf8("perviewLabel"));
  perviewLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  perviewLabel->setAlignment(Qt::AlignCenter);
  previewScrollArea->setWidget(perviewLabel);
  verticalLayout->addWidget(previewScrollArea);

  horizontalLayout_2 = new QHBoxLayout();
  setBoxLayout(horizontalLayout_2, "horizontalLayout_2", false);
  label_2 = new QLabel(CannyParamWidget);
  label_2->setObjectName(QString::fromUtf8("label_2"));
  horizontalLayout_2->addWidget(label_2);
  // Children of one parent, the three are exclusive among themselves.
  cannyRadioButton = radioButton(CannyParamWidget, "cannyRadioButton", horizontalLayout_2);
  cannyRadioButton->setChecked(true);
  grabcutRadioButton = radioButton(CannyParamWidget, "grabcutRadioButton", horizontalLayout_2);
  onlineRadioButton = radioButton(CannyParamWidget, "onlineRadioButton", horizontalLayout_2);
  verticalLayout->addLayout(horizontalLayout_2);

  stackedWidget = new QStackedWidget(CannyParamWidget);
  stackedWidget->setObjectName(QString::fromUtf8("stackedWidget"));
  cannyPage = ::page(stackedWidget, "cannyPage", horizontalLayout_4, "horizontalLayout_4");
  label = new QLabel(cannyPage);
  label->setObjectName(QString::fromUtf8("label"));
  label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  horizontalLayout_4->addWidget(label);
  horizontalSlider = ::horizontalSlider(cannyPage, "horizontalSlider", 200, 2, 30);
  horizontalLayout_4->addWidget(horizontalSlider);

  grabcutPage = ::page(stackedWidget, "grabcutPage", horizontalLayout_5, "horizontalLayout_5");
  grabcutReconfButton = new QPushButton(grabcutPage);
  grabcutReconfButton->setObjectName(QString::fromUtf8("grabcutReconfButton"));
  grabcutReconfButton->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
  horizontalLayout_5->addWidget(grabcutReconfButton);

  page = ::page(stackedWidget, "page", horizontalLayout, "horizontalLayout");
  cobConnectButton = new QPushButton(page);
  cobConnectButton->setObjectName(QString::fromUtf8("cobConnectButton"));
  horizontalLayout->addWidget(cobConnectButton);
  label_3 = new QLabel(page);
  label_3->setObjectName(QString::fromUtf8("label_3"));
  horizontalLayout->addWidget(label_3);
  cobThresSlider = ::horizontalSlider(page, "cobThresSlider", 100, 1, 20);
  horizontalLayout->addWidget(cobThresSlider);
  verticalLayout->addWidget(stackedWidget);

  buttonBox = new QDialogButtonBox(CannyParamWidget);
  buttonBox->setObjectName(QString::fromUtf8("buttonBox"));
  buttonBox->setStandardButtons(QDialogButtonBox::Ok);
  verticalLayout->addWidget(buttonBox);

  retranslateUi(CannyParamWidget);
  stackedWidget->setCurrentIndex(0);
  QMetaObject::connectSlotsByName(CannyParamWidget);
}

void Ui_CannyParamWidget::retranslateUi(QWidget* CannyParamWidget) {
  const auto text = [](const char* source) { return QCoreApplication::translate("CannyParamWidget", source); };
  CannyParamWidget->setWindowTitle(text("Border Detection"));
  perviewLabel->setText(text("TextLabel"));
  label_2->setText(text("Method"));
  cannyRadioButton->setText(text("Canny"));
  grabcutRadioButton->setText(text("GrabCut"));
  onlineRadioButton->setText(text("COB (online)"));
  label->setText(text("Min Threshold"));
  grabcutReconfButton->setText(text("Configure"));
  cobConnectButton->setText(text("Retrieve"));
  label_3->setText(text("Threshold"));
}

CannyParamWidget::CannyParamWidget(QGLWindow* owner, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint), core(owner->core), canvas(owner) {
  ui.setupUi(this);
  connect(ui.horizontalSlider, SIGNAL(valueChanged(int)), this, SLOT(onSliderMoved(int)));
  connect(ui.cobThresSlider, SIGNAL(valueChanged(int)), this, SLOT(onCOBSliderMoved(int)));
  connect(ui.buttonBox, SIGNAL(accepted()), this, SLOT(onConfirmed()));
  connect(ui.grabcutReconfButton, SIGNAL(clicked()), this, SLOT(onGrabcutReconf()));
  connect(ui.cobConnectButton, SIGNAL(clicked()), this, SLOT(onCOBRetrieve()));
  edgeMethod = EdgeCanny;
  waitingWidget = new WaitingWidget(this);
  // The waiting window's Abort gives up the pending request.
  connect(waitingWidget->ui.buttonBox, &QDialogButtonBox::rejected, this, &CannyParamWidget::abortRetrieval);
  cobExchange = new CobExchange(this);
  connect(cobExchange, &CobExchange::succeeded, this, &CannyParamWidget::takeCobProbabilities);
  connect(cobExchange, &CobExchange::failed, this, &CannyParamWidget::reportCobFailure);
  cobReady = false;
  connect(ui.cannyRadioButton, &QRadioButton::pressed, this, [this]() {
    ui.stackedWidget->setCurrentIndex(0);
    detectEdges(ui.horizontalSlider->value());
  });
  connect(ui.grabcutRadioButton, &QRadioButton::pressed, this, [this]() { ui.stackedWidget->setCurrentIndex(1); });
  connect(ui.onlineRadioButton, &QRadioButton::pressed, this, [this]() {
    ui.stackedWidget->setCurrentIndex(2);
    if (cobReady) onCOBSliderMoved(ui.cobThresSlider->value());
  });
}

CannyParamWidget::~CannyParamWidget() {
  // A pending request is given up and its thread joined while the window is still whole.
  delete cobExchange;
}

void CannyParamWidget::resetForShow() {
  earlierSource = core->borderSource;
  ui.cannyRadioButton->setChecked(true);
  ui.stackedWidget->setCurrentIndex(0);
  ui.cobThresSlider->setEnabled(false);
  ui.cobConnectButton->setEnabled(true);
  cobReady = false;
  // A new request fills them again; until then they would only hold the memory.
  cobProbabilities.release();
  cobEdges.release();
  detectEdges(ui.horizontalSlider->value());
  adjustSize();
}

void CannyParamWidget::detectEdges(double threshold) {
  cannyThreshold = threshold;
  edgeMethod = EdgeCanny;
  // Without a picture there is nothing to detect; the core then leaves its map empty.
  core->computeBorder(BorderCannyPreview, &threshold);
  showPreview(core->getLabelMap());
}

void CannyParamWidget::showPreview(const cv::Mat& edges) { showPreview(previewImage(edges)); }

void CannyParamWidget::showPreview(QImage image) {
  // Unconverted, the pixmap takes the picture's pixels over.
  ui.perviewLabel->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(std::move(image), Qt::NoFormatConversion));
  ui.perviewLabel->adjustSize();
  fitPreviewToScreen();
}

void CannyParamWidget::fitPreviewToScreen() {
  const QSize picture = ui.perviewLabel->size();
  const QSize room = previewRoom();
  QSize shown = picture.boundedTo(room);
  // A scroll bar along one side takes its width from the other side's view.
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  if (picture.width() > room.width()) shown.setHeight(std::min(picture.height() + bar, room.height()));
  if (picture.height() > room.height()) shown.setWidth(std::min(picture.width() + bar, room.width()));
  ui.previewScrollArea->setFixedSize(shown);
}

QSize CannyParamWidget::previewRoom() const {
  const QScreen* screen = this->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return ui.perviewLabel->size();
  const QRect available = screen->availableGeometry();
  // Under the preview: the method row, the page, the buttons, the layout's spacing between the
  // four rows and its margins; above it the window manager's title bar.
  const QMargins margins = ui.verticalLayout->contentsMargins();
  const int below = ui.horizontalLayout_2->sizeHint().height() + ui.stackedWidget->sizeHint().height() +
                    ui.buttonBox->sizeHint().height() + 3 * ui.verticalLayout->spacing();
  const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight);
  return QSize(std::max(1, available.width() - margins.left() - margins.right()),
               std::max(1, available.height() - margins.top() - margins.bottom() - below - titleBar));
}

void CannyParamWidget::onSliderMoved(int value) { detectEdges(value); }

void CannyParamWidget::onCOBSliderMoved(int value) {
  edgeMethod = EdgeCob;
  if (cobProbabilities.empty()) {
    cobEdges.release();
  } else {
    // Strictly greater: a probability equal to the threshold is no edge.
    cv::compare(cobProbabilities, value / 100.0, cobEdges, cv::CMP_GT);
  }
  showPreview(cobEdges);
}

bool CannyParamWidget::applyChosenEdges() {
  // GrabCut's edges were taken when its session ended.
  if (edgeMethod == EdgeGrabCut) return true;
  const cv::Mat picture = core->getPicture();
  // The labelling reads only what it captured, so that it may run on a worker (the window is
  // modal, so nothing replaces the core's picture meanwhile).
  std::function<ov::Orvane::BorderLabels()> labelling;
  if (edgeMethod == EdgeCanny) {
    // Without a picture there is nothing to label; the core's maps stay empty.
    if (picture.empty()) return true;
    labelling = [picture, threshold = cannyThreshold]() { return labelCannyEdges(picture, threshold); };
  } else {
    if (picture.empty() || cobEdges.size() != picture.size()) {
      QMessageBox::warning(this, tr("Border Detection"), edgesDoNotFitText());
      return false;
    }
    cv::Mat edges;  // bottom row first, as the label map
    cv::flip(cobEdges, edges, 0);
    labelling = [edges]() { return ov::Orvane::labelBorder(edges); };
  }
  if (picture.total() <= kLabelledAtOncePixels) {
    core->takeBorderLabels(labelling());
  } else {
    // A 12-megapixel picture's labelling takes a fifth of a second.
    WorkerTask<ov::Orvane::BorderLabels> worker;
    worker.start(std::move(labelling));
    if (!finishesWithin(worker, kOkQuietWaitMs) && !awaitWithEvents(worker, waitingWidget, kOkWaitingWindowDelayMs))
      return false;
    core->takeBorderLabels(worker.take());
  }
  core->borderSource = edgeMethod == EdgeCanny ? BorderCannyLabelled : BorderFromEdgeImage;
  return true;
}

void CannyParamWidget::onConfirmed() {
  // A close while Ok labels the edges waits for it.
  if (confirming) return;
  confirming = true;
  setControlsEnabled(ui, false);
  bool taken = false;
  QString problem;
  try {
    taken = applyChosenEdges();
  } catch (...) {
    problem = QString::fromStdString(ov::failureSentence("label them"));
  }
  confirming = false;
  setControlsEnabled(ui, true);
  if (!taken && (problem.isEmpty() || !leaveWithEarlierEdges(problem))) return;
  if (emitOnConfirm) emit edgeConfirmed();
  hide();
}

bool CannyParamWidget::leaveWithEarlierEdges(const QString& reason) {
  QMessageBox box(QMessageBox::Warning, tr("Border Detection"), tr("These edges could not be taken.") + " " + reason,
                  QMessageBox::NoButton, this);
  box.setInformativeText(tr("Go back to try another threshold or method, or leave with the edges the picture had "
                            "before these were chosen."));
  // The reason may quote the library's message: never rich text.
  box.setTextFormat(Qt::PlainText);
  QPushButton* leave = box.addButton(tr("Keep the earlier edges"), QMessageBox::AcceptRole);
  box.addButton(tr("Back"), QMessageBox::RejectRole);
  box.setDefaultButton(leave);
  box.exec();
  if (box.clickedButton() != leave) return false;
  restoreEarlierEdges();
  return true;
}

void CannyParamWidget::restoreEarlierEdges() {
  try {
    const cv::Mat labels = labelsOfNearest(core->nearestLabelMap, core->distanceMap);
    if (labels.empty()) return;
    core->labelMap = labels;
    core->labelsValid = true;
    core->borderSource = earlierSource;
  } catch (...) {
    // The preview's edges stay, unlabelled: the snapping still reads the earlier edges' maps.
  }
}

void CannyParamWidget::closeEvent(QCloseEvent* event) {
  if (!isVisible()) return QWidget::closeEvent(event);
  // Ok hides the window once it has taken the edges.
  event->ignore();
  if (!grabCutRunning && !confirming) onConfirmed();
}

GrabCutWindowOptions CannyParamWidget::sessionWindowOptions() const {
  GrabCutWindowOptions options;
  const QScreen* screen = this->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    const QRect available = screen->availableGeometry();
    options.screenArea = cv::Rect(available.x(), available.y(), available.width(), available.height());
  }
  const QSize frame = frameGeometry().size() - geometry().size();
  options.frame = cv::Size(std::max(0, frame.width()), std::max(0, frame.height()));
  // The session's window would be blocked by this application-modal window, and its key loop
  // would wait for ever: it becomes the application-modal window itself while it is open.
  options.windowShown = [](const std::string& title) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (!window->isVisible() || window->windowTitle() != QString::fromStdString(title)) continue;
      window->hide();
      window->setWindowModality(Qt::ApplicationModal);
      window->show();
      return;
    }
  };
  return options;
}

bool CannyParamWidget::runGrabCut(QString& problem) {
  const cv::Mat picture = core->getPicture();
  cv::Mat edges;
  const bool confirmed = grabCutInteractive(picture, edges, sessionWindowOptions()) == 0;
  // Labelling a 12-megapixel outline takes a fifth of a second, the automatic run a minute.
  WorkerTask<LabelledEdges> labelling;
  if (confirmed) {
    labelling.start([edges]() { return labelTopRowFirst(edges); });
  } else {
    labelling.start([picture]() {
      cv::Mat found;
      grabCutAuto(picture, found);
      return labelTopRowFirst(found);
    });
  }
  if (!awaitWithEvents(labelling, confirmed ? nullptr : waitingWidget)) return false;
  LabelledEdges labelled = labelling.take();
  if (labelled.maps.labels.empty()) {
    problem = tr("GrabCut found no object to outline in this picture, so the edges were not changed.");
    return false;
  }
  if (!core->takeBorderLabels(std::move(labelled.maps))) {
    problem = edgesDoNotFitText();
    return false;
  }
  // The snapping now reads GrabCut's edges: they are the earlier ones should a later Ok fail.
  earlierSource = BorderFromEdgeImage;
  showPreview(std::move(labelled.preview));
  return true;
}

void CannyParamWidget::onGrabcutReconf() {
  setControlsEnabled(ui, false);
  grabCutRunning = true;
  const int previousMethod = edgeMethod;
  edgeMethod = EdgeGrabCut;
  QString problem;
  bool taken = false;
  try {
    taken = runGrabCut(problem);
  } catch (const std::exception& error) {
    problem = ranOutOfMemory(error) ? tr("GrabCut ran out of memory, so the edges were not changed.")
                                    : tr("GrabCut failed, so the edges were not changed.");
  }
  // Ok applies what it applied before the session.
  if (!taken) edgeMethod = previousMethod;
  grabCutRunning = false;
  setControlsEnabled(ui, true);
  if (!problem.isEmpty()) QMessageBox::warning(this, tr("Border Detection"), problem);
}
