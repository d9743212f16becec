// The video texture: the render thread's own loading, uploads on demand
// (also beside a loader thread), the loader thread (feed policies, the
// task being loaded, the 200 ms bound
// on a frame that is never drawn), conversions of frames uploaded there,
// and a threaded run of 300 groups that must each show one index, in order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Media/VideoTexture.h"
#include "Media/test/frame_test_support.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"

namespace zetrender {
namespace {

using test::RenderContext;
using Clock = std::chrono::steady_clock;

std::shared_ptr<kor::VideoSampleGroup> GroupOf(std::shared_ptr<AVFrame> frame, double timeMs = 0) {
  auto sample = test::SampleOf(frame);
  sample->GetMeta()->sampleTimeMs = timeMs;
  return std::make_shared<kor::VideoSampleGroup>(std::vector<std::shared_ptr<kor::MediaSample>>{sample});
}

std::shared_ptr<kor::VideoSampleGroup> Nv12Group(double timeMs) {
  return GroupOf(test::MakeFlatFrame(16, 8, AV_PIX_FMT_NV12, 100), timeMs);
}

double TimeOf(const std::shared_ptr<MediaTextureGroup>& group) { return group->GetSamplePtsByIndex(0); }

TEST(VideoTextureTest, RenderThreadLoadsSkipsFailuresAndStops) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  VideoTexture video(false, 2);
  video.Init(rc.context());
  EXPECT_FALSE(video.PrepareAndCheckUpdate());

  // a sample without a decoded frame fails its group; the next one loads
  auto broken = std::make_shared<kor::VideoSampleGroup>(
      std::vector<std::shared_ptr<kor::MediaSample>>{std::make_shared<kor::MediaSample>(std::shared_ptr<AVFrame>())});
  auto bars = test::MakeBarsFrame(255, 129, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, 5);
  int callbacks = 0;
  video.SetLoadedCallback([&](const std::shared_ptr<MediaTextureGroup>&) { callbacks++; });
  video.FeedSampleGroup(broken);
  video.FeedSampleGroup(GroupOf(bars, 40));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(video.PrepareAndCheckUpdate());
  const std::string info = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_NE(info.find("drop one sample group because loading failed: sample time: -1.000000"), std::string::npos);
  EXPECT_EQ(callbacks, 2);
  auto group = video.Update();
  EXPECT_DOUBLE_EQ(TimeOf(group), 40);
  auto texture = group->GetTextureList().at(0);
  EXPECT_EQ(texture->GetProgramVariant(), "YUV");
  EXPECT_FALSE(texture->NeedsGpuSync());
  const auto gpu = test::ConvertOnGpu(rc, texture->GetTextureFrame());
  EXPECT_LE(test::MaxDiffAwayFromBarEdges(gpu, test::SwsToRgba(bars.get()), 255, 129), 1);
  EXPECT_FALSE(video.PrepareAndCheckUpdate());

  // a group without samples is dropped with its counts
  video.FeedSampleGroup(std::make_shared<kor::VideoSampleGroup>());
  testing::internal::CaptureStdout();
  EXPECT_FALSE(video.PrepareAndCheckUpdate());
  EXPECT_NE(testing::internal::GetCapturedStdout().find("part count: 0, cs part count: 0"), std::string::npos);

  // after a stop nothing is queued
  video.RequestStop();
  video.FeedSampleGroup(Nv12Group(1));
  size_t loaded = 9, loading = 9;
  video.QueueSizes(&loaded, &loading);
  EXPECT_EQ(loaded + loading, 0u);
  video.Deinit();
  video.Deinit();
}

// Uploads on demand: groups become current without their upload (a group
// without decoded frames is still dropped), a frame nobody asks for is
// never uploaded, and the one asked for shows its own picture.
TEST(VideoTextureTest, UploadOnDemandUploadsOnlyTheGroupsAskedFor) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  VideoTexture video(false, 2);
  video.SetUploadOnDemand(true);
  video.Init(rc.context());
  int callbacks = 0;
  video.SetLoadedCallback([&](const std::shared_ptr<MediaTextureGroup>&) { callbacks++; });
  auto broken = std::make_shared<kor::VideoSampleGroup>(
      std::vector<std::shared_ptr<kor::MediaSample>>{std::make_shared<kor::MediaSample>(std::shared_ptr<AVFrame>())});
  video.FeedSampleGroup(broken);
  video.FeedSampleGroup(Nv12Group(20));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(video.PrepareAndCheckUpdate());
  EXPECT_NE(testing::internal::GetCapturedStdout().find("drop one sample group without decoded frames"),
            std::string::npos);
  auto skipped = video.Update();
  EXPECT_DOUBLE_EQ(TimeOf(skipped), 20);
  EXPECT_TRUE(skipped->GetTextureList().empty());

