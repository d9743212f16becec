// The previewer end to end, headless: three generator clips (each with its
// own tones and a 10 ms gap in the sound at every 15th frame) played,
// paused, stretched, sought and released; the render callback reads the
// frame code off the picture and a real-time audio render tells when each
// sample is heard.

#include "editor2/preview2/previewer2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "av_toolbox/frame_utils.h"
#include "editor2/preview2/render_track.h"
#include "editor2/preview2/test/audio_test_support.h"
#include "editor2/preview2/cutscenes/test/cutscenes_test_util.h"
#include "editor2/preview2/test/generator_clips.h"

namespace kor {
namespace {

using Clock = std::chrono::steady_clock;
using test::Fixture;
using test::FrameCode;

struct ClipFile {
  const char* env;
  double fps;
  double leftHz;
};
// Tones and rates as the fixtures are made (CMakeLists.txt).
const ClipFile kClips[3] = {{"KOR_PREVIEW_E2E_A", 30, 400}, {"KOR_PREVIEW_E2E_B", 30000.0 / 1001, 500},
                            {"KOR_PREVIEW_E2E_C", 30, 300}};

// Clip 0 source 200.5..1700.3 then a 500 ms transition into clip 1 (source
// 300.2..1800), then clip 2 (100..1500); the transition's extensions lie
// inside the files.
std::vector<std::shared_ptr<RenderTrackConfig>> Timeline() {
  RenderTrackConfigBuilder builder;
  builder.AddFileClip({Fixture(kClips[0].env)}, true, 200.5, 1700.3, 2000, 500, {});
  builder.AddFileClip({Fixture(kClips[1].env)}, true, 300.2, 1800, 2000, 0, {});
  builder.AddFileClip({Fixture(kClips[2].env)}, true, 100, 1500, 2000, 0, {});
  std::vector<std::shared_ptr<RenderTrackConfig>> configs;
  builder.Build(configs);
  return configs;
}

struct Shown {
  Clock::time_point at;
  double timestamp;
  int serialId;
  int clip, code, frame;    // the main sample: its clip, code and the frame of its source time
  int cutClip = -1, cutCode = -1, cutFrame = -1;
  double rotation = 0, cutRotation = 0;
};

struct Notice {
  PreviewerNotifyType type;
  int value, extra;
  std::string domain, desc;
};

// A cache folder of its own for each previewer: test processes running at
// once must not share one.
std::string FreshCacheFolder() {
  static std::atomic<int> counter{0};
  const std::string dir = testing::TempDir() + "/previewer2_cache_" + std::to_string(getpid()) + "_" +
                          std::to_string(counter++);
  std::filesystem::remove_all(dir);
  return dir;
}

// A previewer with recording callbacks.
class Harness {
 public:
  explicit Harness(std::vector<std::shared_ptr<RenderTrackConfig>> configs, bool ownAudio = true,
                   const std::string& cacheFolder = FreshCacheFolder()) {
    previewer = std::make_shared<Previewer2>();
    previewer->SetCacheDirectory(cacheFolder);
    previewer->SetRenderTrackConfigs(configs);
    previewer->SetDecoderSettings({{1, kor::any(false)}});  // no hardware decoding
    previewer->SetVideoRender([this](const std::shared_ptr<VideoSampleGroup>& g) { OnRender(g); });
    previewer->SetNotifier([this](Previewer2*, PreviewerNotifyType type, int value, int extra,
                                  const std::string& domain, const std::string& desc, const kor::any&) {
      std::lock_guard<std::mutex> lock(mutex_);
      notices_.push_back({type, value, extra, domain, desc});
      cond_.notify_all();
    });
    if (ownAudio) {
      previewer->SetAudioRenderFactory([this] {
        audio = std::make_shared<test::RealTimeRender>();
        return audio;
      });
    }
  }
  ~Harness() {
    if (previewer) previewer->Release();
  }

