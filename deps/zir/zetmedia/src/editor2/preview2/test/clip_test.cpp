/*
 * Checks the time arithmetic of clips: how source time, media time and speed segments map onto
 * each other, and which inputs a clip refuses. Each test constructs a clip, calls Build to place
 * it on a track, and then compares query results with hand-computed milliseconds. Build has to
 * come first, since it sets the placement, fills in the segments and decides validity. A segment's
 * scale multiplies duration, so a scale of 2 plays at half speed. Half of a cutscene's length lies
 * outside the clip's own range, which is why extended times can fall before or after the file.
 */
#include "editor2/preview2/clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kor {
namespace {

// The defaults describe a 10 s video clip that covers its whole file, has no cutscenes and starts
// at media time 0. The clip is returned even when Build rejects the scales, so failure tests can
// inspect it.
std::shared_ptr<FileClip> Built(std::vector<TimeScale> scales, double M = 0, double S = 0, double E = 0,
                                double srcStart = 0, double srcEnd = 10000, double total = 10000,
                                AVType type = VIDEO) {
  auto clip = std::make_shared<FileClip>("f.korv", srcStart, srcEnd, total, type, scales);
  clip->Build("vtrack_0", 2, M, S, E);
  return clip;
}

// The size check must be fatal, because the loop indexes both vectors by the expected size. It
// leaves this helper alone, and the calling test goes on.
void ExpectSegments(const std::vector<TimeScale>& expected, const std::vector<TimeScale>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_DOUBLE_EQ(expected[i].scaleStartTimeMs, actual[i].scaleStartTimeMs) << i;
    EXPECT_DOUBLE_EQ(expected[i].scaleEndTimeMs, actual[i].scaleEndTimeMs) << i;
    EXPECT_DOUBLE_EQ(expected[i].scale, actual[i].scale) << i;
    EXPECT_DOUBLE_EQ(expected[i].repeatFps, actual[i].repeatFps) << i;
  }
}

TEST(FileClip, BuildFillsTheGapsBetweenSegments) {
  auto plain = Built({});
  // With no segments given, Build makes one that spans the range at scale 1 and a repeat rate of
  // 30.
  ExpectSegments({{0, 10000, 1.0, 30}}, plain->GetTimeScales());
  EXPECT_DOUBLE_EQ(10000, plain->originMediaDuration);

  auto slowed = Built({{2000, 4000, 2.0, 0}});
  // The gaps on both sides become segments with a repeat rate of 30, while the given one keeps its
  // 0. The duration is 2000 + 2000 x 2 + 6000 = 12000.
  ExpectSegments({{0, 2000, 1.0, 30}, {2000, 4000, 2.0, 0}, {4000, 10000, 1.0, 30}}, slowed->GetTimeScales());
  EXPECT_DOUBLE_EQ(12000, slowed->originMediaDuration);
  EXPECT_DOUBLE_EQ(12000, slowed->GetPlacementEnd());
}

TEST(FileClip, StartCutsceneExtendsBeforeTheFile) {
  auto clip = Built({{0, 4000, 1.0, 0}}, 0, 1000);
  const auto scales = clip->GetTimeScales();
  // Half of the 1000 ms start cutscene, at scale 1, moves the segment start from 0 to -500. The
  // extended segment now repeats at 30, although 0 was given.
  EXPECT_DOUBLE_EQ(-500, scales[0].scaleStartTimeMs);
  EXPECT_DOUBLE_EQ(30, scales[0].repeatFps);
  // The first value is held inside the file at 0; the second is the raw time and may be negative.
  EXPECT_EQ(std::make_pair(0.0, -500.0), clip->GetSrcExtendStart());
  EXPECT_EQ(std::make_pair(0.0, -500.0), clip->GetSrcReadStart());
  // A slowed last segment extends by half the cutscene in source time / scale.
  auto tail = Built({{8000, 10000, 2.0, 0}}, 0, 0, 1000);
  // 1000 / 2 = 500 ms of media is 500 / 2.0 = 250 ms of source, hence 10250.
  EXPECT_DOUBLE_EQ(10250, tail->GetSrcAllExtendEnd());
  EXPECT_DOUBLE_EQ(30, tail->GetTimeScales().back().repeatFps);
}

