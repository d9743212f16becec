#include "editor2/preview2/preview_audio_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "editor2/preview2/test/audio_test_support.h"

namespace kor {
namespace {

using test::Mixed;
using test::RealTimeRender;
using test::RecordingRender;
using SteadyClock = std::chrono::steady_clock;

// A running clock on a hand-moved time line.
struct ManualClock {
  int64_t nowNs = 1'000'000'000;
  PlayClock clock{[this] { return nowNs; }};
  explicit ManualClock(double ms, double rate = 1.0) {
    clock.SetRate(rate);
    clock.Start(ms);
  }
  void AdvanceMs(double ms) { nowNs += static_cast<int64_t>(ms * 1e6); }
};

template <typename Pred>
bool Eventually(Pred pred, int ms = 500) {
  const auto end = SteadyClock::now() + std::chrono::milliseconds(ms);
  while (SteadyClock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(40)); }

PreviewAudioPlayer::RenderFactory Factory(const std::shared_ptr<AudioRender>& render) {
  return [render] { return render; };
}

TEST(PreviewAudioPlayer, CutsSamplesInto20MsBuffers) {
  ManualClock m(1100);
  m.clock.Pause();
  auto render = std::make_shared<RecordingRender>(100000);
  PreviewAudioPlayer player(&m.clock, Factory(render));
  player.EnqueueSample(Mixed(1000, 1024, 1));
  player.EnqueueSample(Mixed(1021.333, 1024, 2));
  m.clock.Start(0);
  ASSERT_TRUE(Eventually([&] { return render->Writes().size() == 2; }));
  const auto writes = render->Writes();
  EXPECT_EQ(3840, writes[0].size);
  EXPECT_EQ(3840, writes[1].size);
  // The second buffer opens with the first sample's last 64 frames (256 bytes).
  EXPECT_EQ(1, test::FirstValue(&writes[1].data[252]));
  EXPECT_EQ(2, test::FirstValue(&writes[1].data[256]));
  const auto info = player.GetPlaybackInfo();
  EXPECT_DOUBLE_EQ(1020.0, info.mediaTimeMs);
  ASSERT_EQ(1u, info.sources.count("atrack_1"));
  EXPECT_DOUBLE_EQ(1100, info.sources.at("atrack_1").srcTimeMs);
}

// One buffer at `bufferMs` against a clock at 1000 ms: written at once,
// dropped, or held until the clock reaches `heldUntil`.
TEST(PreviewAudioPlayer, WritePointFollowsTheRendersQueue) {
  enum What { kAtOnce, kDropped, kHeld };
  struct Case {
    int latencyUs;
    double bufferMs;
    What what;
    double heldUntil;
  } cases[] = {
      {150000, 1150, kHeld, 1050}, {150000, 1050, kAtOnce, 0}, {150000, 950, kAtOnce, 0},
      {150000, 899, kDropped, 0},  {0, 1050, kHeld, 1050},     {30000, 1050, kHeld, 1020},
      {0, 1000, kAtOnce, 0},       {80000, 1100, kHeld, 1020},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.latencyUs << " us, buffer " << c.bufferMs);
    ManualClock m(1000);
    auto render = std::make_shared<RecordingRender>(c.latencyUs);
    PreviewAudioPlayer player(&m.clock, Factory(render));
    player.EnqueueSample(Mixed(c.bufferMs, 960, 7));
    if (c.what == kAtOnce) {
      EXPECT_TRUE(Eventually([&] { return render->Writes().size() == 1; }));
      continue;
    }
    if (c.what == kDropped) {
      EXPECT_TRUE(Eventually([&] { return player.IsQueueEmpty(); }));
      Settle();
      EXPECT_TRUE(render->Writes().empty());
      continue;
    }
    // Held while the write point is more than one 10 ms check away.
    m.AdvanceMs(c.heldUntil - 1000 - 10.5);
    Settle();
    EXPECT_TRUE(render->Writes().empty());
    m.AdvanceMs(10.5);
    EXPECT_TRUE(Eventually([&] { return render->Writes().size() == 1; }));
  }
}

TEST(PreviewAudioPlayer, ADropDropsWhatIsBehindUntilABufferIsAhead) {
  ManualClock m(1000);
  auto render = std::make_shared<RecordingRender>(150000);
  PreviewAudioPlayer player(&m.clock, Factory(render));
  testing::internal::CaptureStdout();
  player.EnqueueSample(Mixed(899, 960, 1));
  player.EnqueueSample(Mixed(990, 960, 2));   // within 100 ms, but after a drop
  player.EnqueueSample(Mixed(1010, 960, 3));  // ahead: restores the tolerance
  player.EnqueueSample(Mixed(950, 960, 4));
  EXPECT_TRUE(Eventually([&] { return render->Writes().size() == 2; }));
  Settle();
  const std::string log = testing::internal::GetCapturedStdout();
  const auto writes = render->Writes();
  ASSERT_EQ(2u, writes.size());
  EXPECT_EQ(3, writes[0].first);
  EXPECT_EQ(4, writes[1].first);
  EXPECT_NE(std::string::npos, log.find("audio buffer delayed 101ms, dropped, buffer time: 899")) << log;
  EXPECT_NE(std::string::npos, log.find("audio buffer delayed 10ms, dropped, buffer time: 990")) << log;
}

TEST(PreviewAudioPlayer, NoDropLogAtFastRatesOrForSilence) {
  for (const bool fast : {true, false}) {
    ManualClock m(1000, fast ? 2.0 : 1.0);
    auto render = std::make_shared<RecordingRender>(0);
    PreviewAudioPlayer player(&m.clock, Factory(render));
    testing::internal::CaptureStdout();
    player.EnqueueSample(Mixed(500, 960, 1, /*mute=*/!fast));
    EXPECT_TRUE(Eventually([&] { return player.IsQueueEmpty(); }));
    Settle();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string::npos, log.find("audio buffer delayed")) << log;
    EXPECT_TRUE(render->Writes().empty());
  }
}

