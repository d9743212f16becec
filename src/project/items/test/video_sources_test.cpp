// Video sources over lavfi files: the timeline of fragments through every
// edit, the totals, the frames by timeline time, and the frame cache.
#include "project/items/video_sources.h"

#include <gtest/gtest.h>

#include <tuple>

extern "C" {
#include <libavutil/frame.h>
}

#include "media_fixtures.h"

namespace atelier {
namespace {

using namespace atelier_test;
using Span = std::tuple<int64_t, int64_t, int64_t, int64_t>;  // start, media start, end, media end

// 10 s at 96 x 64 with sound, 5 s at 64 x 48, 3 s at 48 x 32: told apart by width.
std::string Ten() {
  return Lavfi("ten.mp4", "testsrc2=size=96x64:rate=10:duration=10", "-g 10 -shortest", "sine=duration=10");
}
std::string Five() { return Lavfi("five.mp4", "testsrc2=size=64x48:rate=10:duration=5", "-g 10"); }
std::string Three() { return Lavfi("three.mp4", "testsrc2=size=48x32:rate=10:duration=3", "-g 10"); }

std::vector<Span> SpansOf(const VideoSources& sources) {
  std::vector<Span> out;
  for (const auto& f : sources.GetFragments()) out.emplace_back(f->start, f->media_start, f->end, f->media_end);
  return out;
}

// The frame at timeline time t: its width and file time.
std::pair<int, int64_t> FrameAt(VideoSources& sources, int64_t t) {
  MediaItem::FramePtr frame;
  EXPECT_EQ(sources.GetVideoFrame(t, frame), 0) << t;
  if (!frame) return {0, -1};
  return {frame->width, frame->pts};
}

TEST(VideoSourcesTest, FilesLieEndToEnd) {
  VideoSources sources({Ten(), Five()});
  ASSERT_EQ(sources.Prepare(), 0);
  EXPECT_EQ(SpansOf(sources), (std::vector<Span>{{0, 0, 10000, 10000}, {10000, 0, 15000, 5000}}));
  EXPECT_EQ(sources.GetTotalVideoDuration(), 15000);
  const MediaItemInfo info = sources.GetMediaInfo();
  EXPECT_EQ(info.video_duration, 15000);
  EXPECT_EQ(info.audio_duration, FfprobeDurationMs(Ten(), "a"));
  EXPECT_EQ(info.width, 96);
  EXPECT_EQ(FrameAt(sources, 12000), (std::pair<int, int64_t>{64, 2000}));
  EXPECT_EQ(FrameAt(sources, 4030), (std::pair<int, int64_t>{96, 4000}));
  EXPECT_TRUE(sources.IsCached(Ten(), 4030));
  MediaItem::FramePtr frame;
  EXPECT_EQ(sources.GetVideoFrame(15000, frame), VideoSources::kNoFragment);
  EXPECT_EQ(sources.GetAudioFrame(15000, frame), VideoSources::kNoFragment);
  EXPECT_EQ(sources.GetAudioFrame(5000, frame), 0);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->pts, NearestTime(FfprobeFrameTimes(Ten(), "a"), 5000));
  EXPECT_EQ(sources.GetAudioFrame(11000, frame), -1);  // the second file has no sound

  // A single fragment also answers past its end.
  VideoSources one(Five());
  ASSERT_EQ(one.Prepare(), 0);
  EXPECT_EQ(FrameAt(one, 7000), (std::pair<int, int64_t>{64, 4900}));
  EXPECT_TRUE(one.IsCached(Five(), 7000));

