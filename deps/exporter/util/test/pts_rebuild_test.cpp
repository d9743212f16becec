#include "util/pts_rebuild.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "kor_test/shell.h"

namespace {

using kor::AudioPtsRebuild;
using kor::Fps25To30;
using kor::VideoPtsRebuild;
using kor_test::Shell;

constexpr int64_t kOpenEnd = 99999999999999;

VideoPtsRebuild Video30() {
  VideoPtsRebuild rebuild;
  rebuild.SetTimeBase(AVRational{1, 30000});
  rebuild.SetFps(30);
  return rebuild;
}

// Output timestamps per input time.
std::vector<size_t> Counts(VideoPtsRebuild& rebuild, const std::vector<int64_t>& times) {
  std::vector<size_t> counts;
  for (int64_t t : times) {
    auto r = rebuild.RebuildPtsTime(t);
    counts.push_back(r ? r->pts.size() : SIZE_MAX);
  }
  return counts;
}

std::vector<int64_t> Every(int64_t stepTimes1000, int count) {  // step in 1/1000 ms, floored to ms
  std::vector<int64_t> times;
  for (int i = 0; i < count; ++i) times.push_back(i * stepTimes1000 / 1000);
  return times;
}

TEST(VideoPtsRebuild, GridAndRangeChoice) {
  auto rebuild = Video30();
  EXPECT_EQ(1000, rebuild.GetFrameDuration());
  rebuild.AddRange(1.0f, 0, 1000, 0);
  rebuild.AddRange(1.0f, 1000, 2000, 0);
  std::vector<int64_t> pts;
  for (int64_t t : {0, 33, 1000, 1033}) pts.push_back(rebuild.RebuildPtsTime(t)->pts.at(0));
  EXPECT_EQ((std::vector<int64_t>{0, 1000, 2000, 3000}), pts);
  EXPECT_EQ(100, rebuild.GetLastPtsMs());
  EXPECT_EQ(nullptr, rebuild.RebuildPtsTime(2001));

  // 1000 on a shared boundary belongs to the later range: a new range is
  // entered there (its first frame is always kept, even when scaled).
  auto shared = Video30();
  shared.AddRange(1.0f, 0, 1000, 0);
  shared.AddRange(0.25f, 1000, 2000, 0);
  EXPECT_EQ(1u, shared.RebuildPtsTime(0)->pts.size());
  EXPECT_EQ(0.25f, shared.RebuildPtsTime(1000)->scale);
  auto single = Video30();
  single.AddRange(1.0f, 0, 1000, 0);
  EXPECT_NE(nullptr, single.RebuildPtsTime(1000));
  EXPECT_EQ(nullptr, single.RebuildPtsTime(1001));

  auto open = Video30();
  open.AddRange(1.0f, 0, kOpenEnd, 0);
  EXPECT_NE(nullptr, open.RebuildPtsTime(36000000));  // ten hours in
  VideoPtsRebuild empty;
  EXPECT_EQ(nullptr, empty.RebuildPtsTime(0));
}

TEST(VideoPtsRebuild, SpeedChanges) {
  struct Case {
    const char* name;
    float rate;
    double fpsScale;
    int64_t stepTimes1000;  // input frame spacing
    std::vector<size_t> counts;
  };
  const Case cases[] = {
      // The first frame of a range gives one timestamp, even at rate 4.
      {"rate 4", 4.0f, 1.0, 33333, {1, 4, 4, 4, 4, 4}},
      {"rate 2", 2.0f, 1.0, 33333, {1, 2, 2, 2, 2, 2}},
      {"rate 0.5: every second frame", 0.5f, 1.0, 33333, {1, 0, 1, 0, 1, 0}},
      // 50 fps into 25: scale 0.5 at rate 1.0.
      {"fps scale 2", 1.0f, 2.0, 20000, {1, 0, 1, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    auto rebuild = Video30();
    if (c.fpsScale != 1.0) {
      rebuild.SetFps(25);
      rebuild.SetTimeBase(AVRational{1, 25000});
    }
    rebuild.SetFpsScale(c.fpsScale);
    rebuild.AddRange(c.rate, 0, kOpenEnd, 0);
    EXPECT_EQ(c.counts, Counts(rebuild, Every(c.stepTimes1000, static_cast<int>(c.counts.size())))) << c.name;
  }

  // Rate 2 over three seconds of 30 fps input stays within a frame of twice
  // the input time, on a gapless grid.
  auto rebuild = Video30();
  rebuild.AddRange(2.0f, 0, kOpenEnd, 0);
  int64_t expected = 0;
  for (int64_t t : Every(33333, 90)) {
    const auto r = rebuild.RebuildPtsTime(t);
    for (int64_t pts : r->pts) {
      EXPECT_EQ(expected, pts);
      expected += 1000;
    }
    EXPECT_NEAR(2 * t, rebuild.GetLastPtsMs(), 34) << t;
  }
}

TEST(VideoPtsRebuild, RepeatingRangeFillsItsLengthThenKeepsEveryFrame) {
  auto rebuild = Video30();
  // 200 ms at 2.5: 500 ms of output, 15 frames.
  rebuild.AddRange(2.5f, 0, 200, 30.0);
  const auto counts = Counts(rebuild, Every(33333, 7));
  EXPECT_EQ((std::vector<size_t>{3, 3, 3, 3, 3, 1, 1}), counts);
  auto r = rebuild.RebuildPtsTime(200);
  EXPECT_EQ(30.0, r->repeatFps);
  EXPECT_EQ(1u, r->pts.size());
}

TEST(VideoPtsRebuild, LongClipsKeepTheirTimestamps) {
  // 2.2 million frames at 1/30000 pass 2^31 time-base units (about 20 hours).
  auto rebuild = Video30();
  int64_t pts = 0;
  for (int i = 0; i < 2200000; ++i) pts = rebuild.NextPts();
  EXPECT_EQ(2199999000LL, pts);
  EXPECT_GT(pts, INT_MAX);

  AudioPtsRebuild audio;
  for (int i = 0; i < 2100000; ++i) pts = audio.NextPts();
  EXPECT_EQ(2099999LL * 1024, pts);
}

TEST(AudioPtsRebuild, FrameDurationsAndRanges) {
  AudioPtsRebuild audio;
  EXPECT_EQ(21, audio.GetFrameDurationMs());
  EXPECT_EQ(1024, audio.GetFrameDuration());
  audio.SetAudioParams(0, 44100);
  EXPECT_NEAR(23.2199, audio.GetFrameDurationMsExact(), 1e-4);
  EXPECT_EQ(1114, audio.GetFrameDuration());
  audio.SetAudioParams(-1, 0);  // keeps both
  EXPECT_EQ(1114, audio.GetFrameDuration());

  // The first unit enters a range although the zeroed current range has id 0;
  // 1000 on a shared boundary belongs to the earlier range.
  AudioPtsRebuild shared;
  shared.AddRange(1.0f, 0, 1000);
  shared.AddRange(2.0f, 1000, 2000);
  auto first = shared.RebuildPtsTime(0);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ((std::vector<int64_t>{0}), first->pts);
  EXPECT_EQ(1.0f, shared.RebuildPtsTime(1000)->rate);
  EXPECT_EQ(2.0f, shared.RebuildPtsTime(1021)->rate);

  // Rate 2: two frames per unit after the first.
  AudioPtsRebuild stretch;
  stretch.AddRange(2.0f, 0, kOpenEnd);
  std::vector<size_t> counts;
  for (int i = 0; i < 5; ++i) counts.push_back(stretch.RebuildPtsTime(i * 64 / 3)->pts.size());
  EXPECT_EQ((std::vector<size_t>{1, 2, 2, 2, 2}), counts);

  // Rate 0.5: every second unit is discarded; with no later range it is null,
  // with one it falls to that range.
  AudioPtsRebuild compress;
  compress.AddRange(0.5f, 0, kOpenEnd);
  std::vector<bool> kept;
  for (int i = 0; i < 6; ++i) kept.push_back(compress.RebuildPtsTime(i * 64 / 3) != nullptr);
  EXPECT_EQ((std::vector<bool>{true, false, true, false, true, false}), kept);
  AudioPtsRebuild fallback;
  fallback.AddRange(0.5f, 0, kOpenEnd);
  fallback.AddRange(1.0f, 0, kOpenEnd);
  ASSERT_NE(nullptr, fallback.RebuildPtsTime(0));
  auto second = fallback.RebuildPtsTime(21);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(1.0f, second->rate);
}

TEST(Fps25To30, EveryNthFrameTwice) {
  struct Case {
    int interval;
    int64_t outputsAfterTen;
  };
  for (const Case& c : {Case{5, 12}, Case{4, 12}, Case{1, 20}}) {
    Fps25To30 lift(c.interval);
    std::vector<int> doubled;
    for (int i = 1; i <= 10; ++i) {
      int64_t pts = -1, extra = -1;
      if (lift.NextPtsPair(0, pts, extra)) {
        doubled.push_back(i);
        EXPECT_EQ(pts + 1000, extra);
      }
    }
    EXPECT_EQ(c.outputsAfterTen, lift.outputCount()) << c.interval;
    for (int i : doubled) EXPECT_EQ(0, i % c.interval);
    EXPECT_EQ(static_cast<size_t>(10 / c.interval), doubled.size());
  }
  Fps25To30 lift(5);
  int64_t pts = 0, extra = 0;
  for (int i = 0; i < 3; ++i) lift.NextPtsPair(0, pts, extra);
  lift.Reset();
  EXPECT_EQ(0, lift.GetLastPts());
  EXPECT_EQ(3, lift.inputCount());
  lift.NextPtsPair(0, pts, extra);
  EXPECT_EQ(0, pts);
  EXPECT_TRUE(lift.NextPtsPair(0, pts, extra));  // the fifth input frame, counted across the reset
  EXPECT_EQ(1000, pts);
  EXPECT_EQ(2000, extra);
}

// ---- against the ffmpeg program ------------------------------------------------

std::vector<int64_t> FrameTimesMs(const std::string& path) {
  std::istringstream lines(
      Shell("ffprobe -v error -select_streams v -show_entries frame=pts_time -of csv=p=0 '" + path + "'"));
  std::vector<int64_t> times;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) times.push_back(std::llround(std::stod(line) * 1000));
  }
  return times;
}

int FfmpegFrames(const std::string& path, const std::string& filter) {
  const std::string out =
      Shell("ffmpeg -v error -i '" + path + "' -vf '" + filter + "' -f framemd5 - 2>/dev/null | grep -vc '^#'");
  return std::atoi(out.c_str());
}

TEST(PtsRebuildAgainstFfmpeg, FrameCountsMatch) {
  const char* clip30 = std::getenv("KOR_REBUILD_30");
  const char* clip25 = std::getenv("KOR_REBUILD_25");
  const char* clip50 = std::getenv("KOR_REBUILD_50");
  ASSERT_TRUE(clip30 && clip25 && clip50);

  // Half speed at 30 fps.
  {
    auto rebuild = Video30();
    rebuild.AddRange(2.0f, 0, kOpenEnd, 0);
    int count = 0;
    for (int64_t t : FrameTimesMs(clip30)) count += static_cast<int>(rebuild.RebuildPtsTime(t)->pts.size());
    EXPECT_NEAR(FfmpegFrames(clip30, "setpts=2*PTS,fps=30"), count, 2);
  }
  // 25 lifted to 30.
  {
    Fps25To30 lift(5);
    int count = 0;
    for (size_t i = 0; i < FrameTimesMs(clip25).size(); ++i) {
      int64_t pts = 0, extra = 0;
      count += lift.NextPtsPair(0, pts, extra) ? 2 : 1;
    }
    EXPECT_NEAR(FfmpegFrames(clip25, "fps=30"), count, 2);
  }
  // 50 written at 25.
  {
    VideoPtsRebuild rebuild;
    rebuild.SetTimeBase(AVRational{1, 25000});
    rebuild.SetFps(25);
    rebuild.SetFpsScale(2);
    rebuild.AddRange(1.0f, 0, kOpenEnd, 0);
    int count = 0;
    for (int64_t t : FrameTimesMs(clip50)) count += static_cast<int>(rebuild.RebuildPtsTime(t)->pts.size());
    EXPECT_NEAR(FfmpegFrames(clip50, "fps=25"), count, 2);
  }
}

}  // namespace
