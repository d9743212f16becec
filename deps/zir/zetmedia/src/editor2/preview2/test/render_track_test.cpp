/*
 * Checks the time arithmetic of a render track: where clips land in media time, how media time
 * maps to source time and back, and how audio is fitted to another track. Tests describe clips as
 * configs, wrap them in a track config and call BuildTrack before they query anything. The track
 * passed to BuildTrack, or null, is the hint whose duration and fast segments shape looped and
 * background audio. Refused input shows up in the log text and in the HasBuilt and IsValid flags,
 * so several tests capture stderr around the build.
 */
#include "editor2/preview2/render_track.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace kor {
namespace {

// The clip plays source srcStart to srcEnd out of a file said to last total ms. endCutscene is the
// length of the transition into the following clip, so it stays 0 for a last clip.
std::shared_ptr<FileClipConfig> FileConfig(AVType type, double srcStart, double srcEnd, double total,
                                           double endCutscene = 0, std::vector<TimeScale> scales = {}) {
  auto c = std::make_shared<FileClipConfig>(type);
  c->uris = {"f.korv"};
  c->srcStartTimeMs = srcStart;
  c->srcEndTimeMs = srcEnd;
  c->totalSrcDurationMs = total;
  c->endCutscenesDurationMs = endCutscene;
  c->timeScales = std::move(scales);
  return c;
}

// Builds without a hint track, so the layout depends on the given clips alone.
std::shared_ptr<RenderTrack> BuiltVideo(std::vector<std::shared_ptr<ClipConfig>> clips) {
  auto track = std::make_shared<RenderTrack>(MakeVideoTrackConfig(std::move(clips)));
  track->BuildTrack(nullptr);
  return track;
}

// 4000, 6000 and 3000 ms of source with transitions of 1000 and 2000 ms.
std::shared_ptr<RenderTrack> ThreeClips() {
  return BuiltVideo({FileConfig(VIDEO, 0, 4000, 20000, 1000), FileConfig(VIDEO, 0, 6000, 20000, 2000),
                     FileConfig(VIDEO, 0, 3000, 20000)});
}

TEST(RenderTrack, LaysClipsOutAroundTransitions) {
  auto track = ThreeClips();
  ASSERT_TRUE(track->IsValid());
  ASSERT_EQ(3, track->GetClipCount());
  // A cut falls in the middle of its transition. Laid end to end the sources begin at 0, 4000 and
  // 10000, the origins; half of the 1000 and 2000 ms transitions then moves the cuts back to 4000
  // - 500 = 3500 and 10000 - 1000 = 9000. The middle clip thus fills 6000 + 500 - 1000 = 5500 ms.
  // Transitions move cuts but leave the total at 4000 + 6000 + 3000 = 13000.
  const double starts[] = {0, 3500, 9000}, lengths[] = {3500, 5500, 4000}, origins[] = {0, 4000, 10000};
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(starts[i], track->GetClip(i)->mediaStart) << i;
    EXPECT_DOUBLE_EQ(lengths[i], track->GetClip(i)->GetPlacementLength()) << i;
    EXPECT_DOUBLE_EQ(origins[i], track->GetClip(i)->GetOriginStart()) << i;
    EXPECT_EQ(i, track->GetClip(i)->index);
  }
  EXPECT_DOUBLE_EQ(13000, track->GetDuration());
  EXPECT_EQ(13000, track->GetDurationRounded());
}

