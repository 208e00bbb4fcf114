#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// The longest stretch in which the GUI thread served no event while something ran: a timer asks
// to fire every 10 ms, and the longest gap between two of its timeouts (or between the start, the
// timeouts and the stop) is the figure. A thread that keeps serving its events shows gaps of
// about 10 ms; whatever holds it longer shows as a longer gap.
class EventLoopStalls {
public:
  EventLoopStalls() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { note(); });
  }

  void start() {
    longest_ = 0;
    longestEnd_ = 0;
    clock_.start();
    last_ = 0;
    timer_.start();
  }

  // Stops the timer; the longest gap in milliseconds.
  double stop() {
    note();
    timer_.stop();
    return longest_ / 1e6;
  }
  // When the longest gap ended, in milliseconds after start: where in the operation it lies.
  double longestEndedAfter() const { return longestEnd_ / 1e6; }

private:
  void note() {
    const qint64 now = clock_.nsecsElapsed();
    if (now - last_ > longest_) {
      longest_ = now - last_;
      longestEnd_ = now;
    }
    last_ = now;
  }

  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
  qint64 longestEnd_ = 0;
};
