#pragma once

#include <functional>

// Whether a foreground removal is to stop. The fill asks at short intervals of its work, a few
// milliseconds apart on one core even for the largest pictures; an empty query never stops it.
using FillCancelQuery = std::function<bool()>;

// Thrown out of the fill's steps when the query says stop.
struct FillCancelled {};

inline void throwIfCancelled(const FillCancelQuery& cancelled) {
  if (cancelled && cancelled()) throw FillCancelled{};
}
