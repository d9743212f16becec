/*
 * Checks how FrameOutputAdapter passes on decoded frames and how SampleCache chooses between weak
 * and strong references. The fixture gives each adapter test its own asset, a reader serving the
 * video stream alone and a frame output added to that reader. An adapter wraps an output and the
 * clip, is started, and is then drained with NextSample until a null sample or an error. The cache
 * test needs no media file, as it builds frames that carry fields but no pixels.
 */
#include "editor2/preview2/frame_output_adapter.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <chrono>
#include <cstdio>
#include <thread>

#include "av_toolbox/frame_utils.h"
#include "editor2/preview2/clip.h"
#include "editor2/preview2/previewer_asset_reader.h"
#include "editor2/preview2/test/media_files.h"
#include "editor2/reader/media_asset_reader_frame_output.h"

namespace kor {
namespace {

using SteadyClock = std::chrono::steady_clock;

class FrameOutputAdapterTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    path_ = test::TempPath("preview_adapter.mp4");
    test::MakeVideoWithAudio(path_);
  }
  static void TearDownTestSuite() { std::remove(path_.c_str()); }

  void SetUp() override {
    asset_ = std::make_shared<MediaAsset>(path_);
    ASSERT_EQ(nullptr, asset_->Load());
    auto track = asset_->GetTracks(AVMEDIA_TYPE_VIDEO).at(0);
    // The set names the video stream alone; ADecodeErrorSticks depends on the audio stream being
    // left out.
    reader_ = std::make_shared<PreviewerAssetReader>(asset_, std::set<int>{track->GetStreamIndex()});
    output_ = std::make_shared<MediaAssetReaderFrameOutput>(track, OutputSettings());
    reader_->AddOutput(output_, {});
    clip_.Build("vtrack_0", 3, 0, 0, 0);
  }

  static std::string path_;
  std::shared_ptr<MediaAsset> asset_;
  std::shared_ptr<PreviewerAssetReader> reader_;
  std::shared_ptr<MediaAssetReaderFrameOutput> output_;
  FileClip clip_{"f.mp4", 0, 2000, 2000, VIDEO, std::vector<TimeScale>{}};
};

std::string FrameOutputAdapterTest::path_;

TEST_F(FrameOutputAdapterTest, DecodesFromTheStartPtsAfterTheDecoderIsReady) {
  const auto packets = test::ProbePackets(path_, 0);
  // Taken before the decoder's 100 ms start, so no first sample can come sooner.
  const auto started = SteadyClock::now();
  auto ready = std::async(std::launch::async, [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
  FrameOutputAdapter adapter(output_, &clip_, false, std::move(ready));
  // Packet 15 can be decoded only from an earlier key frame, so the frames ahead of it are decoded
  // and must be dropped.
  adapter.SetStartPts(packets.at(15).first);  // not a key frame
  adapter.Start();
  // A repeated Start must change nothing; a second decoding run would disturb the pts list
  // compared below.
  adapter.Start();
  EXPECT_TRUE(adapter.IsStarted());
  std::vector<int64_t> pts;
  for (;;) {
    std::shared_ptr<MediaSample> sample;
    ASSERT_EQ(nullptr, adapter.NextSample(sample));
    // Just the first result is timed, because it alone has to wait for the decoder's future.
    if (pts.empty()) {
      EXPECT_GE(SteadyClock::now() - started, std::chrono::milliseconds(100));
    }
    if (!sample) break;
    pts.push_back(sample->GetFrame()->pts);
  }
  std::vector<int64_t> expected;
  for (size_t i = 15; i < packets.size(); ++i) expected.push_back(packets[i].first);
  EXPECT_EQ(expected, pts);
  // TakeOutput gives the output away, so a second call finds nothing left.
  EXPECT_EQ(output_, adapter.TakeOutput());
  EXPECT_EQ(nullptr, adapter.TakeOutput());
}

TEST_F(FrameOutputAdapterTest, ADecodeErrorSticks) {
  // An output of the audio track of a reader that only serves video.
  auto audio = std::make_shared<MediaAssetReaderFrameOutput>(asset_->GetTracks(AVMEDIA_TYPE_AUDIO).at(0),
                                                              OutputSettings());
  // Sets the reader on the output without AddOutput, so the output can ask for samples but the
  // reader does not know it. This provokes the error expected below.
  audio->SetReader(reader_);
  FrameOutputAdapter adapter(audio, &clip_, false, {});
  adapter.Start();
  std::shared_ptr<MediaSample> sample;
  auto first = adapter.NextSample(sample);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ("output not add to reader", first->desc);
  auto second = adapter.NextSample(sample);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(first->desc, second->desc);
  EXPECT_EQ(nullptr, sample);
}

// Allocates no picture buffers, so data[0] stays null; the cache looks at the format and
// attributes, not at pixels.
std::shared_ptr<MediaSample> FrameSample(int format, int64_t pts) {
  auto frame = NewAVFrame();
  frame->format = format;
  frame->width = 64;
  frame->height = 48;
  frame->pts = pts;
  auto sample = MakeFrameSample(frame);
  sample->GetMeta()->srcTimeMs = 1234;
  return sample;
}

TEST(SampleCache, MediaCodecFramesAreHeldWeakly) {
  SampleCache cache;
  {
    auto sample = FrameSample(AV_PIX_FMT_MEDIACODEC, 900);
    cache.Set(sample);
    // While the caller still owns the sample, the weak reference resolves to that same object.
    // Leaving this block releases it.
    EXPECT_EQ(sample, cache.Get());
  }
  testing::internal::CaptureStdout();
  auto info = cache.Get();
  EXPECT_NE(std::string::npos,
            testing::internal::GetCapturedStdout().find("sample has released, info sample will be used instead"));
  // The substitute keeps size, format, pts and metadata for callers that need just these, but it
  // has no picture to draw.
  ASSERT_NE(nullptr, info);
  EXPECT_EQ(64, info->GetFrame()->width);
  EXPECT_EQ(48, info->GetFrame()->height);
  EXPECT_EQ(AV_PIX_FMT_MEDIACODEC, info->GetFrame()->format);
  EXPECT_EQ(900, info->GetFrame()->pts);
  EXPECT_EQ(nullptr, info->GetFrame()->data[0]);
  EXPECT_DOUBLE_EQ(1234, info->GetMeta()->srcTimeMs);

  // The decoder's last frame, other formats, frameless and null samples are
  // held strongly.
  std::weak_ptr<MediaSample> weak;
  {
    auto last = FrameSample(AV_PIX_FMT_MEDIACODEC, 1000);
    // This attribute alone switches a MediaCodec frame to a strong reference.
    last->GetMeta()->attributes["isLastFrameFromDecoder"] = kor::any(true);
    weak = last;
    cache.Set(last);
  }
  EXPECT_FALSE(weak.expired());
  {
    auto plain = FrameSample(AV_PIX_FMT_YUV420P, 1);
    weak = plain;
    cache.Set(plain);
  }
  EXPECT_FALSE(weak.expired());
  // Setting null drops the strong reference to the plain sample, which is why the weak pointer
  // expires.
  cache.Set(nullptr);
  EXPECT_EQ(nullptr, cache.Get());
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace kor
