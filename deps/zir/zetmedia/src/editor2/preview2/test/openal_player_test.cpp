// The player over OpenAL. The test environment selects OpenAL Soft's null
// back end (real-time, silent); the no-device program (KOR_NO_AUDIO_DEVICE)
// selects none.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "av_toolbox/audio/al_audio_render.h"
#include "editor2/preview2/preview_audio_player.h"
#include "editor2/preview2/test/audio_test_support.h"
#include "kor_test/captured_stderr.h"

namespace kor {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Passes every call to an OpenAL render and notes the queued latency and
// the time of each write (the player calls it from its feeding thread only,
// under its render lock).
class WatchedRender : public AudioRender {
 public:
  int Configure(int channels, int sampleRate) override { return configured_ = al_.Configure(channels, sampleRate); }
  void Start() override { al_.Start(); }
  void Pause() override { al_.Pause(); }
  void Flush() override { al_.Flush(); }
  void Release() override { al_.Release(); }
  void Play(const unsigned char* data, int size) override {
    al_.Play(data, size);
    std::lock_guard<std::mutex> lock(mutex_);
    writes_.push_back(SteadyClock::now());
    maxLatencyUs_ = std::max(maxLatencyUs_, al_.GetLantencyUs());
  }
  int GetLantencyUs() override { return al_.GetLantencyUs(); }
  void SetGain(double gain) override { al_.SetGain(gain); }
  double GetGain() override { return al_.GetGain(); }

  int configured_ = -2;
  std::mutex mutex_;
  std::vector<SteadyClock::time_point> writes_;
  int maxLatencyUs_ = 0;

 private:
  ALAudioRender al_;
};

#ifdef KOR_NO_AUDIO_DEVICE
#define KOR_OPENAL_SUITE PreviewAudioPlayerNoDevice
constexpr bool kNullDevice = false;
#else
#define KOR_OPENAL_SUITE PreviewAudioPlayerOpenAL
constexpr bool kNullDevice = true;
#endif
#define KOR_OPENAL_TEST(suite, name) TEST(suite, name)

KOR_OPENAL_TEST(KOR_OPENAL_SUITE, PlaysAtTheClocksPace) {
  auto render = std::make_shared<WatchedRender>();
  PlayClock clock;
  PreviewAudioPlayer player(&clock, [render] { return render; });
  player.StartPlay();
  player.SetVolume(0.25);
  EXPECT_NEAR(0.25, player.GetVolume(), 1e-6);
  const auto start = SteadyClock::now();
  clock.Start(0);
  for (int i = 0; i < 30; ++i) player.EnqueueSample(test::Mixed(i * 20.0, 960, 100));
  while (player.GetPlaybackInfo().mediaTimeMs < 580 && SteadyClock::now() - start < std::chrono::seconds(3)) {
    player.SetVolume(0.25);  // beside the feeding thread's writes
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const double elapsedMs = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
  EXPECT_DOUBLE_EQ(580, player.GetPlaybackInfo().mediaTimeMs);
  player.Release();

  if (kNullDevice) {
    ASSERT_EQ(0, render->configured_);
    // 600 ms of audio, written at most 100 ms ahead of the clock.
    EXPECT_GE(elapsedMs, 470);
    EXPECT_LE(render->maxLatencyUs_, 80000);
    EXPECT_GT(render->maxLatencyUs_, 0);
  } else {
    // No device: the render fails, the player still keeps time and ends.
    EXPECT_NE(0, render->configured_);
    EXPECT_LT(elapsedMs, 1500);
  }
  EXPECT_EQ(30u, render->writes_.size());
}

#ifdef KOR_NO_AUDIO_DEVICE
// Without a device, a player that plays on for seconds (two players in
// turn, as a preview and the next one) tries to open it only every few
// seconds, not for every buffer, keeps the clock's pace, and the process
// says once that it plays without sound.
TEST(PreviewAudioPlayerNoDevice, TriesTheDeviceEveryFewSecondsAndSaysSoOnce) {
  kor_test::CapturedStderr log;
  const int attemptsBefore = ALAudioRender::DeviceOpenAttempts();
  const auto start = SteadyClock::now();
  size_t written = 0;
  for (int round = 0; round < 2; ++round) {
    auto render = std::make_shared<WatchedRender>();
    PlayClock clock;
    PreviewAudioPlayer player(&clock, [render] { return render; });
    player.StartPlay();
    clock.Start(0);
    // 1.6 s of 20 ms buffers.
    for (int i = 0; i < 80; ++i) player.EnqueueSample(test::Mixed(i * 20.0, 960, 100));
    while (player.GetPlaybackInfo().mediaTimeMs < 1580 && SteadyClock::now() - start < std::chrono::seconds(20)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_DOUBLE_EQ(1580, player.GetPlaybackInfo().mediaTimeMs);
    player.Release();
    EXPECT_NE(0, render->configured_);
    EXPECT_TRUE(ALAudioRender::SoundDeviceMissing());
    written += render->writes_.size();
  }
  const double elapsedS = std::chrono::duration<double>(SteadyClock::now() - start).count();
  EXPECT_EQ(160u, written);
  // At the clock's pace: 3.2 s of audio.
  EXPECT_GE(elapsedS, 3.0);
  // Each new render tries once at once; a render tries again after 2 s at
  // the earliest. Trying for every buffer would make 160.
  const int attempts = ALAudioRender::DeviceOpenAttempts() - attemptsBefore;
  std::printf("%d open attempts in %.1f s of play\n", attempts, elapsedS);
  EXPECT_GE(attempts, 2);
  EXPECT_LE(attempts, 4);
  const std::string& text = log.text();
  size_t said = 0;
  for (size_t at = text.find("No sound device"); at != std::string::npos; at = text.find("No sound device", at + 1))
    ++said;
  EXPECT_EQ(1u, said) << text;
}
#endif

}  // namespace
}  // namespace kor
