#include "ADRecording.h"

#include <stdexcept>

namespace ov {

double valueOf(const ADReal& v) { return v.val(); }

ADRecording::ADRecording() {
  if (active_) throw std::logic_error("A differentiation is already recording.");
  if (ADReal::alive() != 0) throw std::logic_error("Differentiable values of an earlier recording are still alive.");
  // Whatever an earlier recording kept for values that outlived it is given back now.
  Sacado::Rad::ADcontext<double>::re_init();
  active_ = true;
}

ADRecording::~ADRecording() {
  active_ = false;
  if (ADReal::alive() == 0) Sacado::Rad::ADcontext<double>::re_init();
}

// A gradient computation that asks for no gradient only marks the recording as finished, so
// that the next recorded operation starts a new one.
void ADRecording::restart() { ADReal::Gradcomp(0); }

// Seeding the output itself, rather than the last recorded operation (ADReal::Gradcomp), gives
// the right adjoints also when the output is a constant or not the last value computed.
void ADRecording::reverse(ADReal& output) { ADReal::Outvar_Gradcomp(output); }

}  // namespace ov