  auto bars = test::MakeBarsFrame(255, 129, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, 5);
  video.FeedSampleGroup(GroupOf(bars, 40));
  ASSERT_TRUE(video.PrepareAndCheckUpdate());
  auto drawn = video.Update();
  EXPECT_DOUBLE_EQ(TimeOf(drawn), 40);
  EXPECT_EQ(video.UploadedGroups(), 0);
  EXPECT_EQ(callbacks, 0);
  ASSERT_TRUE(video.Upload(drawn));
  ASSERT_TRUE(video.Upload(drawn)) << "a group with its textures uploads nothing more";
  EXPECT_EQ(video.UploadedGroups(), 1);
  EXPECT_EQ(callbacks, 1);
  const auto gpu = test::ConvertOnGpu(rc, drawn->GetTextureList().at(0)->GetTextureFrame());
  EXPECT_LE(test::MaxDiffAwayFromBarEdges(gpu, test::SwsToRgba(bars.get()), 255, 129), 1);

  // a frame no loader takes fails its upload, and says so
  video.FeedSampleGroup(GroupOf(kor::NewVideoAVFrame(16, 8, AV_PIX_FMT_GRAY8, 32), 60));
  ASSERT_TRUE(video.PrepareAndCheckUpdate());
  auto gray = video.Update();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(video.Upload(gray));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("upload of a sample group failed"), std::string::npos);
  EXPECT_TRUE(gray->GetTextureList().empty());
  EXPECT_EQ(video.UploadedGroups(), 1);
  video.RequestStop();
  video.Deinit();
}

// With a loader thread, uploads on demand switch at any time: the loader
// makes groups ready unuploaded while they are on, the render thread
// uploads one it asks for (its own picture, through the render context's
// loaders, no GPU sync), and off again the loader uploads ahead.
TEST(VideoTextureTest, LoaderThreadLeavesGroupsToBeUploadedOnDemand) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  VideoTexture video(true, 2);
  video.SetFeedPolicy(1);
  video.Init(rc.context());
  auto next = [&]() -> std::shared_ptr<MediaTextureGroup> {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      if (video.PrepareAndCheckUpdate()) return video.Update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return nullptr;
  };
  video.SetUploadOnDemand(true);
  auto bars = test::MakeBarsFrame(255, 129, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, 5);
  for (double t : {10, 20}) {
    video.FeedSampleGroup(GroupOf(bars, t));
    const auto group = next();
    ASSERT_NE(group, nullptr);
    EXPECT_DOUBLE_EQ(TimeOf(group), t);
    EXPECT_TRUE(group->GetTextureList().empty());
  }
  EXPECT_EQ(video.UploadedGroups(), 0);

  video.FeedSampleGroup(GroupOf(bars, 30));
  const auto drawn = next();
  ASSERT_NE(drawn, nullptr);
  ASSERT_TRUE(video.Upload(drawn));
  EXPECT_EQ(video.UploadedGroups(), 1);
  const auto texture = drawn->GetTextureList().at(0);
  EXPECT_FALSE(texture->NeedsGpuSync()) << "uploaded and drawn on the render thread";
  const auto gpu = test::ConvertOnGpu(rc, texture->GetTextureFrame());
  EXPECT_LE(test::MaxDiffAwayFromBarEdges(gpu, test::SwsToRgba(bars.get()), 255, 129), 1);

  video.SetUploadOnDemand(false);
  video.FeedSampleGroup(GroupOf(bars, 40));
  const auto ahead = next();
  ASSERT_NE(ahead, nullptr);
  ASSERT_EQ(ahead->GetTextureList().size(), 1u);
  EXPECT_TRUE(ahead->GetTextureList()[0]->NeedsGpuSync()) << "the loader thread's";
  EXPECT_EQ(video.UploadedGroups(), 2);
  video.RequestStop();
  video.Deinit();
}

