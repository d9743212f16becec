/*
 * Checks how RenderTrackConfigBuilder turns a list of clips and options into track configurations,
 * and how the configurations copy. Build yields the video track first, then an audio track unless
 * clip audio is muted, then background music if set and not muted. The builder can be built more
 * than once, and its video clip records are shared with the results, so changes made by one Build
 * are still there in the next.
 */
#include "editor2/preview2/clip_config.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

// Gives null for an image or gap clip, so callers must know that the clip is a file.
std::shared_ptr<FileClipConfig> AsFile(const std::shared_ptr<ClipConfig>& c) {
  return std::dynamic_pointer_cast<FileClipConfig>(c);
}

// A scale multiplies the length of its stretch. In the first case 8000 ms stay as they are and
// 2000 become 4000, giving 12000; in the third, 2000 of 6000 ms shrink to 1000, giving 5000. An
// empty or reversed range has length 0.
TEST(RenderTrackConfigBuilder, MediaLengthOfRange) {
  struct Case {
    double start, end;
    std::vector<TimeScale> scales;
    double length;
  } cases[] = {
      {0, 10000, {{2000, 4000, 2.0}}, 12000},
      {0, 10000, {}, 10000},
      {1000, 7000, {{1000, 3000, 0.5}}, 5000},
      {5000, 5000, {}, 0},
      {6000, 5000, {}, 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(c.length, MediaLengthOfRange(c.start, c.end, c.scales)) << c.start;
}

TEST(RenderTrackConfigBuilder, ClipWithoutAudioGetsAGapOfItsMediaLength) {
  RenderTrackConfigBuilder builder;
  builder.AddFileClip({"a.korv"}, false, 0, 10000, 10000, 0, {{2000, 4000, 2.0}});
  std::vector<std::shared_ptr<RenderTrackConfig>> tracks;
  builder.Build(tracks);
  ASSERT_EQ(2u, tracks.size());
  EXPECT_EQ("video", tracks[0]->name);
  EXPECT_EQ(VIDEO, tracks[0]->type);
  EXPECT_DOUBLE_EQ(0.0, tracks[0]->volume);
  EXPECT_EQ("audio", tracks[1]->name);
  ASSERT_EQ(ClipType::EMPTY, tracks[1]->clips[0]->GetClipType());
  // The gap uses the scaled length, 8000 + 2000 * 2, not the 10000 ms of source, so later audio
  // stays in line with the picture.
  EXPECT_DOUBLE_EQ(12000, std::static_pointer_cast<EmptyClipConfig>(tracks[1]->clips[0])->durationMs);
}

TEST(RenderTrackConfigBuilder, MutedClipAudioLeavesNoAudioTrack) {
  RenderTrackConfigBuilder builder;
  builder.AddFileClip({"a.korv"}, true, 0, 5000, 5000, 0, {}).SetMuteClipAudio(true);
  std::vector<std::shared_ptr<RenderTrackConfig>> tracks;
  builder.Build(tracks);
  ASSERT_EQ(1u, tracks.size());
  EXPECT_EQ(VIDEO, tracks[0]->type);
  EXPECT_FALSE(AsFile(tracks[0]->clips[0])->needAudio);
}

TEST(RenderTrackConfigBuilder, SourceKeysAndMusic) {
  RenderTrackConfigBuilder builder;
  builder.AddFileClip({"a.korv"}, true, 0, 5000, 5000, 500, {})
      .AddImageClip("still.jpg", 3000, 0, 30)
      .AddFileClip({"b.korv"}, true, 0, 5000, 5000, 500, {})
      .AddFileClip({"c.korv"}, false, 0, 5000, 5000, 0, {})
      .SetBgm("music.m4a", 60000, 1500, 0.25, 0.8, 300, 400);
  std::vector<std::shared_ptr<RenderTrackConfig>> tracks;
  builder.Build(tracks);
  ASSERT_EQ(3u, tracks.size());
  // Keys count file clips only. The image at index 1 takes none, so the clip at index 2 has key 1
  // and the one at index 3 has key 2.
  EXPECT_EQ(0, AsFile(tracks[0]->clips[0])->sourceKey);
  EXPECT_EQ(1, AsFile(tracks[0]->clips[2])->sourceKey);
  EXPECT_EQ(2, AsFile(tracks[0]->clips[3])->sourceKey);
  // The audio copy shares the key but is a separate record.
  EXPECT_EQ(1, AsFile(tracks[1]->clips[2])->sourceKey);
  EXPECT_EQ(AUDIO, AsFile(tracks[1]->clips[2])->type);
  EXPECT_NE(tracks[0]->clips[2], tracks[1]->clips[2]);
  EXPECT_EQ(ClipType::EMPTY, tracks[1]->clips[1]->GetClipType());
  // The clips' sound gets what the music's volume of 0.25 leaves of 1.
  EXPECT_DOUBLE_EQ(0.75, tracks[1]->volume);

  const auto& bgm = *tracks[2];
  EXPECT_EQ("bgm", bgm.name);
  EXPECT_TRUE(bgm.isBgm);
  EXPECT_TRUE(bgm.muteByHint);
  EXPECT_DOUBLE_EQ(0.25, bgm.volume);
  auto music = AsFile(bgm.clips.at(0));
  // Differs from the clips' keys 0 to 2. SourceManager does not look music up by this key but by
  // track position and clip index.
  EXPECT_EQ(10000, music->sourceKey);
  EXPECT_TRUE(music->loop);
  EXPECT_FALSE(music->needVideo);
  EXPECT_DOUBLE_EQ(1500, music->loopStartOffsetMs);
  EXPECT_DOUBLE_EQ(60000, music->srcEndTimeMs);
  EXPECT_DOUBLE_EQ(300, music->afadeInMs);
  EXPECT_DOUBLE_EQ(0.8, music->volume);

  // Build replaces the vector's contents: the result is two tracks, not two added to the earlier
  // three.
  builder.SetMuteBgm(true).Build(tracks);
  EXPECT_EQ(2u, tracks.size());
}

TEST(RenderTrackConfigBuilder, BuildZeroesTheLastEndCutsceneInTheSharedRecord) {
  RenderTrackConfigBuilder builder;
  builder.AddFileClip({"a.korv"}, true, 0, 5000, 5000, 800, {});
  std::vector<std::shared_ptr<RenderTrackConfig>> tracks;
  builder.Build(tracks);
  EXPECT_DOUBLE_EQ(0, AsFile(tracks[0]->clips[0])->endCutscenesDurationMs);
  // A clip added after the first Build sits behind the zeroed one.
  builder.AddFileClip({"b.korv"}, true, 0, 5000, 5000, 700, {});
  std::vector<std::shared_ptr<RenderTrackConfig>> again;
  builder.Build(again);
  // Still 0 rather than the 800 it was added with, although this clip is no longer the last.
  EXPECT_DOUBLE_EQ(0, AsFile(again[0]->clips[0])->endCutscenesDurationMs);
  EXPECT_DOUBLE_EQ(0, AsFile(again[0]->clips[1])->endCutscenesDurationMs);
  // The same object, not an equal copy.
  EXPECT_EQ(tracks[0]->clips[0], again[0]->clips[0]);
}

TEST(RenderTrackConfigBuilder, EmptyBuilderBuildsNothing) {
  // Starts with one null entry to show that Build empties the vector even when there are no clips.
  std::vector<std::shared_ptr<RenderTrackConfig>> tracks(1);
  RenderTrackConfigBuilder().Build(tracks);
  EXPECT_TRUE(tracks.empty());
}

TEST(ClipConfigs, CopiesAreDeepExceptTheImageObject) {
  FileClipConfig a(VIDEO);
  a.uris = {"x"};
  a.timeScales = {{0, 1, 2.0}};
  FileClipConfig b(a);
  b.uris[0] = "y";
  b.timeScales[0].scale = 3;
  EXPECT_EQ("x", a.uris[0]);
  EXPECT_DOUBLE_EQ(2.0, a.timeScales[0].scale);

  ImageClipConfig img;
  // Only the pointer's identity matters here, so one byte stands in for a frame and must never be
  // read as one. The deleter casts back to match the array new.
  img.imageObject = std::shared_ptr<AVFrame>(reinterpret_cast<AVFrame*>(new char[1]), [](AVFrame* f) {
    delete[] reinterpret_cast<char*>(f);
  });
  ImageClipConfig copy(img);
  EXPECT_EQ(img.imageObject.get(), copy.imageObject.get());
  // Never set in this test, so 30 is the default frame rate carried over by the copy.
  EXPECT_DOUBLE_EQ(30, copy.fps);
}

}  // namespace
}  // namespace kor
