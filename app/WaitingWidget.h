#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

class QDialogButtonBox;
class QLabel;
class QProgressBar;
class QVBoxLayout;

// The waiting window's widgets, built in code the way the UI compiler builds a form.
class Ui_WaitingWidget {
public:
  QVBoxLayout* verticalLayout;
  QLabel* informationLabel;
  QLabel* timeLabel;
  QProgressBar* progressBar;
  QDialogButtonBox* buttonBox;

  void setupUi(QWidget* WaitingWidget);
  void retranslateUi(QWidget* WaitingWidget);
};

// A modal window telling the user that a long operation runs, and for how long. It starts and
// stops nothing itself; its owner shows it with showRunning and hides it with hideRunning, on the
// GUI thread. The title bar has no close button: the window stays until its owner hides it. Abort
// only emits abortRequested; the owner decides what giving up means and hides the window.
class WaitingWidget : public QWidget {
  Q_OBJECT
public:
  explicit WaitingWidget(QWidget* parent = nullptr);

  // Milliseconds as "HH:MM:SS", each field at least two digits; the hours are not reduced and
  // may take more digits. Negative durations count as zero.
  static QString formatElapsed(qint64 milliseconds);

  // Invalid until the owner starts it; the label then reads zero.
  QElapsedTimer elapsedClock;
  QTimer tickTimer;
  Ui_WaitingWidget ui;

  // Shows the window with the clock started at zero and the label ticking every second, centred
  // over the part of its parent widget that can be seen (kept on the parent's screen).
  void showRunning();
  // Stops the ticks and hides the window.
  void hideRunning();

signals:
  // Abort was pressed.
  void abortRequested();

public slots:
  // Writes "Elapsed: HH:MM:SS" for the time since elapsedClock was started.
  void updateTimingLabel();

private:
  void placeOverParent();
};
