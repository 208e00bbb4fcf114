#pragma once

// Angles: the one value of pi and the conversions between degrees and radians.
namespace ov {

constexpr double kPi = 3.14159265358979323846;

constexpr double radians(double degrees) { return degrees * kPi / 180.0; }
constexpr double degrees(double radians) { return radians * 180.0 / kPi; }

}  // namespace ov