TEST(RenderTrack, MapsMediaTimeToClipAndSource) {
  auto track = ThreeClips();
  // raw is the media time less the clip's origin, and src is raw held inside the clip's source
  // range. At media 3500 clip 1 has raw 3500 - 4000 = -500, before its first frame, so src becomes
  // 0. Times 50 ms outside the track are pulled to its nearest end, while 150 ms outside fails.
  struct Case {
    double media;
    bool ok;
    int clip;
    double src, raw;
    const char* log;
  } cases[] = {
      {3500, true, 1, 0, -500, ""},  // a boundary belongs to the later clip
      {3000, true, 0, 3000, 3000, ""},
      {13000, true, 2, 3000, 3000, ""},
      {13050, true, 2, 3000, 3000, "round media time: 13050->13000"},
      {13150, false, 0, 0, 0, " too big"},
      {-50, true, 0, 0, 0, "round media time: -50->0"},
      {-150, false, 0, 0, 0, " too small"},
  };
  for (const auto& c : cases) {
    int clip = -1;
    double src = -1, raw = -1;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool ok = track->MapMediaTimeToSrcTime(c.media, &clip, &src, &raw);
    // Both streams are joined so the check does not depend on which one the message goes to. An
    // empty expected text matches any log.
    const std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.ok, ok) << c.media;
    EXPECT_NE(std::string::npos, log.find(c.log)) << c.media << ": " << log;
    if (!c.ok) continue;
    EXPECT_EQ(c.clip, clip) << c.media;
    EXPECT_DOUBLE_EQ(c.src, src) << c.media;
    EXPECT_DOUBLE_EQ(c.raw, raw) << c.media;
  }
  double media = 0;
  // Source 1000 of clip 1 counts from its origin, 4000 + 1000 = 5000, not from its cut at 3500.
  // Index 3 is one past the last clip and must fail.
  ASSERT_TRUE(track->MapSrcTimeToMediaTime(1, 1000, &media));
  EXPECT_DOUBLE_EQ(5000, media);
  EXPECT_FALSE(track->MapSrcTimeToMediaTime(3, 1000, &media));
}

TEST(RenderTrack, LastEndCutsceneIsDropped) {
  testing::internal::CaptureStderr();
  auto track = BuiltVideo({FileConfig(VIDEO, 0, 4000, 4000), FileConfig(VIDEO, 0, 4000, 4000, 500)});
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, log.find("invalid end cutscenes in last clip of track: video")) << log;
  EXPECT_TRUE(track->IsValid());
  // The 500 ms transition has no clip to lead into, so it is zeroed and the track stays valid with
  // its full 4000 + 4000 ms.
  EXPECT_DOUBLE_EQ(0, track->GetClip(1)->endCutscenesDuration);
  EXPECT_DOUBLE_EQ(8000, track->GetDuration());
}

TEST(RenderTrack, AudioClipOnAVideoTrackInvalidatesIt) {
  testing::internal::CaptureStderr();
  auto track = BuiltVideo({FileConfig(VIDEO, 0, 4000, 4000), FileConfig(AUDIO, 0, 4000, 4000)});
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("added AUDIOclip to VIDEO track"));
  // HasBuilt alone does not make a track usable: here the build ran through, yet the track is
  // invalid and refuses to map a time inside its first clip.
  EXPECT_TRUE(track->HasBuilt());
  EXPECT_FALSE(track->IsValid());
  int clip = 0;
  double src = 0, raw = 0;
  EXPECT_FALSE(track->MapMediaTimeToSrcTime(1000, &clip, &src, &raw));
}

// One hint length and loop offset, with the source range and media start expected for each copy of
// the 10000 ms loop.
struct LoopCase {
  double hint, offset;
  std::vector<std::pair<double, double>> sources;  // per copy
  std::vector<double> starts;
};

