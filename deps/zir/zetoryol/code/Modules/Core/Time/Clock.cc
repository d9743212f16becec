//------------------------------------------------------------------------------
//  Clock.cc
//------------------------------------------------------------------------------
#include "Core/Time/Clock.h"
#include "platform/clock.h"

namespace Oryol {

namespace {

struct ClockBase {
    ClockBase()
    : frequency(int64_t(kor::platform::PerformanceFrequency()))
    , start(int64_t(kor::platform::PerformanceCounter())) {}
    int64_t frequency;
    int64_t start;
};

// read once at load
const ClockBase clockBase;

} // anonymous namespace

int64_t
Clock::TicksToMicroseconds(int64_t ticks, int64_t frequency) {
    if (frequency <= 0) {
        return 0;
    }
    const int64_t seconds = ticks / frequency;
    const int64_t remainder = ticks % frequency;
    return seconds * 1000000 + (remainder * 1000000) / frequency;
}

int64_t
Clock::Now() {
    const int64_t counter = int64_t(kor::platform::PerformanceCounter());
    return TicksToMicroseconds(counter - clockBase.start, clockBase.frequency);
}

} // namespace Oryol
