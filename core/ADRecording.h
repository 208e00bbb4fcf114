#pragma once

// The build defines TRILINOS_NO_CONFIG_H: Sacado's header then needs no generated configuration.
#include <Sacado_trad.hpp>

namespace ov {

// The differentiable double of the constraint optimiser: Sacado's reverse-mode variable. Every
// arithmetic operation on it is recorded; a reverse pass over the recording gives each variable
// the derivative of one output with respect to it (adj()).
//
// Assigning a double to an ADReal makes it a new variable of the current recording. Values and
// adjoints of a recording stay readable until the next one starts; reading an ADReal of an older
// recording reads released memory.
using ADReal = Sacado::Rad::ADvar<double>;

// The value of a scalar of either kind the optimiser's formulas are written for.
inline double valueOf(double v) { return v; }
inline double valueOf(const ADReal& v) { return v.val(); }

// The recording of the differentiable operations. Sacado keeps a single recording for the whole
// process, so there is one active ADRecording at a time, on the GUI thread; destroying it gives
// the recording's memory back.
class ADRecording {
public:
  ADRecording() = default;
  ~ADRecording();
  ADRecording(const ADRecording&) = delete;
  ADRecording& operator=(const ADRecording&) = delete;

  // Starts a new recording; the variables recorded so far must not be read again.
  void restart();
  // The reverse pass from output: afterwards every variable of the recording holds the
  // derivative of output with respect to it in adj() (0 for those output does not depend on).
  void reverse(ADReal& output);
};

}  // namespace ov