TEST(RenderTrack, LoopClipFillsTheHintTrack) {
  // The offset shortens the first copy only, and the last is cut at the hint's end. With hint
  // 25000 and offset 2000 the first copy plays 2000-10000 for 8000 ms, the second runs whole from
  // 8000 to 18000, and the third gets the remaining 7000 ms. A hint shorter than the loop gives a
  // single cut copy.
  const LoopCase cases[] = {
      {25000, 0, {{0, 10000}, {0, 10000}, {0, 5000}}, {0, 10000, 20000}},
      {25000, 2000, {{2000, 10000}, {0, 10000}, {0, 7000}}, {0, 8000, 18000}},
      {6000, 0, {{0, 6000}}, {0}},
  };
  for (const auto& c : cases) {
    auto hint = BuiltVideo({FileConfig(VIDEO, 0, c.hint, c.hint)});
    auto music = FileConfig(AUDIO, 0, 10000, 10000);
    music->loop = true;
    music->loopStartOffsetMs = c.offset;
    music->sourceKey = 10000;
    auto track = std::make_shared<RenderTrack>(MakeAudioTrackConfig({music}, 1.0));
    track->BuildTrack(hint);
    ASSERT_TRUE(track->HasBuilt());
    ASSERT_EQ(c.sources.size(), static_cast<size_t>(track->GetClipCount())) << c.hint << " " << c.offset;
    for (size_t i = 0; i < c.sources.size(); ++i) {
      auto clip = std::static_pointer_cast<FileClip>(track->GetClip(static_cast<int>(i)));
      EXPECT_DOUBLE_EQ(c.sources[i].first, clip->config().srcStartTimeMs) << i;
      EXPECT_DOUBLE_EQ(c.sources[i].second, clip->config().srcEndTimeMs) << i;
      EXPECT_DOUBLE_EQ(c.starts[i], clip->mediaStart) << i;
      // The copies are ordinary clips; the loop flag must not survive the expansion.
      EXPECT_FALSE(clip->config().loop);
    }
    EXPECT_DOUBLE_EQ(c.hint, track->GetDuration());
  }
}

TEST(RenderTrack, LoopClipEdgeCases) {
  auto hint = BuiltVideo({FileConfig(VIDEO, 0, 3000, 3000)});
  // Clips before the loop clip already cover the hint: it is dropped.
  auto loop = FileConfig(AUDIO, 0, 10000, 10000);
  loop->loop = true;
  // The first clip lasts 4000 ms against a hint of 3000, which leaves no time for the loop to
  // fill. That is no error, so the track still counts as built.
  auto dropped = std::make_shared<RenderTrack>(MakeAudioTrackConfig({FileConfig(AUDIO, 0, 4000, 4000), loop}, 1));
  dropped->BuildTrack(hint);
  EXPECT_TRUE(dropped->HasBuilt());
  EXPECT_EQ(1, dropped->GetClipCount());

  // A start offset at or past the loop's length cannot make a first copy.
  auto far = FileConfig(AUDIO, 0, 10000, 10000);
  far->loop = true;
  far->loopStartOffsetMs = 10000;
  auto bad = std::make_shared<RenderTrack>(MakeAudioTrackConfig({far}, 1));
  testing::internal::CaptureStderr();
  bad->BuildTrack(hint);
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("bad clip config"));
  EXPECT_FALSE(bad->IsValid());
  // Unlike the audio clip on a video track, a loop that cannot be expanded leaves HasBuilt false
  // as well.
  EXPECT_FALSE(bad->HasBuilt());

  // Not last, or slowed: refused.
  auto notLast = std::make_shared<RenderTrack>(MakeAudioTrackConfig({loop, FileConfig(AUDIO, 0, 1000, 1000)}, 1));
  auto slowedLoop = FileConfig(AUDIO, 0, 10000, 10000, 0, {{1000, 2000, 2.0}});
  slowedLoop->loop = true;
  auto slowed = std::make_shared<RenderTrack>(MakeAudioTrackConfig({slowedLoop}, 1));
  testing::internal::CaptureStderr();
  notLast->BuildTrack(hint);
  slowed->BuildTrack(hint);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(notLast->IsValid());
  EXPECT_FALSE(slowed->IsValid());
  EXPECT_NE(std::string::npos, log.find("the loop clip is not the last one!"));
  EXPECT_NE(std::string::npos, log.find("loop clip has timescales but the factor is not 1.0, value: 2"));
}

