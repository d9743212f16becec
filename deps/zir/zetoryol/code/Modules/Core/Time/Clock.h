#pragma once
//------------------------------------------------------------------------------
//  Core/Time/Clock.h
//  The engine's monotonic time in microseconds since program start.
//------------------------------------------------------------------------------
#include <cstdint>

namespace Oryol {

class Clock {
public:
    /// microseconds since program start
    static int64_t Now();
    /// converts counter ticks at the given frequency to microseconds;
    /// whole seconds and the remainder are scaled apart, so no large tick
    /// count overflows
    static int64_t TicksToMicroseconds(int64_t ticks, int64_t frequency);
};

} // namespace Oryol
