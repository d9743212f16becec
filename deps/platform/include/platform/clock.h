#pragma once

#include <cstdint>

namespace kor {
namespace platform {

// A monotonic high-resolution counter and its ticks per second.
// Here the counter is CLOCK_MONOTONIC in nanoseconds.
uint64_t PerformanceCounter();
uint64_t PerformanceFrequency();

// Converts counter ticks to nanoseconds without overflowing for any
// tick value that fits the counter (whole seconds and remainder apart).
uint64_t TicksToNanos(uint64_t ticks, uint64_t frequency);

}  // namespace platform
}  // namespace kor