// A hint clip that plays source 2000-6000 at scale 0.5, media 2000-4000.
std::shared_ptr<RenderTrack> FastHint(double muteBelowScale) {
  // A scale is media time per source time: 4000 ms of source at 0.5 takes 2000 ms, so the track
  // lasts 2000 + 2000 + 6000 = 10000 ms. The segment mutes music when its scale lies below
  // muteBelowScale, as 0.5 does for 1.0 but not for 0.
  auto video = FileConfig(VIDEO, 0, 12000, 12000, 0, {{2000, 6000, 0.5}});
  video->muteBelowScale = muteBelowScale;
  return BuiltVideo({video});
}

std::shared_ptr<RenderTrack> Music(const std::shared_ptr<RenderTrack>& hint) {
  // The music's own segment lies in the first piece only.
  auto music = FileConfig(AUDIO, 0, 10000, 10000, 0, {{1000, 1500, 1.0}});
  // Fractional fades make rounding visible in the pieces after the cut.
  music->afadeInMs = 300.4;
  music->afadeOutMs = 500.5;
  auto track = std::make_shared<RenderTrack>(MakeBgmTrackConfig({music}, 0.5));
  track->BuildTrack(hint);
  return track;
}

TEST(RenderTrack, MusicIsCutWhereTheHintPlaysFast) {
  auto hint = FastHint(1.0);
  ASSERT_DOUBLE_EQ(10000, hint->GetDuration());
  auto track = Music(hint);
  ASSERT_TRUE(track->HasBuilt());
  ASSERT_EQ(3, track->GetClipCount());
  ASSERT_EQ(1u, track->GetMuteRanges().size());
  EXPECT_EQ(std::make_pair(2000.0, 4000.0), track->GetMuteRanges()[0]);

  auto first = std::static_pointer_cast<FileClip>(track->GetClip(0));
  auto gap = track->GetClip(1);
  auto last = std::static_pointer_cast<FileClip>(track->GetClip(2));
  EXPECT_TRUE(first->IsValid());
  EXPECT_TRUE(last->IsValid());
  EXPECT_DOUBLE_EQ(0, first->config().srcStartTimeMs);
  EXPECT_DOUBLE_EQ(2000, first->config().srcEndTimeMs);
  // The fade-in stays with the first piece, rounded from 300.4 to 300, whose fade-out keeps 500.5.
  // The last piece starts without a fade-in and has its fade-out rounded to 501.
  EXPECT_DOUBLE_EQ(300, first->config().afadeInMs);
  EXPECT_DOUBLE_EQ(500.5, first->config().afadeOutMs);
  EXPECT_EQ(ClipType::EMPTY, gap->GetType());
  EXPECT_DOUBLE_EQ(2000, gap->mediaStart);
  EXPECT_DOUBLE_EQ(2000, gap->originMediaDuration);
  EXPECT_DOUBLE_EQ(4000, last->mediaStart);
  // The music runs on silently under the gap: it resumes at source 4000, not at 2000 where the
  // first piece stopped. Source and media time therefore stay equal, as the lookup at 5000
  // confirms.
  EXPECT_DOUBLE_EQ(4000, last->config().srcStartTimeMs);
  EXPECT_DOUBLE_EQ(10000, last->config().srcEndTimeMs);
  EXPECT_DOUBLE_EQ(0, last->config().afadeInMs);
  EXPECT_DOUBLE_EQ(501, last->config().afadeOutMs);
  EXPECT_TRUE(last->config().timeScales.empty());
  EXPECT_DOUBLE_EQ(10000, track->GetDuration());
  int clip = -1;
  double src = 0, raw = 0;
  ASSERT_TRUE(track->MapMediaTimeToSrcTime(5000, &clip, &src, &raw));
  EXPECT_EQ(2, clip);
  EXPECT_DOUBLE_EQ(5000, src);

  // With a threshold of 0 no scale is low enough, so the music stays in one piece.
  auto untouched = Music(FastHint(0));
  EXPECT_EQ(1, untouched->GetClipCount());
  EXPECT_TRUE(untouched->GetMuteRanges().empty());
}

