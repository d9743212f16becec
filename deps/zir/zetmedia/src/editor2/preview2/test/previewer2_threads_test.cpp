// The previewer's public calls from several threads at once, and Release at
// any moment: built under ThreadSanitizer too (label tsan). Release must
// return within 2 s and no callback may run after it.

#include "editor2/preview2/previewer2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "editor2/preview2/test/media_files.h"

namespace kor {
namespace {

using Clock = std::chrono::steady_clock;

// Release's 2 s holds for a plain build. Under ThreadSanitizer every thread
// runs several times slower (more so on a loaded machine), so the bound
// grows by that factor there.
#if defined(__SANITIZE_THREAD__)
constexpr int kStressSeconds = 10;
constexpr double kSlowdown = 5;
#else
constexpr int kStressSeconds = 2;
constexpr double kSlowdown = 1;
#endif
constexpr double kReleaseLimitMs = 2000 * kSlowdown;

// Two clips of one small file (2 s of H.264 and AAC) with a transition.
const std::string& ClipFile() {
  static const std::string path = [] {
    const std::string p = test::TempPath("preview_threads.mp4");
    test::MakeVideoWithAudio(p);
    return p;
  }();
  return path;
}

std::vector<std::shared_ptr<RenderTrackConfig>> Timeline() {
  RenderTrackConfigBuilder builder;
  builder.AddFileClip({ClipFile()}, true, 0, 1800, 2000, 400, {});
  builder.AddFileClip({ClipFile()}, true, 200, 1800, 2000, 0, {});
  std::vector<std::shared_ptr<RenderTrackConfig>> configs;
  builder.Build(configs);
  return configs;
}

// A previewer whose callbacks count and note whether they ran after Release
// returned.
struct Counted {
  Counted() {
    previewer = std::make_shared<Previewer2>();
    previewer->SetRenderTrackConfigs(Timeline());
    previewer->SetDecoderSettings({{1, kor::any(false)}});
    previewer->SetVideoRender([this](const std::shared_ptr<VideoSampleGroup>&) { Callback(); });
    previewer->SetNotifier([this](Previewer2*, PreviewerNotifyType type, int value, int, const std::string&,
                                  const std::string&, const kor::any&) {
      Callback();
      if (type == PreviewerNotifyType::PREPARE) {
        std::lock_guard<std::mutex> lock(mutex);
        prepared = value == 0 ? 1 : -1;
        cond.notify_all();
      }
    });
  }
  void Callback() {
    ++callbacks;
    if (released) ++lateCallbacks;
  }
  // Release, timed; the callbacks are watched from its return on.
  double ReleaseMs() {
    const auto start = Clock::now();
    previewer->Release();
    released = true;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }

  std::shared_ptr<Previewer2> previewer;
  std::atomic<int> callbacks{0};
  std::atomic<int> lateCallbacks{0};
  std::atomic<bool> released{false};
  std::mutex mutex;
  std::condition_variable cond;
  int prepared = 0;
};

TEST(Previewer2Threads, CallsFromThreeThreadsThenReleaseFromAFourth) {
  Counted c;
  c.previewer->PrepareAsync(0);
  {
    std::unique_lock<std::mutex> lock(c.mutex);
    ASSERT_TRUE(c.cond.wait_for(lock, std::chrono::seconds(60), [&] { return c.prepared != 0; }));
    ASSERT_EQ(1, c.prepared);
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> callers;
  for (int t = 0; t < 3; ++t) {
    callers.emplace_back([&, t] {
      std::mt19937 random(1234 + t);
      while (!stop) {
        switch (random() % 6) {
          case 0: c.previewer->Seek(static_cast<double>(random() % 4000)); break;
          case 1: c.previewer->Play(); break;
          case 2: c.previewer->Pause(); break;
          case 3: c.previewer->SetPlayRate(0.5 + (random() % 4) * 0.5); break;
          case 4: c.previewer->SetVolume((random() % 11) / 10.0); break;
          default: c.previewer->GetPlaybackState(); break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(kStressSeconds));
  double releaseMs = 0;
  std::thread releaser([&] { releaseMs = c.ReleaseMs(); });
  releaser.join();
  stop = true;
  for (auto& t : callers) t.join();
  EXPECT_LT(releaseMs, kReleaseLimitMs);
  EXPECT_GT(c.callbacks.load(), 0);
  EXPECT_EQ(0, c.lateCallbacks.load());
}

TEST(Previewer2Threads, ReleaseAtAnyMomentAfterPrepareAsync) {
  std::mt19937 random(99);
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    Counted c;
    c.previewer->Play();
    c.previewer->PrepareAsync(0);
    c.previewer->Play();
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 301));
    EXPECT_LT(c.ReleaseMs(), kReleaseLimitMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(0, c.lateCallbacks.load());
  }
}

}  // namespace
}  // namespace kor
