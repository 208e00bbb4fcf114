#pragma once

// Asks the processor for the cache line holding address, without waiting for it: a hint that
// changes no result. Inline, so that it can sit in the innermost loops.
inline void prefetch(const void* address) {
#if defined(__GNUC__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}
