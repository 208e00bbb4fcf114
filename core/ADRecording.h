#pragma once

#include "ADReal.h"

// The build defines TRILINOS_NO_CONFIG_H, so that Sacado's header needs no generated
// configuration, and RAD_EQ_ALIAS, so that copying a variable shares its recorded value instead of
// recording a copy.
#include <Sacado_trad.hpp>

namespace ov {

// The recording of the differentiable operations. Sacado keeps a single recording for the whole
// process, so there is one active ADRecording at a time, on the GUI thread; destroying it gives
// the recording's memory back.
//
// Assigning a double to an ADReal makes it a new variable of the current recording. Values and
// adjoints of a recording stay readable until the next one starts; reading an ADReal of an older
// recording reads released memory.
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