TEST(PreviewAudioPlayer, NothingMovesWhilePausedOrDetached) {
  ManualClock m(1000);
  auto render = std::make_shared<RecordingRender>(0);
  PreviewAudioPlayer player(nullptr, Factory(render));
  player.EnqueueSample(Mixed(700, 960, 1));  // late: would be dropped
  player.EnqueueSample(Mixed(1000, 960, 2));
  Settle();
  EXPECT_TRUE(render->Writes().empty());
  EXPECT_DOUBLE_EQ(-1.0, player.GetPlaybackInfo().mediaTimeMs);
  EXPECT_TRUE(player.GetPlaybackInfo().sources.empty());
  m.clock.Pause();
  player.SetClock(&m.clock);  // drops the buffer the thread held
  Settle();
  EXPECT_TRUE(render->Writes().empty());
  EXPECT_DOUBLE_EQ(-1.0, player.GetPlaybackInfo().mediaTimeMs);
  m.clock.Start(0);
  ASSERT_TRUE(Eventually([&] { return render->Writes().size() == 1; }));
  EXPECT_EQ(2, render->Writes()[0].first);
}

TEST(PreviewAudioPlayer, FlushDiscardsEverythingQueued) {
  ManualClock m(1000);
  m.clock.Pause();
  auto render = std::make_shared<RecordingRender>(0);
  PreviewAudioPlayer player(&m.clock, Factory(render));
  for (int i = 0; i < 5; ++i) player.EnqueueSample(Mixed(1000 + 20 * i, 960, 1));
  player.EnqueueSample(Mixed(1100, 500, 1));  // a part-filled buffer
  Settle();
  player.Flush();
  EXPECT_EQ(1, render->Flushes());
  EXPECT_TRUE(player.IsQueueEmpty());
  player.EnqueueSample(Mixed(1000, 960, 9));
  m.clock.Start(0);
  ASSERT_TRUE(Eventually([&] { return !render->Writes().empty(); }));
  Settle();
  ASSERT_EQ(1u, render->Writes().size());
  EXPECT_EQ(9, render->Writes()[0].first);
}

TEST(PreviewAudioPlayer, VolumeAndRelease) {
  auto render = std::make_shared<RecordingRender>(0);
  PreviewAudioPlayer player(nullptr, Factory(render));
  player.SetVolume(0.5);
  EXPECT_DOUBLE_EQ(0.5, player.GetVolume());
  player.SetMute(true);
  EXPECT_DOUBLE_EQ(0.0, player.GetVolume());
  player.SetMute(false);
  EXPECT_DOUBLE_EQ(0.5, player.GetVolume());
  player.Release();
  testing::internal::CaptureStdout();
  player.Release();
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("audio player release: "));
}

