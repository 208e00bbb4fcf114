#pragma once

// The optimiser's differentiable double, declared without Sacado's header: code that only names
// the type (the core's declarations) stays light; code that computes with it includes
// ADRecording.h, which defines it.
namespace ov {

// Sacado's reverse-mode variable (Sacado::Rad::ADvar<double>), counted while alive: every
// arithmetic operation on it is recorded, and a reverse pass over the recording gives each
// variable the derivative of one output with respect to it (adj()).
class ADReal;

// The value of a scalar of either kind the optimiser's formulas are written for.
inline double valueOf(double v) { return v; }
double valueOf(const ADReal& v);

}  // namespace ov
