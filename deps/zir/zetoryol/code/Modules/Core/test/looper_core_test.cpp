// Looper dispatching (queue, timers, vanished handlers, quit) and the
// core's closures: delayed, interval and event-gated.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>
#include "Core/Core.h"
#include "Core/CoreHandler.h"
#include "Core/Looper/Looper.h"
#include "Core/Looper/LooperImpl.h"

using namespace Oryol;

namespace {

/// a core whose looper runs on its own thread
class CoreThread {
public:
    // Returns once Setup has finished on the new thread, so a test can post right away. Setup, Run
    // and Discard all stay on that one thread.
    CoreThread() {
        std::promise<void> ready;
        auto started = ready.get_future();
        thread = std::thread([this, &ready] {
            core.Setup();
            ready.set_value();
            core.Run();
            core.Discard();
        });
        started.wait();
    }
    ~CoreThread() { stop(); }
    // Quit has to be called on the looper's thread, so it is posted as a closure and runs after
    // the zero-delay work already queued. The joinable check makes a second call harmless, which
    // the destructor relies on after a test has stopped or joined the thread itself.
    void stop() {
        if (thread.joinable()) {
            core.PostClosure([this] { core.Quit(); }, 0);
            thread.join();
        }
    }
    LooperImpl* impl() { return core.GetLooper()->impl().get(); }
    Core core;
    std::thread thread;
};

/// waits (without timing assertions) until cond holds; the deadline only
/// keeps a broken looper from hanging the test
template<class F> bool waitFor(F cond) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!cond() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Asks once more, so a condition that became true right at the deadline still counts.
    return cond();
}

class CountingHandler : public Handler {
public:
    using Handler::Handler;
    void HandleMessage(const std::shared_ptr<Message>& msg) override { handled++; }
    std::atomic<int> handled{0};
};

} // namespace

TEST(LooperTest, ZeroDelayDispatchesWithoutTimerOneMsUsesTimer) {
    CoreThread ct;
    std::atomic<bool> done{false};
    int timersSeenByImmediate = -1;
    bool delayedRanFirst = false;
    std::atomic<bool> delayedRan{false};
    // Both inner closures are posted from the looper's thread, so neither can run before this
    // outer one returns. The 1 ms closure is posted first on purpose: plain queue order would run
    // it first.
    ct.core.PostClosure([&] {
        ct.core.PostClosure([&] { delayedRan = true; done = true; }, 1);
        ct.core.PostClosure([&] {
            // taken in the same wake-up: the 1 ms one is waiting on a timer
            timersSeenByImmediate = ct.impl()->numPendingTimers();
            delayedRanFirst = delayedRan;
        }, 0);
    }, 0);
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    // Joining the thread makes the plain int and bool below readable without a race, and ensures
    // the immediate closure has run. If it had not, timersSeenByImmediate would still be -1.
    ct.stop();
    EXPECT_EQ(timersSeenByImmediate, 1);
    EXPECT_FALSE(delayedRanFirst);
}

TEST(LooperTest, ZeroDelayMessagesRunInSendOrder) {
    CoreThread ct;
    std::vector<int> order;
    std::atomic<bool> done{false};
    for (int i = 0; i < 100; i++) {
        // i is copied because the loop variable changes while the closures wait. The vector needs
        // no lock: the looper's thread alone writes it, and the test reads it after the join.
        ct.core.PostClosure([&order, i] { order.push_back(i); }, 0);
    }
    ct.core.PostClosure([&] { done = true; }, 0);
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    ct.stop();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; i++) EXPECT_EQ(order[i], i);
}

TEST(LooperTest, MessageOfVanishedHandlerIsDropped) {
    CoreThread ct;
    auto other = std::make_shared<CountingHandler>(ct.core.GetLooper());
    auto gone = std::make_shared<CountingHandler>(ct.core.GetLooper());
    std::atomic<bool> done{false};
    // hold the loop while the handler disappears
    std::promise<void> release;
    // A shared future can be copied, as a closure stored in a message may require.
    auto released = release.get_future().share();
    ct.core.PostClosure([released] { released.wait(); }, 0);
    auto msg = gone->ObtainMessage(5);
    msg->SendToTarget(0);
    other->ObtainMessage(6)->SendToTarget(0);
    // Drops the test's last owning reference while message 5 is still queued behind the blocked
    // closure. This works because a message does not keep its handler alive.
    gone.reset();
    release.set_value();
    ct.core.PostClosure([&] { done = true; }, 0);
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    ct.stop();
    // Message 6 was queued behind the dropped one, so its arrival shows that the loop carries on
    // after a vanished handler.
    EXPECT_EQ(other->handled, 1);

    // sending to a handler that is gone is not queued
    auto h = std::make_shared<CountingHandler>(ct.core.GetLooper());
    auto m = h->ObtainMessage(9);
    h.reset();
    // The text is expected on standard output, which holds just when no logger takes the log
    // messages.
    if (Log::NumLoggers() > 0) return;
    testing::internal::CaptureStdout();
    m->SendToTarget(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "post message 9, handler not exits now\n");
}

TEST(LooperTest, DelayedMessagePendingAtQuitNeverRuns) {
    std::atomic<bool> ran{false};
    {
        CoreThread ct;
        std::atomic<bool> armed{false};
        ct.core.PostClosure([&] {
            // A minute is far longer than the test takes, so the message is still waiting on its
            // timer when the loop quits.
            ct.core.PostClosure([&] { ran = true; }, 60000);
            // Runs after the delayed closure has been posted, so armed tells the test that there
            // is something pending to abandon.
            ct.core.PostClosure([&] { armed = true; }, 0);
        }, 0);
        ASSERT_TRUE(waitFor([&] { return armed.load(); }));
        ct.stop();
    }
    EXPECT_FALSE(ran);
}