TEST(VideoTextureTest, WaitingFeederResumesAfterUpdateOrStop) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  VideoTexture video(false, 1);
  video.SetFeedPolicy(1);
  video.Init(rc.context());
  video.FeedSampleGroup(Nv12Group(1));
  std::atomic<bool> fed{false};
  std::thread feeder([&] {
    video.FeedSampleGroup(Nv12Group(2));
    fed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fed);
  ASSERT_TRUE(video.PrepareAndCheckUpdate());  // loaded, still one in flight
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(fed);
  EXPECT_DOUBLE_EQ(TimeOf(video.Update()), 1);
  feeder.join();
  EXPECT_TRUE(fed);

  std::atomic<bool> released{false};
  std::thread blocked([&] {
    video.FeedSampleGroup(Nv12Group(3));
    released = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(released);
  video.RequestStop();
  blocked.join();
  size_t loaded = 0, loading = 0;
  video.QueueSizes(&loaded, &loading);
  EXPECT_EQ(loading, 1u);  // group 2 only: group 3 was dropped
  video.Deinit();
}

TEST(VideoTextureTest, NewestGroupReplacesQueuedOnesButNotTheOneLoading) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  VideoTexture video(true, 2);
  std::promise<void> loadingStarted, release;
  std::shared_future<void> go = release.get_future().share();
  std::atomic<int> calls{0};
  video.SetLoadedCallback([&](const std::shared_ptr<MediaTextureGroup>&) {
    if (0 == calls++) {
      loadingStarted.set_value();
      go.wait();
    }
  });
  video.Init(rc.context());
  video.FeedSampleGroup(Nv12Group(1));
  loadingStarted.get_future().wait();  // group 1 is being loaded
  for (double t : {2, 3, 4}) video.FeedSampleGroup(Nv12Group(t));
  size_t loaded = 0, loading = 0;
  video.QueueSizes(&loaded, &loading);
  EXPECT_EQ(loaded, 0u);
  EXPECT_EQ(loading, 2u);  // 1 (loading) and 4
  release.set_value();
  std::vector<double> shown;
  // Generous: a loaded machine with the software renderer can take seconds.
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (shown.size() < 2 && Clock::now() < deadline) {
    if (video.PrepareAndCheckUpdate()) {
      auto group = video.Update();
      group->GetTextureList()[0]->SignalGpuSync();
      shown.push_back(TimeOf(group));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  EXPECT_EQ(shown, (std::vector<double>{1, 4}));
  video.RequestStop();
  video.Deinit();
}

TEST(VideoTextureTest, LoaderThreadUploadsMatchTheReferenceAndUndrawnFramesCostAtMost200Ms) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  VideoTexture video(true, 2);
  video.SetFeedPolicy(1);
  video.Init(rc.context());
  auto next = [&](int timeoutMs) -> std::shared_ptr<MediaTextureGroup> {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
      if (video.PrepareAndCheckUpdate()) return video.Update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return nullptr;
  };
  // odd and padded frames uploaded on the loader thread
  struct Case {
    AVPixelFormat format;
    AVColorRange range;
    int w, h, padding;
  };
  const Case cases[] = {{AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG, 959, 539, 24},
                        {AV_PIX_FMT_YUV420P10LE, AVCOL_RANGE_MPEG, 255, 129, 10},
                        {AV_PIX_FMT_P010LE, AVCOL_RANGE_JPEG, 256, 128, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    auto bars = test::MakeBarsFrame(c.w, c.h, c.format, c.range, c.padding);
    video.FeedSampleGroup(GroupOf(bars));
    auto group = next(5000);
    ASSERT_NE(group, nullptr);
    auto texture = group->GetTextureList()[0];
    EXPECT_TRUE(texture->NeedsGpuSync());
    const auto gpu = test::ConvertOnGpu(rc, texture->GetTextureFrame());  // signals
    EXPECT_LE(test::MaxDiffAwayFromBarEdges(gpu, test::SwsToRgba(bars.get()), c.w, c.h), 1);
  }

  // same format from now on: three slots; the group after three undrawn
  // ones reuses the first one's frame, which nobody signals
  for (int i = 0; i < 3; i++) {
    video.FeedSampleGroup(Nv12Group(10 + i));
    ASSERT_NE(next(5000), nullptr);
  }
  testing::internal::CaptureStderr();
  const auto start = Clock::now();
  video.FeedSampleGroup(Nv12Group(13));
  auto late = next(5000);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_NE(late, nullptr);
  EXPECT_GE(waited, 190);
  EXPECT_LT(waited, 2000);
  EXPECT_NE(log.find("failed wait texture consumer drawing complete, will overwrite new content"), std::string::npos);

  // drawn frames do not wait
  late->GetTextureList()[0]->SignalGpuSync();
  for (int i = 0; i < 3; i++) {
    video.FeedSampleGroup(Nv12Group(20 + i));
    auto group = next(5000);
    ASSERT_NE(group, nullptr);
    test::ConvertOnGpu(rc, group->GetTextureList()[0]->GetTextureFrame());
  }
  testing::internal::CaptureStderr();
  video.FeedSampleGroup(Nv12Group(30));
  ASSERT_NE(next(5000), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("failed wait texture consumer"), std::string::npos);
  video.RequestStop();
  video.Deinit();
}

// Full-range NV12 with neutral chroma converts Y to R unchanged: the left
// half carries k % 256, the right half k / 256.
std::shared_ptr<AVFrame> IndexFrame(int k) {
  auto frame = test::MakeFlatFrame(64, 16, AV_PIX_FMT_NV12, 0);
  frame->color_range = AVCOL_RANGE_JPEG;
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 64; x++) frame->data[0][y * frame->linesize[0] + x] = uint8_t(x < 32 ? k % 256 : k / 256);
  return frame;
}

// Feeds 300 index groups from a decoder thread while the render thread
// takes, converts and checks them: each shows one index, rising; with
// policy 1 every group arrives, with policy 0 the newest always does.
void RunIndexStress(int policy) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  VideoTexture video(true, 2);
  video.SetFeedPolicy(policy);
  video.Init(rc.context());
  const int count = 300;
  std::thread feeder([&] {
    for (int k = 0; k < count; k++) video.FeedSampleGroup(GroupOf(IndexFrame(k), k));
  });
  int last = -1, shown = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (last < count - 1 && Clock::now() < deadline) {
    if (!video.PrepareAndCheckUpdate()) {
      std::this_thread::yield();
      continue;
    }
    auto group = video.Update();
    const auto rgba = test::ConvertOnGpu(rc, group->GetTextureList()[0]->GetTextureFrame());
    const int low = rgba[0], high = rgba[32 * 4];
    bool uniform = true;
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 64; x++) uniform = uniform && rgba[(y * 64 + x) * 4] == (x < 32 ? low : high);
    ASSERT_TRUE(uniform) << "group after " << last << " mixes two uploads";
    const int k = high * 256 + low;
    ASSERT_GT(k, last);
    if (1 == policy) {
      ASSERT_EQ(k, last + 1);
    }
    last = k;
    shown++;
  }
  EXPECT_EQ(last, count - 1);
  if (1 == policy) {
    EXPECT_EQ(shown, count);
  }
  video.RequestStop();
  feeder.join();
  video.Deinit();
}

TEST(VideoTextureTest, ThreadedGroupsEachShowOneIndexInOrder) { RunIndexStress(1); }

TEST(VideoTextureTest, ThreadedGroupsUnderDroppingFeedStillRise) { RunIndexStress(0); }

}  // namespace
}  // namespace zetrender
