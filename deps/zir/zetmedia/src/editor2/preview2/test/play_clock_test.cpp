/*
 * Checks PlayClock's arithmetic against exact values by giving it a nanosecond counter that moves
 * only when a test moves it, so nothing sleeps or depends on the machine's speed. Each test builds
 * its own ManualClock, drives the clock through starts, pauses, seeks or rate changes, and
 * compares GetTime, in milliseconds, with the time worked out by hand.
 */
#include "editor2/preview2/play_clock.h"

#include <gtest/gtest.h>

#include <limits>

namespace kor {
namespace {

// A clock on a hand-moved time line.
struct ManualClock {
  int64_t nowNs = 5'000'000'000;
  // The lambda holds this object's address, so a copied ManualClock would still read the
  // original's counter.
  PlayClock clock{[this] { return nowNs; }};
  void AdvanceMs(double ms) { nowNs += static_cast<int64_t>(ms * 1e6); }
};

TEST(PlayClock, NotStartedReadsZero) {
  ManualClock m;
  EXPECT_DOUBLE_EQ(0.0, m.clock.GetTime());
  m.clock.SetTime(2000);
  m.clock.Pause();
  EXPECT_DOUBLE_EQ(0.0, m.clock.GetTime());
  EXPECT_FALSE(m.clock.IsRunning());
}

TEST(PlayClock, StartPauseResume) {
  ManualClock m;
  m.clock.Start(1000);
  EXPECT_TRUE(m.clock.IsRunning());
  m.AdvanceMs(10);
  EXPECT_DOUBLE_EQ(1010.0, m.clock.GetTime());
  m.clock.Start(5000);  // running: ignored
  EXPECT_DOUBLE_EQ(1010.0, m.clock.GetTime());
  m.clock.Pause();
  m.AdvanceMs(500);
  EXPECT_DOUBLE_EQ(1010.0, m.clock.GetTime());
  EXPECT_FALSE(m.clock.IsRunning());
  m.clock.Start(5000);  // resumes from the pause, not from 5000
  m.AdvanceMs(5);
  EXPECT_DOUBLE_EQ(1015.0, m.clock.GetTime());
  m.clock.Reset();
  EXPECT_DOUBLE_EQ(0.0, m.clock.GetTime());
}

// Every pause is left out, not only the last one.
TEST(PlayClock, PausesAddUpAcrossResumes) {
  ManualClock m;
  m.clock.Start(0);
  for (double pauseMs : {500.0, 700.0}) {
    m.AdvanceMs(10);
    m.clock.Pause();
    m.AdvanceMs(pauseMs);
    // Over both rounds 2430 ms pass, 2400 of them paused, which leaves 30.
    m.clock.Pause();  // a second pause keeps the first one's stamp
    m.AdvanceMs(pauseMs);
    m.clock.Start(0);
  }
  m.AdvanceMs(10);
  EXPECT_DOUBLE_EQ(30.0, m.clock.GetTime());
}

TEST(PlayClock, SetTimeWhilePausedFreezesThere) {
  ManualClock m;
  m.clock.Start(1000);
  m.clock.Pause();
  m.clock.SetTime(2000);
  m.AdvanceMs(300);
  EXPECT_DOUBLE_EQ(2000.0, m.clock.GetTime());
  // Resumes from the 2000 set during the pause; the argument is ignored here too.
  m.clock.Start(0);
  m.AdvanceMs(7);
  EXPECT_DOUBLE_EQ(2007.0, m.clock.GetTime());
}

TEST(PlayClock, RateChangeKeepsTimeContinuous) {
  ManualClock m;
  m.clock.Start(0);
  m.AdvanceMs(1000);
  // Only time after the change is scaled: 1000 + 10 * 2 = 1020, not 1010 * 2.
  m.clock.SetRate(2.0);
  EXPECT_DOUBLE_EQ(1000.0, m.clock.GetTime());
  m.AdvanceMs(10);
  EXPECT_DOUBLE_EQ(1020.0, m.clock.GetTime());
}

TEST(PlayClock, MicrosecondResolution) {
  ManualClock m;
  m.clock.Start(0.0004);  // rounds to a base of 0
  EXPECT_DOUBLE_EQ(0.0, m.clock.GetTime());
  m.nowNs += 1500;  // 1.5 us: truncated to 1 us
  EXPECT_DOUBLE_EQ(0.001, m.clock.GetTime());
}

TEST(PlayClock, RefusesRatesThatCannotDivide) {
  ManualClock m;
  m.clock.Start(0);
  // A rate other than the initial 1 shows that a refusal keeps the current rate instead of
  // resetting it.
  m.clock.SetRate(1.5);
  // NaN compares false with everything, so a plain `rate <= 0` test would let it through.
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    testing::internal::CaptureStderr();
    m.clock.SetRate(bad);
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("refuse play rate")) << bad;
    EXPECT_DOUBLE_EQ(1.5, m.clock.GetRate()) << bad;
  }
  m.AdvanceMs(10);
  EXPECT_DOUBLE_EQ(15.0, m.clock.GetTime());
}

}  // namespace
}  // namespace kor
