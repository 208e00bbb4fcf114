/*
 * Checks a modal progress window through what it shows and does: the static elapsed-time
 * formatter, the flags, size and title it sets up, the order of its two labels, busy progress bar
 * and Abort button, and how showRunning and hideRunning drive its clock and timer. The tests reach
 * into its ui members, tickTimer and elapsedClock directly, so they depend on those names. Each
 * test that calls showRunning calls hideRunning before the widget goes out of scope.
 */
#include "WaitingWidget.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// One row of the parameterised table: a duration in milliseconds and the exact text formatElapsed
// must give for it.
struct ElapsedCase {
  qint64 milliseconds;
  const char* text;
};

class FormatElapsed : public ::testing::TestWithParam<ElapsedCase> {};

TEST_P(FormatElapsed, WritesHoursMinutesSecondsPaddedToTwoDigits) {
  EXPECT_EQ(WaitingWidget::formatElapsed(GetParam().milliseconds).toStdString(), GetParam().text);
}

// The cases fix the rules. 999 ms gives 00:00:00, so partial seconds are dropped. 3 725 000 ms is
// 1 h 2 min 5 s, giving 01:02:05. Hours neither wrap at 24 nor stop at two digits, so 360 000 000
// ms is 100:00:00. A negative duration gives zero.
INSTANTIATE_TEST_SUITE_P(Durations, FormatElapsed,
                         ::testing::Values(ElapsedCase{0, "00:00:00"}, ElapsedCase{999, "00:00:00"},
                                           ElapsedCase{59'999, "00:00:59"}, ElapsedCase{60'000, "00:01:00"},
                                           ElapsedCase{3'725'000, "01:02:05"}, ElapsedCase{86'399'000, "23:59:59"},
                                           ElapsedCase{360'000'000, "100:00:00"}, ElapsedCase{-5'000, "00:00:00"}));

// The flags are compared whole, so any extra hint, such as a close button, fails the first check.
// The widget must stay hidden until showRunning is called.
TEST(WaitingWidget, IsATitledApplicationModalWindowWithoutCloseButton) {
  QWidget owner;
  WaitingWidget w(&owner);
  EXPECT_EQ(w.objectName(), "WaitingWidget");
  EXPECT_TRUE(w.isWindow());
  EXPECT_EQ(w.parentWidget(), &owner);
  EXPECT_EQ(w.windowFlags(), Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(w.windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(w.size(), QSize(400, 135));
  EXPECT_EQ(w.windowTitle(), "In Progress");
  EXPECT_TRUE(w.isHidden());
}

TEST(WaitingWidget, LaysOutItsFourWidgetsTopToBottom) {
  WaitingWidget w;
  // Children are found by object name, so these checks depend on the names the form gives its
  // widgets.
  auto* layout = w.findChild<QVBoxLayout*>("verticalLayout");
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout, w.layout());
  EXPECT_EQ(layout->spacing(), 6);
  EXPECT_EQ(layout->contentsMargins(), QMargins(11, 11, 11, 11));
  ASSERT_EQ(layout->count(), 4);
  EXPECT_EQ(layout->itemAt(0)->widget(), w.findChild<QLabel*>("informationLabel"));
  EXPECT_EQ(layout->itemAt(1)->widget(), w.findChild<QLabel*>("timeLabel"));
  EXPECT_EQ(layout->itemAt(2)->widget(), w.findChild<QProgressBar*>("progressBar"));
  EXPECT_EQ(layout->itemAt(3)->widget(), w.findChild<QDialogButtonBox*>("buttonBox"));

  EXPECT_EQ(w.ui.informationLabel->text(), "In progress... Please wait...");
  EXPECT_EQ(w.ui.timeLabel->text(), "Elapsed: 00:00:00");
  for (QLabel* label : {w.ui.informationLabel, w.ui.timeLabel})
    EXPECT_EQ(label->alignment(), Qt::AlignCenter) << label->objectName().toStdString();
  EXPECT_FALSE(w.ui.timeLabel->wordWrap());
  for (QWidget* widget : std::initializer_list<QWidget*>{w.ui.informationLabel, w.ui.timeLabel, w.ui.buttonBox})
    EXPECT_EQ(widget->font().family(), QString::fromUtf8("微软雅黑")) << widget->objectName().toStdString();

  EXPECT_EQ(w.ui.progressBar->minimum(), 0);
  // A minimum and maximum both of zero make the bar a busy indicator with no value, hence a value
  // of -1 and no text.
  EXPECT_EQ(w.ui.progressBar->maximum(), 0);
  EXPECT_EQ(w.ui.progressBar->value(), -1);
  EXPECT_FALSE(w.ui.progressBar->isTextVisible());
  EXPECT_EQ(w.ui.buttonBox->standardButtons(), QDialogButtonBox::Abort);
}

TEST(WaitingWidget, LabelReadsZeroBeforeTheClockIsStarted) {
  WaitingWidget w;
  // Clearing the label first proves that updateTimingLabel itself writes the zero text while
  // elapsedClock has not been started, rather than the text set at construction surviving.
  w.ui.timeLabel->clear();
  w.updateTimingLabel();
  EXPECT_EQ(w.ui.timeLabel->text(), "Elapsed: 00:00:00");
}

TEST(WaitingWidget, EveryStartResetsTheLabelToZero) {
  WaitingWidget w;
  w.showRunning();
  // What a run of more than two hours left behind.
  w.ui.timeLabel->setText("Elapsed: 02:13:40");
  w.hideRunning();
  // hideRunning leaves the last text in place; only the next showRunning resets it.
  EXPECT_EQ(w.ui.timeLabel->text(), "Elapsed: 02:13:40");

  w.showRunning();
  EXPECT_EQ(w.ui.timeLabel->text(), "Elapsed: 00:00:00");
  EXPECT_TRUE(w.isVisible());
  w.hideRunning();
}

TEST(WaitingWidget, TimerTicksRewriteTheLabel) {
  WaitingWidget w;
  w.showRunning();
  w.ui.timeLabel->clear();
  // An interval of zero makes the timer fire on each pass of the event loop, so qWaitFor sees a
  // tick well inside its five seconds. The label was cleared first so that the text must come from
  // a tick rather than from showRunning.
  w.tickTimer.setInterval(0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.ui.timeLabel->text().startsWith("Elapsed: 00:00:"); }, 5000));
  w.hideRunning();
}

// Abort asks the owner to give up; the window stays until the owner hides it.
TEST(WaitingWidget, AbortAsksTheOwnerAndLeavesTheWindowOpenAndTheClockRunning) {
  WaitingWidget w;
  QSignalSpy asked(&w, &WaitingWidget::abortRequested);
  w.showRunning();
  QPushButton* abort = w.ui.buttonBox->button(QDialogButtonBox::Abort);
  ASSERT_NE(abort, nullptr);
  QTest::mouseClick(abort, Qt::LeftButton);
  // Lets any queued delivery of the click finish before the spy is counted.
  QCoreApplication::processEvents();
  EXPECT_EQ(asked.count(), 1);
  EXPECT_TRUE(w.isVisible());
  // The timer and clock still running show that Abort only emits abortRequested.
  EXPECT_TRUE(w.tickTimer.isActive());
  EXPECT_TRUE(w.elapsedClock.isValid());
  w.hideRunning();
}

// The owner is a canvas far larger than its scroll area, in a window below the screen's top, as the
// main window holds a 12 MP picture: the window stands over the middle of the part seen, not over
// the menus at the screen's top-left corner.
TEST(WaitingWidget, StandsOverTheMiddleOfThePartOfItsOwnerThatIsSeen) {
  QWidget window;
  window.setGeometry(300, 200, 800, 600);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 100, 0, 0);  // a menu bar's room
  auto* scroll = new QScrollArea(&window);
  layout->addWidget(scroll);
  auto* canvas = new QWidget;
  canvas->setFixedSize(4000, 3000);
  scroll->setWidget(canvas);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Scrolls so the viewport shows a region far from the canvas's top-left, which makes the
  // canvas's own centre differ from the centre of what is seen.
  scroll->ensureVisible(1500, 1200, 0, 0);
  QCoreApplication::processEvents();

  WaitingWidget w(canvas);
  w.showRunning();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  // The visible part in screen coordinates: the viewport's top-left mapped to global, with the
  // viewport's size.
  const QRect seen(scroll->viewport()->mapToGlobal(QPoint(0, 0)), scroll->viewport()->size());
  const QPoint middle = w.frameGeometry().center();
  // Two pixels are allowed for rounding between the centres. The next check also requires the
  // whole frame, title bar included, to fit inside the visible part.
  EXPECT_LE((middle - seen.center()).manhattanLength(), 2) << middle.x() << ", " << middle.y();
  EXPECT_TRUE(seen.contains(w.frameGeometry()));
  w.hideRunning();
}

TEST(WaitingWidget, BlocksInputToTheOtherWindowsWhileShown) {
  QWidget other;
  other.show();
  WaitingWidget w;
  w.showRunning();
  // Application modality makes the widget the active modal widget even with no owner, and hiding
  // it must release that.
  EXPECT_EQ(QApplication::activeModalWidget(), &w);
  w.hideRunning();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Turns every text of one context into upper case, to show which texts pass through translation.
class UpperCaseTranslator : public QTranslator {
public:
  // Only the pointer is kept, so the context string must outlive the translator; the tests pass a
  // literal.
  explicit UpperCaseTranslator(const char* context) : context_(context) {}
  // Reports itself as holding translations although it loads no file.
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* sourceText, const char*, int) const override {
    // Any other context gives an empty string, which leaves the source text in use, so only texts
    // asked for in the named context come back in upper case.
    return qstrcmp(context, context_) == 0 ? QString::fromUtf8(sourceText).toUpper() : QString();
  }

private:
  const char* context_;
};

TEST(WaitingWidget, TranslatesItsTextsInItsOwnContext) {
  UpperCaseTranslator translator("WaitingWidget");
  QCoreApplication::installTranslator(&translator);
  WaitingWidget w;
  // The translator is removed straight after construction, so the upper-case texts checked below
  // must have been set while the widget was built.
  QCoreApplication::removeTranslator(&translator);
  EXPECT_EQ(w.windowTitle(), "IN PROGRESS");
  EXPECT_EQ(w.ui.informationLabel->text(), "IN PROGRESS... PLEASE WAIT...");
  EXPECT_EQ(w.ui.timeLabel->text(), "ELAPSED: 00:00:00");
}

}  // namespace
