#pragma once

#include <algorithm>
#include <cmath>

namespace ov {

// The values a user setting may take: the range and step its editor in the settings window
// offers, and the value it has before any settings file is read.
struct SettingRange {
  double low;
  double high;
  double step;
  double defaultValue;

  // The value held to [low, high]; NaN, which no editor can show, takes the default.
  double clamp(double value) const { return std::isnan(value) ? defaultValue : std::clamp(value, low, high); }
};

// One row per setting. The settings window builds its editors from it, the settings file's values
// are held to it when they are read, and the core holds its own fields to it where a value out of
// range would divide by zero or ask for endless work (a field may be written directly).
struct SettingRangeTable {
  SettingRange innerRange;           // fraction of the slice radius where the edge search starts
  SettingRange outerRangeBase;       // fraction of the radius where the first slice's search ends
  SettingRange outerRangeOther;      // the same for the other slices
  SettingRange bendOuterRange;       // the outer search range of bent meshes
  SettingRange sampleFrequency;      // window pixels between the slices of a straight mesh
  SettingRange bendSampleFrequency;  // least window pixels between bend-path samples
  SettingRange maxBendAngle;         // degrees
  SettingRange extrapolationLength;  // pixels of the matting band around a texture's outline
  SettingRange snapPenThreshold;     // low Canny threshold of the snapping pen
};

inline constexpr SettingRangeTable settingRanges{
    {0.05, 0.5, 0.05, 0.1}, {1, 4, 0.25, 1.2}, {1, 4, 0.25, 1.7}, {1, 4, 0.25, 2.0}, {4, 20, 1, 5},
    {4, 20, 1, 10},         {10, 90, 10, 30},  {5, 15, 1, 5},     {10, 300, 10, 20},
};

}  // namespace ov
