#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

// The longest stretch in which the GUI thread handles no event while this object lives: the
// longest gap between the ticks of a 10 ms timer (about 10 ms where nothing stalls).
class LongestStall {
public:
  LongestStall() {
    QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
    clock.start();
    timer.start(10);
  }

  // In milliseconds, the stretch since the last tick included.
  double milliseconds() {
    tick();
    return longest / 1e6;
  }
  // When the longest stretch ended, in milliseconds since this object was made: where in the
  // operation it lies.
  double endedAfterMilliseconds() const { return longestEnd / 1e6; }

private:
  void tick() {
    const qint64 now = clock.nsecsElapsed();
    if (now - last > longest) {
      longest = now - last;
      longestEnd = now;
    }
    last = now;
  }

  QTimer timer;
  QElapsedTimer clock;
  qint64 last = 0;
  qint64 longest = 0;
  qint64 longestEnd = 0;
};
