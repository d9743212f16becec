#include "exporter/clip_item_info.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using kor::ClipItemInfo;
using kor::ClipWriteTimeChecker;
using kor::ExporterFileClip;
using kor::ExporterImageClip;

std::shared_ptr<ExporterFileClip> FileClip(int64_t start, int64_t end, int64_t transition = 0, int32_t frames = 0) {
  auto clip = std::make_shared<ExporterFileClip>("a.mp4", start, end, std::vector<kor::SpeedSegment>{});
  clip->transitionDuration = transition;
  clip->frameCount = frames;
  return clip;
}

TEST(ClipItemInfo, FirstClipHasNoExtensionsOrRepeats) {
  ClipItemInfo item(nullptr, FileClip(1000, 5000, 1000));
  EXPECT_EQ(1000, item.startTime);
  EXPECT_EQ(5500, item.endTime);  // its own transition still stretches its end
  EXPECT_EQ(0, item.HeadFrameCount(30.0));
  EXPECT_EQ(0, item.RepeatFrameCount(30.0, 4000));
  EXPECT_EQ(0, item.RepeatSpan(30.0, 4000));
}

TEST(ClipItemInfo, TimingAgainstThePreviousClip) {
  // Previous clip: out point 9500 and a 1000 ms transition, so its
  // extended end is 10 000.
  auto previous = FileClip(0, 9500, 1000);
  auto clip = FileClip(0, 4000, 2000);
  ClipItemInfo item(previous, clip);
  EXPECT_EQ(-500, item.startTime);
  EXPECT_EQ(0, item.SourceStart());
  EXPECT_EQ(5000, item.SourceEnd());
  EXPECT_EQ(15, item.HeadFrameCount(30.0));
  // Newest cached unit at 9900: 3.5 frames missing, 3 repeats over 100 ms.
  EXPECT_EQ(3, item.RepeatFrameCount(30.0, 9900));
  EXPECT_EQ(100, item.RepeatSpan(30.0, 9900));
  EXPECT_EQ(0, item.RepeatFrameCount(30.0, 10000));
  // 500 + 4000 - 1000.
  EXPECT_EQ(3500, item.TailTransitionStart());

  const auto segments = item.SpeedSegments();
  ASSERT_EQ(1u, segments.size());
  EXPECT_EQ(0, segments[0].start);
  EXPECT_EQ(ExporterFileClip::kOpenEnd, segments[0].end);
}

TEST(ClipItemInfo, ImageClipSegmentsAndSlowStart) {
  auto previous = FileClip(0, 4000, 600);
  auto image = std::make_shared<ExporterImageClip>("still.jpg", 3000);
  ClipItemInfo item(previous, image);
  EXPECT_EQ(-300, item.startTime);
  EXPECT_EQ(3000, item.endTime);
  EXPECT_EQ(9, item.HeadFrameCount(30.0));
  const auto segments = item.SpeedSegments();
  ASSERT_EQ(1u, segments.size());
  EXPECT_EQ(0, segments[0].start);  // the source start, not the negative extension
  EXPECT_EQ(3000, segments[0].end);

  auto slow = std::make_shared<ExporterFileClip>("a.mp4", 0, 4000, std::vector<kor::SpeedSegment>{{2.0, 0, 4000, 0}});
  ClipItemInfo slowItem(FileClip(0, 4000, 1000), slow);
  EXPECT_EQ(2.0, slowItem.startSpeed);
  EXPECT_EQ(1.0, slowItem.endSpeed);  // no transition of its own
  EXPECT_EQ(-250, slowItem.startTime);
}

TEST(ClipWriteTimeChecker, FrameCountsAcrossClips) {
  ClipWriteTimeChecker checker;
  auto countWritten = [&](int offered) {
    int written = 0;
    for (int i = 0; i < offered; ++i) written += checker.ShouldWrite() ? 1 : 0;
    return written;
  };

  // 10 + 20 without end transitions: at most 30 in total.
  checker.Configure(*FileClip(0, 1000, 0, 10));
  EXPECT_EQ(10, countWritten(12));  // the first clip's excess is dropped
  EXPECT_EQ(0, checker.RemainingFrames());
  checker.Configure(*FileClip(0, 1000, 0, 20));
  EXPECT_EQ(20, countWritten(25));
  EXPECT_FALSE(checker.ShouldWrite());
  EXPECT_EQ(30, checker.writtenFrames);

  // A clip with an end transition counts, but never drops.
  checker.Configure(*FileClip(0, 1000, 500, 5));
  EXPECT_TRUE(checker.limitActive);
  EXPECT_FALSE(checker.enforce);
  EXPECT_EQ(8, countWritten(8));
  EXPECT_EQ(38, checker.writtenFrames);
  EXPECT_EQ(0, checker.RemainingFrames());  // 35 - 38 is below zero

  // A clip without a count resets both.
  checker.Configure(*FileClip(0, 1000));
  EXPECT_FALSE(checker.limitActive);
  EXPECT_EQ(3, countWritten(3));
  EXPECT_EQ(0, checker.writtenFrames);
  EXPECT_EQ(0, checker.frameTarget);
  EXPECT_EQ(0, checker.RemainingFrames());

  checker.Configure(*FileClip(0, 1000, 0, 4));
  EXPECT_EQ(4, checker.RemainingFrames());
  EXPECT_EQ(4, countWritten(9));
}

}  // namespace
