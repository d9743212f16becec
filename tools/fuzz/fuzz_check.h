#pragma once

// Invariants a fuzz target checks besides "no crash". A broken one prints
// what broke and aborts, which libFuzzer (and the replay test) report as a
// failure with the input that caused it.

#include <cstdio>
#include <cstdlib>

#define KOR_FUZZ_CHECK(cond, what)                                                           \
  do {                                                                                       \
    if (!(cond)) {                                                                           \
      std::fprintf(stderr, "fuzz invariant broken at %s:%d: %s (%s)\n", __FILE__, __LINE__, \
                   what, #cond);                                                             \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)