TEST(FileClip, InvalidSegmentsFailTheBuild) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::vector<TimeScale>> bad = {
      {{3000, 5000, 1.0}, {4000, 6000, 1.0}},  // overlapping
      {{5000, 6000, 1.0}, {1000, 2000, 1.0}},  // out of order
      {{9000, 11000, 1.0}},                    // past the range
      {{6000, 5000, 1.0}},                     // reversed
      {{1000, 2000, 1.0}, {3000, 4000, 0.0}, {5000, 6000, 1.0}},  // an inner zero scale
      {{3000, 4000, -1.0}},
      {{3000, 4000, nan}},
      {{3000, 4000, inf}},
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    // Build runs inside Built, so capture has to start before it. Capturing per case ties the
    // message to this clip and not to an earlier one.
    testing::internal::CaptureStderr();
    auto clip = Built(bad[i]);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(clip->IsValid()) << i;
    EXPECT_NE(std::string::npos, log.find("time scales invalid")) << i;
    double src = 0, raw = 0, media = 0;
    EXPECT_FALSE(clip->MapMediaTimeToSrcTime(100, &src, &raw)) << i;
    EXPECT_FALSE(clip->MapSrcTimeToMediaTime(100, &media)) << i;
    // A failed build leaves the media start at -1, and both maps refuse to answer.
    EXPECT_DOUBLE_EQ(-1.0, clip->mediaStart) << i;
  }
  // An empty source range builds nothing.
  EXPECT_FALSE(Built({}, 0, 0, 0, 5000, 5000)->IsValid());
}

TEST(FileClip, MediaToSourceOnAScaledClip) {
  // Placed at 1000; segments 0-2000 @1, 2000-4000 @2, 4000-10000 @1.
  auto clip = Built({{2000, 4000, 2.0}}, 1000);
  struct Case {
    // Media 4000 is 3000 into the clip: 2000 covers the first segment, and the other 1000 at scale
    // 2 is 500 of source, giving 2500. Both segment borders are included, and each source time
    // must map back to the same media time.
    double media, src;
  } cases[] = {{1000, 0}, {2500, 1500}, {3000, 2000}, {4000, 2500}, {7000, 4000}, {13000, 10000}};
  for (const auto& c : cases) {
    double src = -1, raw = -1, back = -1;
    ASSERT_TRUE(clip->MapMediaTimeToSrcTime(c.media, &src, &raw)) << c.media;
    EXPECT_DOUBLE_EQ(c.src, src) << c.media;
    ASSERT_TRUE(clip->MapSrcTimeToMediaTime(c.src, &back));
    EXPECT_DOUBLE_EQ(c.media, back);
  }
  // The arguments are a start and a length: source 1000 .. 3000 takes 1000 at scale 1 plus 1000 x
  // 2, which is 3000.
  EXPECT_DOUBLE_EQ(3000, clip->MapSrcDurationToMediaDuration(1000, 2000));
  // A segment includes its start and excludes its end, so 4000 already belongs to the next one at
  // scale 1.
  EXPECT_TRUE(clip->IsInScaledSegment(2000));
  EXPECT_FALSE(clip->IsInScaledSegment(4000));
}

TEST(FileClip, MediaTimesJustOutsideTheClipRound) {
  auto clip = Built({}, 1000);  // media 1000 .. 11000
  struct Case {
    double media;
    bool ok;
    // A time slightly outside snaps to the nearer edge. At the end the tolerance is 100 ms
    // inclusive: 11100 passes and 11100.01 fails.
    double src;
  } cases[] = {{950, true, 0}, {850, false, 0}, {11100, true, 10000}, {11100.01, false, 0}, {11050, true, 10000}};
  for (const auto& c : cases) {
    double src = -1, raw = -1;
    EXPECT_EQ(c.ok, clip->MapMediaTimeToSrcTime(c.media, &src, &raw)) << c.media;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(c.src, src) << c.media;
    }
  }
  double media = 0;
  // The reverse map clamps instead of failing here, even 300 ms before the range and 2000 ms after
  // it.
  ASSERT_TRUE(clip->MapSrcTimeToMediaTime(-300, &media));
  EXPECT_DOUBLE_EQ(1000, media);
  ASSERT_TRUE(clip->MapSrcTimeToMediaTime(12000, &media));
  EXPECT_DOUBLE_EQ(11000, media);
}

