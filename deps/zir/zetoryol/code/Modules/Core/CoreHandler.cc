//------------------------------------------------------------------------------
//  CoreHandler.cc
//------------------------------------------------------------------------------
#include "Core/CoreHandler.h"
#include "Core/Assertion.h"
#include <chrono>

namespace Oryol {

void
CoreHandler::HandleMessage(const std::shared_ptr<Message>& msg) {
    Closure closure;
    o_assert(msg->Find<Closure >("closure", &closure));
    if (msg->What() == Message::ClosureMessage) {
        closure();
        return;
    }
    if (msg->What() != Message::IntervalMessage) {
        return;
    }
    double intervalMs = 0.0;
    o_assert(msg->Find<double>("interval", &intervalMs));
    const TimePoint startTime = std::chrono::steady_clock::now();
    TimePoint baseTime = startTime;
    msg->Find<TimePoint>("executeTime", &baseTime);
    closure();

    // schedule from the previous due time so that the average rate holds
    const std::chrono::nanoseconds interval(int64_t(intervalMs * 1000000.0));
    TimePoint next = baseTime + interval;
    TimePoint now = std::chrono::steady_clock::now();
    int64_t delayMs = std::chrono::duration_cast<std::chrono::nanoseconds>(next - now).count() / 1000000;
    if (delayMs < 0) {
        // late: skip ahead instead of running in bursts
        next = std::max<TimePoint>(startTime + interval, now);
        delayMs = std::chrono::duration_cast<std::chrono::nanoseconds>(next - now).count() / 1000000;
        if (delayMs < 0) {
            delayMs = 0;
        }
    }
    msg->Set("executeTime", next);
    msg->SendToTarget(int(delayMs));
}

} // namespace Oryol