  VideoSources none(std::vector<std::string>{});
  EXPECT_EQ(none.GetMediaInfo().width, 0);
}

TEST(VideoSourcesTest, SplitInsertAndMove) {
  VideoSources sources(Ten());
  ASSERT_EQ(sources.Prepare(), 0);
  sources.SplitFragment(4000);
  EXPECT_EQ(SpansOf(sources), (std::vector<Span>{{0, 0, 4000, 4000}, {4000, 4000, 10000, 10000}}));
  EXPECT_EQ(sources.GetFragments()[0]->item, sources.GetFragments()[1]->item);
  EXPECT_EQ(FrameAt(sources, 5000).second, 5000);
  EXPECT_EQ(sources.GetTotalVideoDuration(), 10000);

  // Past the midpoint of the fragment holding t: after it.
  VideoSources after(Ten());
  ASSERT_EQ(after.Prepare(), 0);
  ASSERT_EQ(after.InsertNewFragment(6000, Three()), 0);
  EXPECT_EQ(SpansOf(after), (std::vector<Span>{{0, 0, 10000, 10000}, {10000, 0, 13000, 3000}}));
  EXPECT_EQ(after.GetTotalVideoDuration(), 13000);
  EXPECT_EQ(FrameAt(after, 11000), (std::pair<int, int64_t>{48, 1000}));
  // Before the midpoint: before it, the rest moving later.
  VideoSources before(Ten());
  ASSERT_EQ(before.Prepare(), 0);
  ASSERT_EQ(before.InsertNewFragment(4000, Three()), 0);
  EXPECT_EQ(SpansOf(before), (std::vector<Span>{{0, 0, 3000, 3000}, {3000, 0, 13000, 10000}}));
  EXPECT_EQ(FrameAt(before, 3500), (std::pair<int, int64_t>{96, 500}));
  EXPECT_EQ(before.InsertNewFragment(0, FootageDir() + "/missing.mp4"), 1);

  // Moving the first of two to the end.
  VideoSources moved({Ten(), Five()});
  ASSERT_EQ(moved.Prepare(), 0);
  moved.MoveFragment(0, 14000);
  EXPECT_EQ(SpansOf(moved), (std::vector<Span>{{0, 0, 5000, 5000}, {5000, 0, 15000, 10000}}));
  moved.MoveFragment(20000, 0);  // nothing there
  EXPECT_EQ(moved.GetFragments().size(), 2u);
}

TEST(VideoSourcesTest, RemoveTakesItsShareAndItsFrames) {
  VideoSources sources({Ten(), Five()});
  ASSERT_EQ(sources.Prepare(), 0);
  const int64_t audio = sources.GetTotalAudioDuration();
  ASSERT_GT(audio, 9000);
  EXPECT_EQ(FrameAt(sources, 2000).first, 96);
  sources.RemoveFragment(2000);
  EXPECT_EQ(SpansOf(sources), (std::vector<Span>{{0, 0, 5000, 5000}}));
  EXPECT_EQ(sources.GetTotalVideoDuration(), 5000);
  EXPECT_EQ(sources.GetTotalAudioDuration(), 0);
  EXPECT_FALSE(sources.IsCached(Ten(), 2000));
  EXPECT_EQ(FrameAt(sources, 2000), (std::pair<int, int64_t>{64, 2000}));

  // One part of a split item: only its own length goes, the sound with the last part.
  VideoSources split(Ten());
  ASSERT_EQ(split.Prepare(), 0);
  split.SplitFragment(4000);
  split.RemoveFragment(1000);
  EXPECT_EQ(SpansOf(split), (std::vector<Span>{{0, 4000, 6000, 10000}}));
  EXPECT_EQ(split.GetTotalVideoDuration(), 6000);
  EXPECT_EQ(split.GetTotalAudioDuration(), audio);
  EXPECT_EQ(FrameAt(split, 1000).second, 5000);
  split.RemoveFragment(0);
  EXPECT_TRUE(split.GetFragments().empty());
  EXPECT_EQ(split.GetTotalVideoDuration(), 0);
  EXPECT_EQ(split.GetTotalAudioDuration(), 0);
  split.RemoveFragment(0);  // nothing left
}

TEST(VideoSourcesTest, CacheKeepsTheHundredMostRecentFrames) {
  VideoSources sources(Ten());
  ASSERT_EQ(sources.Prepare(), 0);
  for (int64_t t = 0; t < VideoSources::kCacheCapacity; ++t) FrameAt(sources, t * 10);
  EXPECT_EQ(sources.GetCachedFrameCount(), 100u);
  EXPECT_EQ(sources.GetRecency().front(), VideoSources::CacheKey(Ten(), 0));
  FrameAt(sources, 0);  // refreshed: now the most recent
  EXPECT_EQ(sources.GetRecency().back(), VideoSources::CacheKey(Ten(), 0));
  FrameAt(sources, 5555);  // the 101st distinct frame
  EXPECT_EQ(sources.GetCachedFrameCount(), 100u);
  EXPECT_TRUE(sources.IsCached(Ten(), 0));
  EXPECT_FALSE(sources.IsCached(Ten(), 10));  // least recently used
  EXPECT_TRUE(sources.IsCached(Ten(), 5555));
}

TEST(VideoSourcesTest, PurgeReadsTheFilePartUpToTheLastUnderscore) {
  // One path is the other's with "_…" after it.
  const std::string dir = FootageDir();
  const std::string plain = dir + "/v_1.mp4";
  const std::string longer = dir + "/v_1.mp4_2.mp4";
  std::filesystem::copy_file(Five(), plain, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(Three(), longer, std::filesystem::copy_options::overwrite_existing);
  VideoSources sources({plain, longer});
  ASSERT_EQ(sources.Prepare(), 0);
  FrameAt(sources, 1000);
  FrameAt(sources, 6000);
  ASSERT_TRUE(sources.IsCached(plain, 1000));
  ASSERT_TRUE(sources.IsCached(longer, 1000));
  sources.RemoveFragment(1000);
  EXPECT_FALSE(sources.IsCached(plain, 1000));
  EXPECT_TRUE(sources.IsCached(longer, 1000));
  EXPECT_EQ(sources.GetCachedFrameCount(), 1u);
}

TEST(VideoSourcesTest, PrepareStopsAtAFileItCannotOpen) {
  VideoSources sources({Ten(), FootageDir() + "/missing.mp4", Five()});
  EXPECT_EQ(sources.Prepare(), 1);
  EXPECT_EQ(SpansOf(sources), (std::vector<Span>{{0, 0, 10000, 10000}}));
  EXPECT_EQ(sources.GetTotalVideoDuration(), 0);
  EXPECT_GT(sources.GetTotalAudioDuration(), 0);
}

}  // namespace
}  // namespace atelier