TEST(LooperDeathTest, QuitFromForeignThreadAborts) {
    // The core is built inside the death statement so that its thread starts in the dying process;
    // a thread started earlier would not survive a fork. The pattern is the text of the failed
    // assertion's condition.
    EXPECT_DEATH({
        CoreThread ct;
        ct.core.Quit();
    }, "mThreadID == this_thread::get_id");
}

TEST(LooperDeathTest, NegativeDelayAborts) {
    // Zero is the smallest delay accepted.
    EXPECT_DEATH({
        CoreThread ct;
        ct.core.PostClosure([] {}, -1);
    }, "ms >= 0");
}

TEST(CoreTest, IntervalClosureKeepsItsRateFromTheDueTime) {
    CoreThread ct;
    std::vector<TimePoint> due;
    std::atomic<bool> done{false};
    // 1000 / 60 is 16.666... ms, which is 16666666 when cut to whole nanoseconds, the step
    // compared below.
    const double interval = 1000.0 / 60.0;
    // a run that comes late (a busy machine) skips ahead; the runs go on
    // until three steps kept the rate exactly, or 64 runs
    int exact = 0;
    // set before the first run, which comes after this closure returns
    Message* self = nullptr;
    ct.core.PostClosure([&] {
        self = ct.core.PostIntervalClosure([&] {
            TimePoint t;
            // "executeTime" is the moment the run was due, not when it really started, so
            // scheduling jitter does not show up in the differences.
            if (self->Find<TimePoint>("executeTime", &t)) {
                if (!due.empty() && (t - due.back()).count() == 16666666) exact++;
                due.push_back(t);
            }
            // The work takes time but normally fits into the interval. Rescheduling from the end
            // of the run would give steps of at least 17.67 ms, so an exact step proves the due
            // time was the base.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (exact == 3 || due.size() == 64) {
                done = true;
                ct.core.Quit();
            }
        }, interval).get();
    }, 0);
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    // The closure has already called Quit on the looper's thread, so a plain join is enough, and
    // the later stop() finds nothing to join.
    ct.thread.join();
    // Three exact steps need four due times.
    ASSERT_GE(due.size(), 4u);
    for (size_t i = 1; i < due.size(); i++) {
        // A late run can stretch a step but must not shorten it.
        EXPECT_GE((due[i] - due[i - 1]).count(), 16666666);
    }
    EXPECT_EQ(exact, 3);
}

TEST(CoreTest, LateIntervalSkipsAheadInsteadOfCatchingUp) {
    CoreThread ct;
    std::vector<TimePoint> due;
    std::atomic<bool> done{false};
    Message* self = nullptr;
    ct.core.PostClosure([&] {
        self = ct.core.PostIntervalClosure([&] {
            TimePoint t;
            if (self->Find<TimePoint>("executeTime", &t)) due.push_back(t);
            // every run takes longer than the 5 ms interval
            std::this_thread::sleep_for(std::chrono::milliseconds(12));
            if (due.size() == 4) {
                done = true;
                ct.core.Quit();
            }
        }, 5.0).get();
    }, 0);
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    ct.thread.join();
    // catching up would schedule from the old due time (5 ms steps); the
    // late run is rescheduled from its end instead
    for (size_t i = 1; i < due.size(); i++) {
        // A run starts no earlier than its due time and sleeps 12 ms, so the next due time lies at
        // least 12000000 ns later. Catching up would show 5000000.
        EXPECT_GE((due[i] - due[i - 1]).count(), 12000000);
    }
}

TEST(CoreTest, ClosuresGatedOnEvents) {
    CoreThread ct;
    std::vector<std::string> order;
    std::atomic<bool> done{false};
    // The event has not been signalled yet, so this closure is held back and does not enter the
    // order at its posting position.
    ct.core.PostClosureAfterEvent("Init", [&] { order.push_back("waiting"); });
    ct.core.PostClosure([&] { order.push_back("before signal"); }, 0);
    // Releases the held closure behind "before signal", which was queued earlier.
    ct.core.SignalEvent("Init");
    ct.core.PostClosure([&] {
        // The event stays signalled, so this closure is not held and needs no further signal.
        ct.core.PostClosureAfterEvent("Init", [&] { order.push_back("after signal"); });
        ct.core.SignalEvent("Init");  // second signal releases nothing
        // Posted last, so the closures before it have run by the time done is set.
        ct.core.PostClosure([&] { done = true; }, 0);
    }, 0);
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    ct.stop();
    EXPECT_EQ(order, (std::vector<std::string>{"before signal", "waiting", "after signal"}));
}

TEST(MessageTest, FindAndAnyTypes) {
    Message msg(1);
    double d = 3.0;
    EXPECT_FALSE(msg.Find<double>("interval", &d));
    // A missing key leaves the output value untouched, so a caller can preset a default.
    EXPECT_EQ(d, 3.0);
    msg.Set("interval", 16.5).Set("closure", Closure([] {}));
    EXPECT_TRUE(msg.Find<double>("interval", &d));
    EXPECT_EQ(d, 16.5);
    Closure c;
    EXPECT_TRUE(msg.Find<Closure>("closure", &c));
    EXPECT_TRUE(bool(c));
    // A key that exists with another type is a programming error and aborts, unlike a missing key,
    // which returns false.
    EXPECT_DEATH(msg.Find<double>("closure", &d), "Is<U>");
    Any a(5.0), b;
    b = a;
    EXPECT_TRUE(b.Is<double>());
    EXPECT_EQ(AnyCast<double>(b), 5.0);
}