TEST(RenderTrack, NamesComeFromOneCounter) {
  RenderTrack v(VIDEO, false), a(AUDIO, false), w(VIDEO, false);
  // The number is read from the first name, after the seven characters of "vtrack_", because
  // tracks built by earlier tests may already have advanced the counter. Video and audio tracks
  // share it.
  const int n = std::stoi(v.GetName().substr(7));
  EXPECT_EQ("vtrack_" + std::to_string(n), v.GetName());
  EXPECT_EQ("atrack_" + std::to_string(n + 1), a.GetName());
  EXPECT_EQ("vtrack_" + std::to_string(n + 2), w.GetName());
}

TEST(RenderTrack, AddClipAppendsACopyOfItsConfiguration) {
  RenderTrack track(VIDEO, "video", false);
  auto clip = std::make_shared<FileClip>("a.korv", 0, 2000, 2000, VIDEO, std::vector<TimeScale>{});
  // AddClip returns the index of the new clip. The duration is known after BuildTrack: 2000 + 1000
  // = 3000.
  EXPECT_EQ(0, track.AddClip(clip));
  EXPECT_EQ(1, track.AddClip(std::make_shared<ImageClip>("b.jpg", 1000, 30, 0)));
  track.BuildTrack(nullptr);
  EXPECT_DOUBLE_EQ(3000, track.GetDuration());
  EXPECT_EQ(ClipType::IMAGE, track.GetClip(1)->GetType());
}

// Random tracks of scaled clips with transitions: every media time maps to a
// source time of some clip and back to itself.
TEST(RenderTrack, MediaSourceMediaRoundTrip) {
  // A fixed seed repeats the same tracks on each run, so a reported round can be reproduced.
  std::mt19937 rng(53);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int round = 0; round < 40; ++round) {
    std::vector<std::shared_ptr<ClipConfig>> clips;
    const int clipCount = 1 + static_cast<int>(unit(rng) * 4);
    for (int i = 0; i < clipCount; ++i) {
      const double srcStart = std::floor(unit(rng) * 3000);
      const double srcEnd = srcStart + 2000 + std::floor(unit(rng) * 8000);
      std::vector<TimeScale> scales;
      double p = srcStart;
      // Segments come out ordered and disjoint, since each starts at or after the previous end p.
      // More than 200 ms remain here and a uses up at most a third of them, so even a segment
      // capped at srcEnd is at least 100 ms long.
      while (p < srcEnd - 200 && unit(rng) < 0.7) {
        const double a = p + std::floor(unit(rng) * (srcEnd - p) / 3);
        const double b = std::min(srcEnd, a + 100 + std::floor(unit(rng) * 2000));
        scales.push_back({a, b, 0.25 + unit(rng) * 3.75, unit(rng) < 0.5 ? 30.0 : 0.0});
        p = b;
      }
      // The last clip gets no transition, because the track would drop it.
      const double transition = i + 1 < clipCount && unit(rng) < 0.6 ? 200 + std::floor(unit(rng) * 1200) : 0;
      clips.push_back(FileConfig(VIDEO, srcStart, srcEnd, srcEnd + 5000, transition, scales));
    }
    auto track = BuiltVideo(clips);
    ASSERT_TRUE(track->IsValid()) << round;
    const double duration = track->GetDuration();
    // Both ends are included, so the track's exact duration must map too.
    for (int k = 0; k <= 200; ++k) {
      const double media = duration * k / 200;
      int clip = -1;
      double src = 0, raw = 0, back = -1;
      ASSERT_TRUE(track->MapMediaTimeToSrcTime(media, &clip, &src, &raw)) << round << " " << media;
      // The way back needs raw, not src. Inside a transition src is clamped and loses the
      // position: in the three-clip track, media 3500 gives src 0, which would return 4000, while
      // raw -500 returns 3500.
      ASSERT_TRUE(track->MapSrcTimeToMediaTime(clip, raw, &back));
      EXPECT_NEAR(media, back, 1e-6) << round << " clip " << clip;
    }
  }
}

}  // namespace
}  // namespace kor