  void OnRender(const std::shared_ptr<VideoSampleGroup>& g) {
    Shown s;
    s.at = Clock::now();
    s.timestamp = g->GetTimestamp();
    const auto main = g->GetSamples().at(0);
    s.serialId = main->GetMeta()->serialId;
    s.clip = main->GetMeta()->clipIndex;
    s.code = FrameCode(*main);
    s.frame = FrameAt(s.clip, main->GetMeta()->srcTimeMs);
    s.rotation = main->GetMeta()->rotation;
    const auto cut = g->GetCutsceneSamples();
    if (!cut.empty()) {
      s.cutClip = cut[0]->GetMeta()->clipIndex;
      s.cutCode = FrameCode(*cut[0]);
      s.cutFrame = FrameAt(s.cutClip, cut[0]->GetMeta()->srcTimeMs);
      s.cutRotation = cut[0]->GetMeta()->rotation;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    shown_.push_back(s);
  }

  // The first notice of `type` (with `extra` when given) after `from`.
  bool WaitNotice(PreviewerNotifyType type, Notice* out, int extra = -1, size_t from = 0, int timeoutMs = 20000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      for (size_t i = from; i < notices_.size(); ++i) {
        if (notices_[i].type == type && (extra < 0 || notices_[i].extra == extra)) {
          *out = notices_[i];
          return true;
        }
      }
      return false;
    });
  }
  // Prepares at 0 and waits for PREPARE 0.
  testing::AssertionResult Prepare(Notice* notice) {
    previewer->PrepareAsync(0);
    if (!WaitNotice(PreviewerNotifyType::PREPARE, notice)) return testing::AssertionFailure() << "no PREPARE";
    if (notice->value != 0) return testing::AssertionFailure() << "PREPARE " << notice->value << ": " << notice->desc;
    return testing::AssertionSuccess();
  }
  // Prepares at 0 and plays to COMPLETE.
  testing::AssertionResult PlayToComplete(Notice* notice) {
    auto prepared = Prepare(notice);
    if (!prepared) return prepared;
    previewer->Play();
    if (!WaitNotice(PreviewerNotifyType::COMPLETE, notice)) return testing::AssertionFailure() << "no COMPLETE";
    return testing::AssertionSuccess();
  }
  std::vector<Shown> ShownGroups() {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
  }
  std::vector<Notice> Notices() {
    std::lock_guard<std::mutex> lock(mutex_);
    return notices_;
  }

  // The frame of a source time in clip `clip`'s file.
  int FrameAt(int clip, double srcMs) const {
    const size_t i = static_cast<size_t>(clip);
    return i < clipFps.size() ? static_cast<int>(std::lround(srcMs * clipFps[i] / 1000)) : -1;
  }