TEST(FileClip, SeekOutsideTheClip) {
  // Source 2000 .. 8000 is shown at media 1000 .. 7000, so seeking to 3000 reads from 2000 + 2000
  // = 4000.
  auto clip = Built({}, 1000, 0, 0, 2000, 8000, 10000);
  clip->SeekToMediaTime(3000);
  EXPECT_EQ(std::make_pair(4000.0, 4000.0), clip->GetSrcReadStart());
  clip->SeekToMediaTime(500);  // before: read start emptied
  EXPECT_EQ(std::make_pair(2000.0, 2000.0), clip->GetSrcReadStart());
  clip->SeekToMediaTime(9000);  // after: the end cutscene start (the range end)
  EXPECT_EQ(std::make_pair(8000.0, 8000.0), clip->GetSrcReadStart());
}

TEST(FileClip, RepeatedSamples) {
  auto clip = Built({{0, 5000, 2.0, 30}});
  // Source 500 is media 1000 at scale 2. Copies follow 33.33 ms apart, rounded to whole
  // milliseconds, and stop before the next frame at 1200.
  EXPECT_EQ((std::vector<double>{1033, 1067, 1100, 1133, 1167}),
            clip->GetRepeatedSamplesMediaTime(500, 1000, 10000, 1200));
  // A gap of 60 ms is less than two frame periods (66.67 ms), so no copy is put in it.
  EXPECT_TRUE(clip->GetRepeatedSamplesMediaTime(500, 1000, 10000, 1060).empty());
  // Two frame periods that come out a hair short from frame times.
  EXPECT_EQ((std::vector<double>{1033}), clip->GetRepeatedSamplesMediaTime(500, 1000.0000004, 10000, 1066.6666663));
  EXPECT_TRUE(clip->GetRepeatedSamplesMediaTime(500, 1000, 400, 1200).empty());  // past the limit
  // The segment end (media 10000) bounds them.
  EXPECT_EQ((std::vector<double>{9933, 9967}), clip->GetRepeatedSamplesMediaTime(4950, 9900, 10000, 20000));
  // Segments without a repeat rate give none.
  auto plain = Built({{0, 5000, 2.0, 0}});
  EXPECT_TRUE(plain->GetRepeatedSamplesMediaTime(500, 1000, 10000, 1200).empty());
}

TEST(FileClip, TailRepeats) {
  auto clip = Built({});  // extended end 10000
  EXPECT_EQ((std::vector<double>{9933, 9967}), clip->GetTailRepeatedSamplesMediaTime(9900));
  // Just 20 ms remain, less than one 33.33 ms period.
  EXPECT_TRUE(clip->GetTailRepeatedSamplesMediaTime(9980).empty());
  // An audio clip repeats to its placement end, a video clip to its extended end.
  auto video = Built({}, 0, 0, 400);
  auto audio = Built({}, 0, 0, 400, 0, 10000, 10000, AUDIO);
  // Half of the 400 ms end cutscene gives an extended end of 10200, while placement ends at 10000.
  // The copy that would fall on 10200 is excluded.
  EXPECT_EQ((std::vector<double>{10033, 10067, 10100, 10133, 10167}), video->GetTailRepeatedSamplesMediaTime(10000));
  EXPECT_TRUE(audio->GetTailRepeatedSamplesMediaTime(10000).empty());
}

TEST(FileClip, SkipInterval) {
  auto clip = std::make_shared<FileClip>("f.korv", 0, 10000, 10000, VIDEO, std::vector<TimeScale>{{2000, 4000, 4.0}},
                                         0, 2.0);
  clip->Build("vtrack_0", 0, 0, 0, 0);
  int64_t interval = 0;
  EXPECT_TRUE(clip->GetSampleSkipInterval(1000, 30, &interval));
  // With a minimum of 2.0 at scale 1 the interval is two 30 fps periods, 66.67 ms, cut down to 66
  // and not rounded to 67.
  EXPECT_EQ(66, interval);
  EXPECT_FALSE(clip->GetSampleSkipInterval(3000, 30, &interval));  // slower than the minimum
  // This clip was constructed without a minimum, so nothing is skipped.
  EXPECT_FALSE(Built({})->GetSampleSkipInterval(1000, 30, &interval));
}

