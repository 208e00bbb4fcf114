#include "CannyParamWidget.h"

#include "QGLWindow.h"
#include "WaitingWidget.h"
#include "gcapp.h"
#include "orvane.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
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
#include <QVBoxLayout>
#include <opencv2/core.hpp>

#include <algorithm>
#include <exception>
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
  // Work still running on a worker is of no use any more: its result is dropped.
  if (workCancelled) *workCancelled = true;
}

void CannyParamWidget::resetForShow() {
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

void CannyParamWidget::showPreview(const cv::Mat& edges) {
  if (edges.empty() || edges.type() != CV_8UC1) {
    ui.perviewLabel->setPixmap(QPixmap());
  } else {
    // Kept grey: a 32-bit pixmap of a 12-megapixel preview would take 48 MB and a conversion of
    // every pixel, where only the part in view is ever painted. Unconverted, the pixmap would share
    // the matrix's pixels, which the caller may free: it takes a copy of its own.
    QImage image =
        QImage(edges.data, edges.cols, edges.rows, static_cast<int>(edges.step), QImage::Format_Grayscale8).copy();
    ui.perviewLabel->setPixmap(QPixmap::fromImage(std::move(image), Qt::NoFormatConversion));
  }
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

bool CannyParamWidget::handEdgesToCore(const cv::Mat& bottomRowFirst) {
  const cv::Mat picture = core->getPicture();
  if (picture.empty() || bottomRowFirst.rows != picture.rows || bottomRowFirst.cols != picture.cols) {
    QMessageBox::warning(this, tr("Border Detection"),
                         tr("The edges found do not fit the picture, so they were not taken. Please choose another "
                            "method."));
    return false;
  }
  core->setBorderLabels(bottomRowFirst);
  return true;
}

void CannyParamWidget::onConfirmed() {
  if (edgeMethod == EdgeCanny) {
    core->computeBorder(BorderCannyLabelled, &cannyThreshold);
  } else if (edgeMethod == EdgeCob) {
    cv::Mat bottomRowFirst;
    if (!cobEdges.empty()) cv::flip(cobEdges, bottomRowFirst, 0);
    if (!handEdgesToCore(bottomRowFirst)) return;
  }
  if (emitOnConfirm) emit edgeConfirmed();
  hide();
}

void CannyParamWidget::runGrabCut(const cv::Mat& picture, cv::Mat& edges) {
  // The session's window would be blocked by this application-modal window, and its key loop
  // would wait for ever: it becomes the application-modal window itself while it is open.
  const auto makeModal = [](const std::string& title) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (!window->isVisible() || window->windowTitle() != QString::fromStdString(title)) continue;
      window->hide();
      window->setWindowModality(Qt::ApplicationModal);
      window->show();
      return;
    }
  };
  if (grabCutInteractive(picture, edges, makeModal) == -1) grabCutAuto(picture, edges);
}

void CannyParamWidget::onGrabcutReconf() {
  setEnabled(false);
  const int previousMethod = edgeMethod;
  edgeMethod = EdgeGrabCut;
  cv::Mat edges;
  try {
    runGrabCut(core->getPicture(), edges);
  } catch (const std::exception&) {
    edges.release();
  }
  cv::Mat bottomRowFirst;
  if (!edges.empty()) cv::flip(edges, bottomRowFirst, 0);
  if (handEdgesToCore(bottomRowFirst)) {
    cv::Mat preview;
    cv::flip(core->getLabelMap() > 0, preview, 0);
    showPreview(preview);
  } else {
    // Ok applies what it applied before the session.
    edgeMethod = previousMethod;
  }
  setEnabled(true);
}
