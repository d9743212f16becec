/*
 * Reads the monotonic clock as nanoseconds and converts counter ticks of a given frequency to
 * nanoseconds.
 */
#include "platform/clock.h"

#include <time.h>

namespace kor {
namespace platform {

namespace {
constexpr uint64_t kNanosPerSecond = 1000000000ull;
}

uint64_t PerformanceCounter() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * kNanosPerSecond + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t PerformanceFrequency() { return kNanosPerSecond; }

uint64_t TicksToNanos(uint64_t ticks, uint64_t frequency) {
  if (frequency == 0) return 0;
  // The remainder is below frequency, so its product fits 64 bits up to about 18 GHz.
  const uint64_t seconds = ticks / frequency;
  const uint64_t rest = ticks % frequency;
  return seconds * kNanosPerSecond + rest * kNanosPerSecond / frequency;
}

}  // namespace platform
}  // namespace kor