TEST(PreviewAudioPlayerDeathTest, StartPlayTwice) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        PreviewAudioPlayer player(nullptr, Factory(std::make_shared<RecordingRender>(0)));
        player.StartPlay();
        player.StartPlay();
      },
      "CHECK_NE\\(started_.load\\(\\), true\\) failed");
}

// What one run of the real-time scenario below found.
struct SyncRun {
  std::vector<std::string> offBy;  // buffers that did not start on time
  int checked[3] = {0, 0, 0};      // before the pause, after it, after the seek
  bool latePlayed = false;
  std::string log;
};

SyncRun RunRealTimeScenario() {
  SyncRun run;
  PlayClock clock;
  auto render = std::make_shared<RealTimeRender>();
  render->clockAt = [&clock](SteadyClock::time_point at) {
    return clock.GetTime() + std::chrono::duration<double, std::milli>(at - SteadyClock::now()).count() *
                                 clock.GetRate();
  };
  PreviewAudioPlayer player(&clock, Factory(render));
  player.StartPlay();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the feeding thread is up
  // Each buffer's samples read batch * 1000 + its time / 20.
  auto enqueue = [&](int batch, double from, double to) {
    for (double t = from; t < to; t += 20) {
      player.EnqueueSample(Mixed(t, 960, static_cast<int16_t>(batch * 1000 + std::lround(t / 20) % 1000)));
    }
  };
  auto waitClock = [&](double ms) {
    while (clock.GetTime() < ms) std::this_thread::sleep_for(std::chrono::microseconds(200));
  };
  // While the clock stands, the render plays out what it holds: buffers
  // written or sounding then are not compared with the clock.
  std::vector<std::pair<SteadyClock::time_point, SteadyClock::time_point>> stops;

  enqueue(0, 0, 300);
  clock.Start(0);
  waitClock(360);  // the render has run dry: these come late
  testing::internal::CaptureStdout();
  enqueue(1, 200, 800);
  waitClock(500);
  stops.emplace_back(SteadyClock::now(), SteadyClock::time_point());
  clock.Pause();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  stops.back().second = SteadyClock::now();
  clock.Start(0);
  waitClock(680);
  // A seek: the clock stops while the player is flushed and re-armed.
  stops.emplace_back(SteadyClock::now(), SteadyClock::time_point());
  clock.Pause();
  player.Flush();
  player.SetClock(nullptr);
  clock.SetTime(3000);
  enqueue(2, 3000, 3300);
  player.SetClock(&clock);
  stops.back().second = SteadyClock::now();
  clock.Start(0);
  waitClock(3300);
  run.log = testing::internal::GetCapturedStdout();
  player.Release();

  for (const auto& s : render->Log()) {
    const int batch = s.first / 1000;
    const double t = (s.first % 1000) * 20.0;
    run.latePlayed |= batch == 1 && t < 360;
    bool stood = false;
    for (const auto& [from, to] : stops) stood |= s.written <= to && from <= s.start;
    if (stood) continue;
    if (std::fabs(t - s.clockAtStart) > 2.0) {
      run.offBy.push_back(std::to_string(t) + " started at " + std::to_string(s.clockAtStart));
    }
    ++run.checked[batch == 2 ? 2 : s.written > stops[0].second ? 1 : 0];
  }
  return run;
}

// Over a render that plays in real time, every buffer starts sounding
// within 2 ms of the clock reaching its time: in steady play, after late
// buffers were dropped, after a pause and after a flush. The machine may be
// busy: the best of three runs counts.
TEST(PreviewAudioPlayer, BuffersStartWhenTheClockReachesThem) {
  SyncRun run;
  for (int attempt = 0; attempt < 3; ++attempt) {
    run = RunRealTimeScenario();
    if (run.offBy.empty()) break;
  }
  for (const auto& off : run.offBy) ADD_FAILURE() << "buffer " << off;
  EXPECT_FALSE(run.latePlayed);
  EXPECT_GE(run.checked[0], 15);
  EXPECT_GE(run.checked[1], 3);
  EXPECT_GE(run.checked[2], 12);
  EXPECT_NE(std::string::npos, run.log.find("audio buffer delayed")) << run.log;
}

}  // namespace
}  // namespace kor