TEST(FileClip, DescriptionsAndSplit) {
  auto clip = std::make_shared<FileClip>(std::vector<std::string>{"a.korv", "b.korv"}, 0, 1000, 1000, AUDIO,
                                         std::vector<TimeScale>{});
  clip->Build("vtrack_0", 2, 0, 0, 0);
  EXPECT_EQ("vtrack_0[2][FILE]", clip->GetDescription());
  EXPECT_EQ("a:0", clip->GetStreamSpecifier());
  EXPECT_TRUE(clip->HasMultipleUris());
  const auto parts = clip->SplitByUri();
  ASSERT_EQ(2u, parts.size());
  EXPECT_EQ("a.korv", parts[0]->GetUri());
  EXPECT_EQ("b.korv", parts[1]->GetUri());
  EXPECT_EQ(0, parts[0]->uriIndex);
  EXPECT_EQ(1, parts[1]->uriIndex);
  EXPECT_TRUE(parts[0]->NeedAudio(0));
  EXPECT_FALSE(parts[1]->NeedAudio(1));
  // The parts come back already built: they are valid and placed without a Build call of their
  // own.
  EXPECT_TRUE(parts[1]->IsValid());
  EXPECT_DOUBLE_EQ(1000, parts[1]->GetPlacementEnd());

  auto config = std::make_shared<FileClipConfig>(VIDEO);
  config->name = "intro";
  config->srcEndTimeMs = 1000;
  FileClip named(config);
  named.Build("vtrack_0", 0, 0, 0, 0);
  // A configured name replaces the description made of track, index and kind.
  EXPECT_EQ("intro", named.GetDescription());
}

TEST(EmptyClip, DurationDecidesValidity) {
  // A negative duration is invalid, but zero is allowed and gives a clip that ends where it
  // starts, at 500.
  EmptyClip bad(-1, 0);
  bad.Build("atrack_1", 0, 0, 0, 0);
  EXPECT_FALSE(bad.IsValid());
  EmptyClip zero(0, 0);
  zero.Build("atrack_1", 0, 500, 0, 0);
  EXPECT_TRUE(zero.IsValid());
  EXPECT_DOUBLE_EQ(500, zero.GetPlacementEnd());
  EXPECT_EQ("atrack_1[0][EMPTY]", zero.GetDescription());
}

TEST(ImageClip, Maps) {
  ImageClip clip("still.jpg", 3000, 30, 0);
  clip.Build("vtrack_0", 1, 1000, 400, 600);  // origin 1200 .. 4200, extended end 4500
  struct Case {
    double media;
    bool ok;
    double src, raw;
  } cases[] = {{1000, true, 0, -200},  {950, true, 0, -200},     {850, false, 0, 0},
               {2200, true, 1000, 1000}, {4500, true, 2700, 3300}, {4550, true, 2700, 3300},
               {4650, false, 0, 0}};
  for (const auto& c : cases) {
    double src = -1, raw = -1;
    EXPECT_EQ(c.ok, clip.MapMediaTimeToSrcTime(c.media, &src, &raw)) << c.media;
    if (!c.ok) continue;
    EXPECT_DOUBLE_EQ(c.src, src) << c.media;
    EXPECT_DOUBLE_EQ(c.raw, raw) << c.media;
  }
  double media = 0;
  ASSERT_TRUE(clip.MapSrcTimeToMediaTime(1000, &media));
  EXPECT_DOUBLE_EQ(2200, media);
  // -250 is 50 ms before the raw start of -200 and snaps to it; -350 is 150 ms before and fails,
  // where the file clip above clamped.
  ASSERT_TRUE(clip.MapSrcTimeToMediaTime(-250, &media));
  EXPECT_DOUBLE_EQ(1000, media);
  EXPECT_FALSE(clip.MapSrcTimeToMediaTime(-350, &media));
  EXPECT_EQ(std::make_pair(0.0, -200.0), clip.GetSrcExtendStart());
}

}  // namespace
}  // namespace kor
