#include "ADRecording.h"

namespace ov {

double valueOf(const ADReal& v) { return v.val(); }

ADRecording::~ADRecording() { Sacado::Rad::ADcontext<double>::re_init(); }

// A gradient computation that asks for no gradient only marks the recording as finished, so
// that the next recorded operation starts a new one.
void ADRecording::restart() { ADReal::Gradcomp(0); }

// Seeding the output itself, rather than the last recorded operation (ADReal::Gradcomp), gives
// the right adjoints also when the output is a constant or not the last value computed.
void ADRecording::reverse(ADReal& output) { ADReal::Outvar_Gradcomp(output); }

}  // namespace ov
