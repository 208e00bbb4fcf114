#pragma once

#include "ADReal.h"

// The build defines TRILINOS_NO_CONFIG_H, so that Sacado's header needs no generated
// configuration, and RAD_EQ_ALIAS, so that copying a variable shares its recorded value instead of
// recording a copy.
#include <Sacado_trad.hpp>

namespace ov {

// Counts the objects alive that hold it, on the GUI thread (the only one that differentiates).
class LiveCount {
public:
  LiveCount() { ++alive_; }
  LiveCount(const LiveCount&) { ++alive_; }
  LiveCount& operator=(const LiveCount&) { return *this; }
  ~LiveCount() { --alive_; }
  static long alive() { return alive_; }

private:
  inline static long alive_ = 0;
};

class ADReal : public Sacado::Rad::ADvar<double> {
public:
  using Base = Sacado::Rad::ADvar<double>;
  using Base::Base;
  using Base::operator=;
  ADReal() = default;
  ADReal(const ADReal&) = default;
  // The value recorded for other, shared (no copy is recorded).
  ADReal& operator=(const ADReal& other) {
    Base::operator=(static_cast<const ADVari&>(other));
    return *this;
  }
  ~ADReal() = default;

  // Differentiable values alive in the process.
  static long alive() { return LiveCount::alive(); }

private:
  LiveCount live_;
};

// The recording of the differentiable operations. Sacado keeps a single recording for the whole
// process, which the values live in: one ADRecording at a time, on the GUI thread, and no value
// may outlive the recording it was made in. Both are checked: a recording refuses to start while
// another is active or values are still alive, and a recording that ends with values alive keeps
// its memory (those values stay readable until the next recording starts, which it then refuses to
// do while they live). Otherwise ending the recording gives its memory back.
//
// Assigning a double to an ADReal makes it a new variable of the current recording. Values and
// adjoints of a recording stay readable until the next restart.
class ADRecording {
public:
  // Throws std::logic_error when another recording is active or differentiable values are alive.
  ADRecording();
  ~ADRecording();
  ADRecording(const ADRecording&) = delete;
  ADRecording& operator=(const ADRecording&) = delete;

  // Whether a recording is active now.
  static bool active() { return active_; }

  // Starts a new recording; the variables recorded so far must not be read again.
  void restart();
  // The reverse pass from output: afterwards every variable of the recording holds the
  // derivative of output with respect to it in adj() (0 for those output does not depend on).
  void reverse(ADReal& output);

private:
  inline static bool active_ = false;
};

}  // namespace ov
