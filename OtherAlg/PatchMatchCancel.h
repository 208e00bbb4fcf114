#pragma once

#include <functional>

// Whether a foreground removal is to stop. The fill asks at short intervals of its work (on one
// core, no more than about 15 ms apart for a 1600 x 1067 picture with half of it to fill); an empty
// query never stops it.
using FillCancelQuery = std::function<bool()>;

// Thrown out of the fill's steps when the query says stop.
struct FillCancelled {};

inline void throwIfCancelled(const FillCancelQuery& cancelled) {
  if (cancelled && cancelled()) throw FillCancelled{};
}