  std::shared_ptr<Previewer2> previewer;
  std::shared_ptr<test::RealTimeRender> audio;
  std::vector<double> clipFps{kClips[0].fps, kClips[1].fps, kClips[2].fps};  // of the track's clips

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<Shown> shown_;
  std::vector<Notice> notices_;
};

// Cycles per second of the left channel over the 40 ms before `at` (with
// hysteresis, so that the codec's hiss in a gap does not count).
double LeftToneHz(const std::vector<int16_t>& pcm, size_t at) {
  const size_t from = at >= 1920 ? at - 1920 : 0;
  int cycles = 0;
  bool armed = false;
  for (size_t i = from; i < at; ++i) {
    if (pcm[2 * i] < -2000) armed = true;
    if (armed && pcm[2 * i] > 2000) {
      ++cycles;
      armed = false;
    }
  }
  return cycles * 48000.0 / std::max<size_t>(1, at - from);
}

struct Heard {
  Clock::time_point at;  // when the gap starts to sound
  double toneHz;         // the tone before it
};

// The 10 ms gaps in what the render played: 5 to 15 ms below 4 % of full
// scale (the codec leaves a little) between louder stretches.
std::vector<Heard> HeardMarks(const std::vector<test::RealTimeRender::Started>& log) {
  std::vector<int16_t> pcm;
  std::vector<std::pair<size_t, Clock::time_point>> starts;  // sample index, start
  for (const auto& b : log) {
    starts.emplace_back(pcm.size() / 2, b.start);
    pcm.insert(pcm.end(), b.pcm.begin(), b.pcm.end());
  }
  auto timeOf = [&](size_t sample) {
    auto it = std::upper_bound(starts.begin(), starts.end(), sample,
                               [](size_t s, const auto& e) { return s < e.first; });
    --it;
    return it->second + std::chrono::microseconds((sample - it->first) * 1000000 / 48000);
  };
  std::vector<Heard> marks;
  const size_t n = pcm.size() / 2;
  size_t quietFrom = 0;
  bool quiet = false;
  for (size_t i = 0; i < n; ++i) {
    const bool q = std::abs(pcm[2 * i]) < 1200 && std::abs(pcm[2 * i + 1]) < 1200;
    if (q && !quiet) quietFrom = i;
    if (!q && quiet) {
      const size_t length = i - quietFrom;
      if (length >= 240 && length <= 720 && quietFrom >= 1920) {
        marks.push_back({timeOf(quietFrom), LeftToneHz(pcm, quietFrom)});
      }
    }
    quiet = q;
  }
  return marks;
}

// On the system's audio output: OpenAL's null device in the test
// environment, none at all in the no-device run; the video plays to the end
// either way.
// The heard mark nearest to the showing of `s` whose tone is its clip's.
const Heard* NearestMark(const std::vector<Heard>& heard, const Shown& s) {
  const Heard* match = nullptr;
  for (const auto& m : heard) {
    if (std::fabs(m.toneHz - kClips[s.clip].leftHz) > 40) continue;
    if (!match || std::abs((m.at - s.at).count()) < std::abs((match->at - s.at).count())) match = &m;
  }
  return match;
}

TEST(Previewer2, PlaysToCompleteOnTheSystemAudioOutput) {
  Harness h(Timeline(), false);
  Notice notice;
  ASSERT_TRUE(h.PlayToComplete(&notice));
  EXPECT_EQ(h.previewer->GetSerialId(), notice.extra);
  EXPECT_GT(h.ShownGroups().size(), 120u);
}

#ifndef KOR_PLAYBACK_SYSTEM_OUTPUT_ONLY
TEST(Previewer2, PlaysThreeClipsToCompleteFrameAccurateWithTheSoundInStep) {
  Harness h(Timeline());
  Notice notice;
  h.previewer->PrepareAsync(0);
  ASSERT_TRUE(h.WaitNotice(PreviewerNotifyType::PREPARE, &notice));
  ASSERT_EQ(0, notice.value) << notice.desc;
  h.previewer->Play();
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  h.previewer->Pause();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  h.previewer->Play();
  // A stretch at double rate, from about media 1400 to about 2400.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  const auto fastFrom = Clock::now();
  h.previewer->SetPlayRate(2.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  h.previewer->SetPlayRate(1.0);
  const auto fastUntil = Clock::now();
  ASSERT_TRUE(h.WaitNotice(PreviewerNotifyType::COMPLETE, &notice));
  const auto shown = h.ShownGroups();
  ASSERT_FALSE(shown.empty());

  // Every group's code is the frame of its source time (both clips' in the
  // transition), in order, and no frame of a clip is missing.
  double last = -1;
  int transition = 0;
  std::vector<int> lastCode(3, -1);
  for (const auto& s : shown) {
    EXPECT_GT(s.timestamp, last);
    last = s.timestamp;
    EXPECT_EQ(s.frame, s.code) << s.timestamp;
    if (s.cutClip >= 0) {
      ++transition;
      EXPECT_EQ(1, s.clip);
      EXPECT_EQ(0, s.cutClip);
      EXPECT_EQ(s.cutFrame, s.cutCode) << s.timestamp;
    }
    if (lastCode[s.clip] >= 0) {
      EXPECT_EQ(lastCode[s.clip] + 1, s.code) << s.timestamp;
    }
    lastCode[s.clip] = s.code;
  }
  EXPECT_NEAR(15, transition, 1);  // 500 ms at 30 fps
  // The last frames shown as the main picture: clip 0 up to its placement
  // end (source 1450.3), clip 1 up to 1800, clip 2 up to 1500.
  EXPECT_EQ(std::vector<int>({43, 53, 45}), lastCode);

  // At rate 1 every mark sounds within one frame of the first showing of
  // its frame; its tone names the clip.
  ASSERT_NE(nullptr, h.audio);
  const auto heard = HeardMarks(h.audio->Log());
  std::vector<double> offsets;
  for (const auto& s : shown) {
    // A clip's last frame has no sound after its gap to tell it.
    if (s.code % 15 != 0 || s.code == 0 || s.code == lastCode[s.clip]) continue;
    if (s.at >= fastFrom - std::chrono::milliseconds(200) && s.at <= fastUntil + std::chrono::milliseconds(300)) continue;
    const Heard* match = NearestMark(heard, s);
    ASSERT_NE(nullptr, match) << "clip " << s.clip << " frame " << s.code;
    offsets.push_back(std::chrono::duration<double, std::milli>(match->at - s.at).count());
    std::printf("mark of clip %d frame %d (media %.1f ms): heard %.1f ms after it was shown\n", s.clip, s.code,
                s.timestamp, offsets.back());
  }
  ASSERT_GE(offsets.size(), 3u);
  double worst = 0, mean = 0;
  for (const double o : offsets) {
    worst = std::max(worst, std::fabs(o));
    mean += o / offsets.size();
  }
  std::printf("audio marks: %zu, largest offset %.1f ms, mean %.1f ms\n", offsets.size(), worst, mean);
  EXPECT_LE(worst, 1000.0 / 30);
}

// Clips of at most 1.3 s with 400 ms transitions (their extensions inside
// the files): the incoming clips start
// from their head caches (made at the first prepare, read from disk at the
// second) and play with the same frames and sound in step.
TEST(Previewer2, ShortClipsPlayFromTheirHeadCachesAndASecondPrepareReadsThem) {
  RenderTrackConfigBuilder builder;
  builder.AddFileClip({Fixture(kClips[0].env)}, true, 200, 1400, 2000, 400, {});
  builder.AddFileClip({Fixture(kClips[1].env)}, true, 300, 1500, 2000, 400, {});
  builder.AddFileClip({Fixture(kClips[2].env)}, true, 300, 1500, 2000, 0, {});
  std::vector<std::shared_ptr<RenderTrackConfig>> configs;
  builder.Build(configs);
  const std::string folder = FreshCacheFolder();
  for (const bool second : {false, true}) {
    SCOPED_TRACE(second ? "second prepare" : "first prepare");
    Harness h(configs, true, folder);
    Notice notice;
    std::string log = test::CapturedLog([&] {
      h.previewer->PrepareAsync(0);
      ASSERT_TRUE(h.WaitNotice(PreviewerNotifyType::PREPARE, &notice));
    });
    ASSERT_EQ(0, notice.value) << notice.desc;
    EXPECT_EQ(test::Count(log, "make disk cache for url: "), second ? 0u : 2u) << log;
    EXPECT_EQ(test::Count(log, "load disk cache for url: "), second ? 2u : 0u) << log;
    h.previewer->Play();
    ASSERT_TRUE(h.WaitNotice(PreviewerNotifyType::COMPLETE, &notice));
    const auto shown = h.ShownGroups();
    ASSERT_FALSE(shown.empty());
    std::vector<int> lastCode(3, -1);
    int transition = 0;
    for (const auto& s : shown) {
      EXPECT_EQ(s.frame, s.code) << s.timestamp;
      if (s.cutClip >= 0) {
        ++transition;
        EXPECT_EQ(s.cutFrame, s.cutCode) << s.timestamp;
      }
      if (lastCode[s.clip] >= 0) EXPECT_EQ(lastCode[s.clip] + 1, s.code) << s.timestamp;
      lastCode[s.clip] = s.code;
    }
    EXPECT_NEAR(24, transition, 2);  // two of 400 ms
    ASSERT_NE(nullptr, h.audio);
    const auto heard = HeardMarks(h.audio->Log());
    int checked = 0;
    for (const auto& s : shown) {
      if (s.code % 15 != 0 || s.code == 0 || s.code == lastCode[s.clip]) continue;
      const Heard* match = nullptr;
      for (const auto& m : heard) {
        if (std::fabs(m.toneHz - kClips[s.clip].leftHz) > 40) continue;
        if (!match || std::abs((m.at - s.at).count()) < std::abs((match->at - s.at).count())) match = &m;
      }
      ASSERT_NE(nullptr, match) << "clip " << s.clip << " frame " << s.code;
      EXPECT_LE(std::fabs(std::chrono::duration<double, std::milli>(match->at - s.at).count()), 1000.0 / 30)
          << "clip " << s.clip << " frame " << s.code;
      ++checked;
    }
    EXPECT_GE(checked, 3);
  }
}

struct SeekCase {
  double target;
  int clip, code;
  int cutCode;  // -1: no transition
};

// Seeks while paused: each is answered SEEK 0 with its serial once its
// group is shown; the group is the first frame at or after the target's
// source time, at the target, with the request's serial.
TEST(Previewer2, SeeksShowTheFirstFrameAtOrAfterTheTarget) {
  Harness h(Timeline());
  Notice notice;
  h.previewer->PrepareAsync(0);
  ASSERT_TRUE(h.WaitNotice(PreviewerNotifyType::PREPARE, &notice));
  ASSERT_EQ(0, notice.value);
  // Clip 1 starts (its transition) at 1249.8 and shows source 50.2 there;
  // clip 2 starts at 2999.6 with source 100.
  for (const auto& c : {SeekCase{400, 0, 19, -1}, SeekCase{1249.8, 1, 2, 44}, SeekCase{1500, 1, 10, 52},
                        SeekCase{3000, 2, 4, -1}}) {
    SCOPED_TRACE(testing::Message() << "seek to " << c.target);
    const size_t from = h.Notices().size();
    const int serial = h.previewer->Seek(c.target);
    ASSERT_GT(serial, 0);
    ASSERT_TRUE(h.WaitNotice(PreviewerNotifyType::SEEK, &notice, serial, from));
    EXPECT_EQ(0, notice.value);
    EXPECT_FALSE(h.previewer->IsSeeking());
    const Shown s = h.ShownGroups().back();
    EXPECT_EQ(serial, s.serialId);
    EXPECT_NEAR(c.target, s.timestamp, 1e-6);
    EXPECT_EQ(c.clip, s.clip);
    EXPECT_EQ(c.code, s.code);
    EXPECT_EQ(c.cutCode, s.cutCode);
  }
  // Past the end: answered too.
  const int past = h.previewer->Seek(9000);
  ASSERT_TRUE(h.WaitNotice(PreviewerNotifyType::SEEK, &notice, past));
  EXPECT_EQ(0, notice.value);

  // Ten in a burst: every one is answered, all but the newest superseded
  // (or done), the newest done and shown.
  std::vector<int> serials;
  for (int i = 0; i < 10; ++i) serials.push_back(h.previewer->Seek(500 + 100 * i));
  ASSERT_TRUE(h.WaitNotice(PreviewerNotifyType::SEEK, &notice, serials.back()));
  EXPECT_EQ(0, notice.value);
  for (const int serial : serials) {
    ASSERT_TRUE(h.WaitNotice(PreviewerNotifyType::SEEK, &notice, serial, 0, 1000)) << serial;
    EXPECT_TRUE(notice.value == 0 || notice.value == -302) << notice.value;
  }
  EXPECT_EQ(serials.back(), h.ShownGroups().back().serialId);
  EXPECT_NEAR(1400, h.ShownGroups().back().timestamp, 1e-6);
  EXPECT_FALSE(h.previewer->IsSeeking());
}

// A seek while playing, 60 ms before a mark: nothing from before the target
// sounds after it, and the sound is back in step at once (the mark sounds
// within a frame of its frame's showing).
TEST(Previewer2, TheSoundResumesInStepAfterASeekWhilePlaying) {
  Harness h(Timeline());
  Notice notice;
  h.previewer->PrepareAsync(0);
  ASSERT_TRUE(h.WaitNotice(PreviewerNotifyType::PREPARE, &notice));
  h.previewer->Play();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int serial = h.previewer->Seek(3340);  // clip 2's frame 15 (and its mark) at 3399.6
  ASSERT_TRUE(h.WaitNotice(PreviewerNotifyType::SEEK, &notice, serial));
  ASSERT_EQ(0, notice.value);
  const auto answered = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // Nothing of clip 0's sound (its 400 Hz) is heard once the seek is done.
  for (const auto& b : h.audio->Log()) {
    if (b.start < answered) continue;
    const double hz = LeftToneHz(b.pcm, b.pcm.size() / 2);
    EXPECT_GT(std::fabs(hz - kClips[0].leftHz), 40) << "a buffer of clip 0 sounds after the seek";
  }
  const auto shown = h.ShownGroups();
  const auto heard = HeardMarks(h.audio->Log());
  auto it = std::find_if(shown.begin(), shown.end(),
                         [&](const Shown& s) { return s.serialId == serial && s.clip == 2 && s.code == 15; });
  ASSERT_NE(shown.end(), it);
  const Heard* match = NearestMark(heard, *it);
  ASSERT_NE(nullptr, match);
  EXPECT_LE(std::fabs(std::chrono::duration<double, std::milli>(match->at - it->at).count()), 1000.0 / 30);
}

// Configurations the engine cannot play are refused at prepare (PREPARE
// -2), and a seek on the unprepared previewer says so and ends.
TEST(Previewer2, RefusesConfigurationsItCannotPlay) {
  auto file = [](AVType type) {
    auto c = std::make_shared<FileClipConfig>(type);
    c->uris = {Fixture(kClips[0].env)};
    c->srcEndTimeMs = 1000;
    c->totalSrcDurationMs = 2000;
    return c;
  };
  auto image = std::make_shared<ImageClipConfig>();
  image->uri = "a.jpg";
  image->durationMs = 500;
  auto gap = std::make_shared<EmptyClipConfig>();
  gap->durationMs = 500;
  struct Case {
    std::vector<std::shared_ptr<RenderTrackConfig>> configs;
    std::string desc;
  };
  const Case cases[] = {
      {{MakeVideoTrackConfig({file(VIDEO)}), MakeVideoTrackConfig({file(VIDEO)})},
       "unsupported video render track count: 2"},
      {{MakeAudioTrackConfig({file(AUDIO)}, 1.0)}, "unsupported video render track count: 0"},
      {{MakeVideoTrackConfig({gap, file(VIDEO)})}, "video track clip 0: only file and image clips can be read"},
      {{MakeVideoTrackConfig({file(VIDEO)}), MakeAudioTrackConfig({image}, 1.0)},
       "audio track audio clip 0: only file and empty clips can be played"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    Harness h(c.configs, false);
    Notice notice;
    h.previewer->PrepareAsync(0);
    ASSERT_TRUE(h.WaitNotice(PreviewerNotifyType::PREPARE, &notice));
    EXPECT_EQ(-2, notice.value);
    EXPECT_EQ("com.korvani.zir.preview2", notice.domain);
    EXPECT_EQ(c.desc, notice.desc);
    const int serial = h.previewer->Seek(100);
    ASSERT_TRUE(h.WaitNotice(PreviewerNotifyType::SEEK, &notice, serial));
    EXPECT_EQ(-1, notice.value);
    EXPECT_EQ("not prepared", notice.desc);
    EXPECT_FALSE(h.previewer->IsSeeking());
    EXPECT_DOUBLE_EQ(0, h.previewer->GetPlaybackState().mediaTimeMs);
  }
}

// The end reached while paused: COMPLETE only on Play, with the serial of
// the request that produced the last group.
TEST(Previewer2, AnEndWhilePausedCompletesOnPlay) {
  Harness h(Timeline());
  Notice notice;
  h.previewer->PrepareAsync(0);
  ASSERT_TRUE(h.WaitNotice(PreviewerNotifyType::PREPARE, &notice));
  const int serial = h.previewer->Seek(4399);  // clip 2's last frame
  ASSERT_TRUE(h.WaitNotice(PreviewerNotifyType::SEEK, &notice, serial));
  ASSERT_EQ(0, notice.value);
  EXPECT_FALSE(h.WaitNotice(PreviewerNotifyType::COMPLETE, &notice, -1, 0, 500));
  h.previewer->Play();
  ASSERT_TRUE(h.WaitNotice(PreviewerNotifyType::COMPLETE, &notice, -1, 0, 5000));
  EXPECT_EQ(serial, notice.extra);
}

// An audio clip that cannot be read, met during playback: one FAIL, and the
// tick stops.
TEST(Previewer2, AnAudioReadErrorDuringPlayFailsOnce) {
  auto clip = [](AVType type, const std::string& uri, double end) {
    auto c = std::make_shared<FileClipConfig>(type);
    c->uris = {uri};
    c->srcEndTimeMs = end;
    c->totalSrcDurationMs = 2000;
    return c;
  };
  Harness h({MakeVideoTrackConfig({clip(VIDEO, Fixture(kClips[0].env), 2000)}),
             MakeAudioTrackConfig({clip(AUDIO, Fixture(kClips[0].env), 500), clip(AUDIO, "/nonexistent/b.korv", 1000)},
                                  1.0)});
  Notice notice;
  h.previewer->PrepareAsync(0);
  ASSERT_TRUE(h.WaitNotice(PreviewerNotifyType::PREPARE, &notice));
  ASSERT_EQ(0, notice.value) << notice.desc;
  h.previewer->Play();
  ASSERT_TRUE(h.WaitNotice(PreviewerNotifyType::FAIL, &notice, -1, 0, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int fails = 0;
  for (const auto& n : h.Notices()) fails += n.type == PreviewerNotifyType::FAIL;
  EXPECT_EQ(1, fails);
  const size_t shown = h.ShownGroups().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(shown, h.ShownGroups().size());  // no more pulls
  EXPECT_FALSE(h.WaitNotice(PreviewerNotifyType::COMPLETE, &notice, -1, 0, 10));
}

// Clip A (source 200..1200) with a 300 ms transition into the generator's
// photo (Exif orientation 6, 1000 ms at 25 fps, media 850..1900), a 200 ms
// transition into a picture in memory (600 ms at 30 fps, media
// 1900..2600), then clip C (100..1100, media 2600..3600). The audio track
// has silence where the pictures are.
std::vector<std::shared_ptr<RenderTrackConfig>> PhotoTimeline() {
  auto picture = NewVideoAVFrame(64, 32, AV_PIX_FMT_YUV420P, 32);
  for (int p = 0; p < 3; ++p) std::fill_n(picture->data[p], picture->linesize[p] * (p ? 16 : 32), 90 + 40 * p);
  RenderTrackConfigBuilder builder;
  builder.AddFileClip({Fixture(kClips[0].env)}, true, 200, 1200, 2000, 300, {});
  builder.AddImageClip(Fixture("KOR_PREVIEW_PHOTO_ROT6"), 1000, 200, 25);
  builder.AddImageClip(picture, 600, 0, 30);
  builder.AddFileClip({Fixture(kClips[2].env)}, true, 100, 1100, 2000, 0, {});
  std::vector<std::shared_ptr<RenderTrackConfig>> configs;
  builder.Build(configs);
  return configs;
}

// The longest run of exact silence in what the render played, in ms.
double LongestSilenceMs(const std::vector<test::RealTimeRender::Started>& log) {
  size_t longest = 0, run = 0;
  for (const auto& b : log) {
    for (size_t i = 0; i + 1 < b.pcm.size(); i += 2) {
      run = b.pcm[i] == 0 && b.pcm[i + 1] == 0 ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  }
  return longest * 1000.0 / 48000;
}

TEST(Previewer2, PlaysPicturesBetweenClipsWithTheirTransitions) {
  Harness h(PhotoTimeline());
  h.clipFps = {kClips[0].fps, 0, 0, kClips[2].fps};
  Notice notice;
  ASSERT_TRUE(h.PlayToComplete(&notice));
  const auto shown = h.ShownGroups();
  std::vector<double> photo, picture;
  int photoWithA = 0, pictureWithPhoto = 0;
  double last = -1;
  for (const auto& s : shown) {
    EXPECT_GT(s.timestamp, last);
    last = s.timestamp;
    if (s.clip == 1) {
      photo.push_back(s.timestamp);
      EXPECT_EQ(90, s.rotation);
      EXPECT_EQ(s.timestamp < 1150 ? 0 : -1, s.cutClip) << s.timestamp;
      photoWithA += s.cutClip == 0;
    } else if (s.clip == 2) {
      picture.push_back(s.timestamp);
      EXPECT_EQ(0, s.rotation);
      EXPECT_EQ(s.timestamp < 2100 ? 1 : -1, s.cutClip) << s.timestamp;
      if (s.cutClip == 1) {
        EXPECT_EQ(90, s.cutRotation);
        ++pictureWithPhoto;
      }
    } else {
      EXPECT_EQ(-1, s.cutClip) << s.timestamp;
      EXPECT_EQ(s.frame, s.code) << s.timestamp;  // the file clips' frames
    }
  }
  ASSERT_EQ(27u, photo.size());  // every 40 ms up to its placement end
  for (size_t n = 0; n < photo.size(); ++n) EXPECT_EQ(850 + 40.0 * n, photo[n]);
  ASSERT_EQ(21u, picture.size());
  for (size_t n = 0; n < picture.size(); ++n) EXPECT_EQ(1900 + (n * 100) / 3, picture[n]);
  EXPECT_EQ(8, photoWithA);
  EXPECT_EQ(6, pictureWithPhoto);  // 1900..2100 at 30 fps
  EXPECT_EQ(3, shown.back().clip);
  // Silence from the end of A's sound (1150) to the start of C's (2600).
  ASSERT_NE(nullptr, h.audio);
  EXPECT_GE(LongestSilenceMs(h.audio->Log()), 1300);
}

TEST(Previewer2, SeeksIntoPictures) {
  Harness h(PhotoTimeline());
  Notice notice;
  ASSERT_TRUE(h.Prepare(&notice));
  const struct {
    double target;
    int clip;
    double shownAt;  // the repetition at or before the target
    int cutClip;
  } seeks[] = {{1400, 1, 1370, -1}, {1000, 1, 970, 0}, {2300, 2, 2300, -1}, {2000, 2, 2000, 1}, {9000, 3, -1, -1}};
  for (const auto& c : seeks) {
    SCOPED_TRACE(testing::Message() << "seek to " << c.target);
    const size_t from = h.Notices().size();
    const int serial = h.previewer->Seek(c.target);
    ASSERT_TRUE(h.WaitNotice(PreviewerNotifyType::SEEK, &notice, serial, from));
    EXPECT_EQ(0, notice.value) << notice.desc;
    if (c.shownAt < 0) continue;
    const Shown s = h.ShownGroups().back();
    EXPECT_EQ(serial, s.serialId);
    EXPECT_EQ(c.clip, s.clip);
    EXPECT_EQ(c.shownAt, s.timestamp);
    EXPECT_EQ(c.cutClip, s.cutClip);
  }
}

TEST(Previewer2Death, PreparingTwiceOrDroppingItUnreleasedEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto p = std::make_shared<Previewer2>();
        p->PrepareAsync(0);
        p->PrepareAsync(0);
      },
      "prepare multiple times");
  EXPECT_DEATH({ std::make_shared<Previewer2>().reset(); }, "Previewer2 MUST release before destruct");
}
#endif  // KOR_PLAYBACK_SYSTEM_OUTPUT_ONLY

}  // namespace
}  // namespace kor
