// Run loop ids and transfer points; the clock's tick conversion.
#include <gtest/gtest.h>
#include <vector>
#include "Core/RunLoop.h"
#include "Core/Time/Clock.h"

using namespace Oryol;

TEST(RunLoopTest, IdsAreNeverReused) {
    RunLoop loop;
    int calls = 0;
    EXPECT_EQ(loop.Add([&] { calls++; }), 1);
    EXPECT_EQ(loop.Add([&] { calls++; }), 2);
    loop.Remove(1);
    loop.Run();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(loop.HasCallback(1));
    EXPECT_TRUE(loop.HasCallback(2));
    // The removed id 1 is not handed out again, so an old id kept by a caller cannot hit a
    // callback added later.
    EXPECT_EQ(loop.Add([] {}), 3);
}

TEST(RunLoopTest, AddThenRemoveBeforeRunLeavesNothing) {
    RunLoop loop;
    bool ran = false;
    RunLoop::Id id = loop.Add([&] { ran = true; });
    // A callback counts as present from Add on, even before the first Run takes it over.
    EXPECT_TRUE(loop.HasCallback(id));
    loop.Remove(id);
    loop.Run();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(loop.HasCallback(id));
}

TEST(RunLoopTest, ChangesDuringRunTakeEffectNextRun) {
    RunLoop loop;
    std::vector<int> order;
    // Declared ahead of the first callback, which captures it by reference and reads it during
    // Run, after the second Add has filled it in.
    RunLoop::Id second = 0;
    bool added = false;
    loop.Add([&] {
        order.push_back(1);
        // Limits the changes to the first run; otherwise each run would add another callback and
        // remove the same id again.
        if (!added) {
            added = true;
            loop.Add([&] { order.push_back(3); });
            loop.Remove(second);
        }
    });
    second = loop.Add([&] { order.push_back(2); });
    loop.Run();
    // the removed one still runs this time, the added one not yet
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    order.clear();
    loop.Run();
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
}

TEST(RunLoopTest, CallbackMayRemoveItself) {
    RunLoop loop;
    int calls = 0;
    RunLoop::Id id = 0;
    // id is captured by reference because it gets its value after the lambda is made. The removal
    // waits for the next transfer, so the callback is not taken away while it is executing.
    id = loop.Add([&] { calls++; loop.Remove(id); });
    loop.Run();
    loop.Run();
    EXPECT_EQ(calls, 1);
}

TEST(RunLoopTest, DoubleRemoveWithinOneFrameAborts) {
    RunLoop loop;
    RunLoop::Id id = loop.Add([] {});
    loop.Remove(id);
    // Removals are collected until the next Run, and the same id may not be collected twice. The
    // assertion carries this text.
    EXPECT_DEATH(loop.Remove(id), "Trying to insert duplicate element!");
}

TEST(ClockTest, LargeCounterValuesDoNotOverflow) {
    struct Case { int64_t ticks; int64_t freq; int64_t micros; };
    // Results are cut, not rounded: 1999 ns gives 1, and 9999999 ticks at 10 MHz are 999999.9
    // microseconds and give 999999. The INT64_MAX entry converts whole seconds and the rest
    // separately, so the expected value itself stays in range.
    const Case cases[] = {
        {0, 1000000000, 0},
        {1999, 1000000000, 1},
        {9999999, 10000000, 999999},
        // 2.5 hours and 300 days of nanoseconds: the product with 1e6 would overflow
        {int64_t(9000) * 1000000000, 1000000000, int64_t(9000) * 1000000},
        {int64_t(300) * 86400 * 1000000000 + 123456789, 1000000000, int64_t(300) * 86400 * 1000000 + 123456},
        {INT64_MAX, 1000000000, (INT64_MAX / 1000000000) * 1000000 + (INT64_MAX % 1000000000) / 1000},
        {int64_t(3579545) * 100000, 3579545, int64_t(100000) * 1000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Clock::TicksToMicroseconds(c.ticks, c.freq), c.micros) << c.ticks;
    }
}

TEST(ClockTest, NowNeverDecreases) {
    int64_t last = Clock::Now();
    EXPECT_GE(last, 0);
    for (int i = 0; i < 10000; i++) {
        const int64_t now = Clock::Now();
        // Equal readings are allowed, as two calls may fall into the same microsecond. ASSERT ends
        // the test at the first step back instead of reporting thousands.
        ASSERT_GE(now, last);
        last = now;
    }
}
