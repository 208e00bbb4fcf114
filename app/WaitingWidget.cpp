/*
 * Builds the waiting window's widgets in code and drives its elapsed-time label. setupUi stacks a
 * message label, a time label, a busy bar and an Abort button in one column, then retranslateUi
 * fills in their texts. The constructor wires the one-second timer to updateTimingLabel and Abort
 * to abortRequested. The label only counts after showRunning has started both the clock and the
 * timer. hideRunning stops the timer but not the clock, and the next showRunning restarts the
 * clock at zero.
 */
#include "WaitingWidget.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

void Ui_WaitingWidget::setupUi(QWidget* WaitingWidget) {
  if (WaitingWidget->objectName().isEmpty())
    WaitingWidget->setObjectName(QString::fromUtf8("WaitingWidget"));
  // While the window is shown, input to the application's other windows is blocked, so Abort is
  // the only control left to the user.
  WaitingWidget->setWindowModality(Qt::ApplicationModal);
  WaitingWidget->resize(400, 135);
  verticalLayout = new QVBoxLayout(WaitingWidget);
  verticalLayout->setSpacing(6);
  verticalLayout->setContentsMargins(11, 11, 11, 11);
  verticalLayout->setObjectName(QString::fromUtf8("verticalLayout"));

  // The family is not installed on most systems; Qt then falls back to a default family.
  QFont font;
  font.setFamily(QString::fromUtf8("微软雅黑"));

  informationLabel = new QLabel(WaitingWidget);
  informationLabel->setObjectName(QString::fromUtf8("informationLabel"));
  informationLabel->setFont(font);
  informationLabel->setAlignment(Qt::AlignCenter);
  verticalLayout->addWidget(informationLabel);

  timeLabel = new QLabel(WaitingWidget);
  timeLabel->setObjectName(QString::fromUtf8("timeLabel"));
  timeLabel->setFont(font);
  timeLabel->setAlignment(Qt::AlignCenter);
  timeLabel->setWordWrap(false);
  verticalLayout->addWidget(timeLabel);

  // A range of 0..0 turns the bar into a busy indicator.
  progressBar = new QProgressBar(WaitingWidget);
  progressBar->setObjectName(QString::fromUtf8("progressBar"));
  progressBar->setMaximum(0);
  progressBar->setValue(-1);
  progressBar->setTextVisible(false);
  verticalLayout->addWidget(progressBar);

  buttonBox = new QDialogButtonBox(WaitingWidget);
  buttonBox->setObjectName(QString::fromUtf8("buttonBox"));
  buttonBox->setFont(font);
  // Abort is the box's only button, and it has the reject role, so pressing it emits the rejected
  // signal that the constructor forwards as abortRequested.
  buttonBox->setStandardButtons(QDialogButtonBox::Abort);
  verticalLayout->addWidget(buttonBox);

  retranslateUi(WaitingWidget);
  // This matches slots named after a child's object name and signal, which is why each child gets
  // an object name above.
  QMetaObject::connectSlotsByName(WaitingWidget);
}

void Ui_WaitingWidget::retranslateUi(QWidget* WaitingWidget) {
  WaitingWidget->setWindowTitle(QCoreApplication::translate("WaitingWidget", "In Progress"));
  informationLabel->setText(QCoreApplication::translate("WaitingWidget", "In progress... Please wait..."));
  // This is the same text updateTimingLabel writes for an elapsed time of 0.
  timeLabel->setText(QCoreApplication::translate("WaitingWidget", "Elapsed: 00:00:00"));
}

WaitingWidget::WaitingWidget(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint) {
  ui.setupUi(this);
  connect(&tickTimer, &QTimer::timeout, this, &WaitingWidget::updateTimingLabel);
  connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &WaitingWidget::abortRequested);
}

QString WaitingWidget::formatElapsed(qint64 milliseconds) {
  // Integer division drops partial seconds: 3725999 ms gives 3725 s, then 3725 / 3600 = 1, 3725 /
  // 60 % 60 = 2 and 3725 % 60 = 5, so the result is "01:02:05".
  const qint64 seconds = qMax<qint64>(milliseconds, 0) / 1000;
  return QString("%1:%2:%3")
      .arg(seconds / 3600, 2, 10, QChar('0'))
      .arg(seconds / 60 % 60, 2, 10, QChar('0'))
      .arg(seconds % 60, 2, 10, QChar('0'));
}

void WaitingWidget::updateTimingLabel() {
  // The clock is invalid until showRunning starts it, and then the label shows zero.
  const qint64 elapsed = elapsedClock.isValid() ? elapsedClock.elapsed() : 0;
  ui.timeLabel->setText(QString("Elapsed: ") + formatElapsed(elapsed));
}

void WaitingWidget::showRunning() {
  tickTimer.setInterval(1000);
  tickTimer.start();
  elapsedClock.start();
  // The label is written at once, so a previous run's time doesn't stay visible until the first
  // tick a second later.
  updateTimingLabel();
  // The window is placed before it is shown, so it first appears already in place.
  placeOverParent();
  show();
}

// Without a window manager to place it, a new window would stand at the screen's top-left corner,
// over the main window's menus.
void WaitingWidget::placeOverParent() {
  const QWidget* owner = parentWidget();
  if (!owner) return;
  // A large picture's canvas is mostly outside its scroll area: only the part seen counts.
  const QRect seen = owner->visibleRegion().boundingRect();
  QRect frame(QPoint(0, 0), frameGeometry().size());
  // If nothing of the owner is visible, its visible region is empty, and the window is centred on
  // the whole widget instead.
  frame.moveCenter(owner->mapToGlobal((seen.isEmpty() ? owner->rect() : seen).center()));
  if (const QScreen* screen = owner->screen()) {
    const QRect available = screen->availableGeometry();
    // std::max keeps the upper bound of the clamp at or above the lower one when the frame is
    // wider than the screen, and the left edge then sticks to the screen's left. For example, with
    // an available width of 0..1919 and a frame 420 wide, a left edge of 1700 becomes 1919 - 420 +
    // 1 = 1500.
    frame.moveLeft(std::clamp(frame.left(), available.left(), std::max(available.left(), available.right() - frame.width() + 1)));
    frame.moveTop(std::clamp(frame.top(), available.top(), std::max(available.top(), available.bottom() - frame.height() + 1)));
  }
  move(frame.topLeft());
}

void WaitingWidget::hideRunning() {
  // Only the timer stops; elapsedClock keeps its start until the next showRunning.
  tickTimer.stop();
  hide();
}
