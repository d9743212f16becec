#include "editor2/preview2/previewer_asset_reader.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <sstream>

#include "editor2/preview2/test/media_files.h"

namespace kor {
namespace {

// 2 s of 30 fps H.264 (key frame every 10) and 48 kHz AAC, made by ffmpeg.
class PreviewerAssetReaderTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    path_ = test::TempPath("preview_reader.mp4");
    test::MakeVideoWithAudio(path_);
  }
  static void TearDownTestSuite() { std::remove(path_.c_str()); }

  void SetUp() override {
    asset_ = std::make_shared<MediaAsset>(path_);
    ASSERT_EQ(nullptr, asset_->Load());
    video_ = asset_->GetTracks(AVMEDIA_TYPE_VIDEO).at(0);
    audio_ = asset_->GetTracks(AVMEDIA_TYPE_AUDIO).at(0);
    reader_ = std::make_shared<PreviewerAssetReader>(
        asset_, std::set<int>{video_->GetStreamIndex(), audio_->GetStreamIndex()});
    videoOut_ = std::make_shared<MediaAssetReaderOutput>(video_);
    audioOut_ = std::make_shared<MediaAssetReaderOutput>(audio_);
  }

  static std::vector<std::pair<int64_t, bool>> ProbePackets(int stream) { return test::ProbePackets(path_, stream); }

  // Up to `count` packets of the output; stops at its end.
  static std::vector<int64_t> Pull(MediaAssetReaderOutput& out, int count) {
    std::vector<int64_t> pts;
    for (int i = 0; i < count; ++i) {
      std::shared_ptr<MediaSample> sample;
      auto err = out.NextSample(sample);
      EXPECT_EQ(nullptr, err);
      if (err || !sample) break;
      pts.push_back(sample->GetPacket()->pts);
    }
    return pts;
  }

  static std::vector<int64_t> PtsOf(const std::vector<std::pair<int64_t, bool>>& packets, size_t from = 0) {
    std::vector<int64_t> pts;
    for (size_t i = from; i < packets.size(); ++i) pts.push_back(packets[i].first);
    return pts;
  }

  static std::string path_;
  std::shared_ptr<MediaAsset> asset_;
  std::shared_ptr<MediaAssetTrack> video_, audio_;
  std::shared_ptr<PreviewerAssetReader> reader_;
  std::shared_ptr<MediaAssetReaderOutput> videoOut_, audioOut_;
};

std::string PreviewerAssetReaderTest::path_;

TEST_F(PreviewerAssetReaderTest, EachOutputGetsEveryPacketOfItsTrackOnceInOrder) {
  reader_->AddOutput(videoOut_, {});
  reader_->AddOutput(audioOut_, {});
  std::vector<int64_t> video, audio;
  while (!videoOut_->IsEnd() || !audioOut_->IsEnd()) {
    const auto v = Pull(*videoOut_, 3);
    const auto a = Pull(*audioOut_, 7);
    video.insert(video.end(), v.begin(), v.end());
    audio.insert(audio.end(), a.begin(), a.end());
  }
  const auto probedVideo = ProbePackets(video_->GetStreamIndex());
  ASSERT_EQ(60u, probedVideo.size());
  EXPECT_EQ(PtsOf(probedVideo), video);
  EXPECT_EQ(PtsOf(ProbePackets(audio_->GetStreamIndex())), audio);
}

TEST_F(PreviewerAssetReaderTest, VideoStartsAtAKeyFrameAtOrAfterItsStartPts) {
  const auto packets = ProbePackets(video_->GetStreamIndex());
  ASSERT_TRUE(packets[20].second);
  reader_->AddOutput(videoOut_, {});
  reader_->AddOutput(audioOut_, {});
  reader_->SetTrackStartPts(video_->GetStreamIndex(), packets[15].first);
  ASSERT_EQ(nullptr, reader_->Seek(video_->GetStreamIndex(), 0, AVSEEK_FLAG_BACKWARD));
  testing::internal::CaptureStderr();
  const auto pts = Pull(*videoOut_, 100);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(PtsOf(packets, 20), pts);
  EXPECT_NE(std::string::npos, log.find("video track  expect start from key frame: " +
                                        std::to_string(packets[15].first) +
                                        ", but now start from: " + std::to_string(packets[20].first)))
      << log;
}

TEST_F(PreviewerAssetReaderTest, AWaitingVideoCacheIsTrimmedByWholeGroups) {
  reader_->AddOutput(videoOut_, {});
  reader_->AddOutput(audioOut_, {});
  EXPECT_EQ(31, reader_->CacheCapacity(video_->GetStreamIndex()));
  EXPECT_EQ(200, reader_->CacheCapacity(audio_->GetStreamIndex()));
  testing::internal::CaptureStderr();
  const auto audio = Pull(*audioOut_, 10000);  // all of it, the video waiting
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(PtsOf(ProbePackets(audio_->GetStreamIndex())), audio);
  // 31 packets drop the oldest group of 10: what is left is frames 30..59.
  const auto packets = ProbePackets(video_->GetStreamIndex());
  EXPECT_EQ(PtsOf(packets, 30), Pull(*videoOut_, 100));
  size_t drops = 0;
  for (size_t at = log.find("drop video packets, caching queue full"); at != std::string::npos;
       at = log.find("drop video packets, caching queue full", at + 1)) {
    ++drops;
  }
  EXPECT_EQ(30u, drops);
}

TEST_F(PreviewerAssetReaderTest, ASeekMarksStartedOutputsFirst) {
  reader_->AddOutput(videoOut_, {});
  reader_->AddOutput(audioOut_, {});
  ASSERT_EQ(nullptr, reader_->Seek(video_->GetStreamIndex(), 0, AVSEEK_FLAG_BACKWARD));
  Pull(*videoOut_, 5);
  Pull(*audioOut_, 5);
  const auto packets = ProbePackets(video_->GetStreamIndex());
  ASSERT_EQ(nullptr, reader_->Seek(video_->GetStreamIndex(), packets[25].first, AVSEEK_FLAG_BACKWARD));
  // Each output first hands out what it had queued, then the marker.
  for (auto* out : {videoOut_.get(), audioOut_.get()}) {
    std::shared_ptr<Error> err;
    for (int i = 0; i < 50 && !err; ++i) {
      std::shared_ptr<MediaSample> sample;
      err = out->NextSample(sample);
      ASSERT_TRUE(err || sample);
    }
    EXPECT_EQ(kDiscontinuousPacketError, err);
  }
  // Back to the key frame before the target.
  EXPECT_EQ(packets[20].first, Pull(*videoOut_, 1).at(0));
}

TEST_F(PreviewerAssetReaderTest, RemovingTheLastOutputResets) {
  std::vector<std::shared_ptr<MediaSample>> samples;
  auto err = reader_->AppendOutputSample(video_->GetStreamIndex(), samples);
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("output not add to reader", err->desc);
  EXPECT_STREQ("com.korvani.zir.PreviewerAssetReader", err->domain);

  reader_->AddOutput(videoOut_, {});
  reader_->AddOutput(audioOut_, {});
  ASSERT_EQ(nullptr, reader_->Seek(video_->GetStreamIndex(), 0, AVSEEK_FLAG_BACKWARD));
  Pull(*videoOut_, 40);
  reader_->RemoveOutput(videoOut_);
  reader_->RemoveOutput(audioOut_);
  // Unattached again: a new output is taken and reads from a new seek.
  auto again = std::make_shared<MediaAssetReaderOutput>(video_);
  reader_->AddOutput(again, {});
  ASSERT_EQ(nullptr, reader_->Seek(video_->GetStreamIndex(), 0, AVSEEK_FLAG_BACKWARD));
  const auto pts = Pull(*again, 100);
  EXPECT_EQ(PtsOf(ProbePackets(video_->GetStreamIndex())), pts);
}


// Inside a fast segment marked for it, video jumps to the next key frame
// after each packet (a pts on the segment's start is outside it).
TEST_F(PreviewerAssetReaderTest, MarkedSegmentsJumpToTheNextKeyFrame) {
  const auto packets = ProbePackets(video_->GetStreamIndex());
  for (const bool marked : {true, false}) {
    SetUp();
    TimeScale fast{0, 2000, 1.0, 0, marked};
    reader_->AddOutput(videoOut_, {fast});
    reader_->AddOutput(audioOut_, {});
    std::vector<int64_t> expected;
    for (int i : {0, 1, 10, 20, 30, 40, 50}) expected.push_back(packets[i].first);
    for (int i = 51; i < 60; ++i) expected.push_back(packets[i].first);
    if (!marked) expected = PtsOf(packets);
    EXPECT_EQ(expected, Pull(*videoOut_, 100)) << marked;
  }
}

// Motion JPEG alone in its file: inside a segment the reader skips to the
// frames shown at (at most) 30 per second. The toolbox reads every MJPEG
// stream at 30 fps, so a segment at double speed shows the skip.
TEST(PreviewerAssetReaderMjpeg, SkipsToThirtyShownFramesPerSecond) {
  const std::string path = test::TempPath("preview_mjpeg.avi");
  test::RunCommand("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=64x48:rate=30:duration=2 -c:v mjpeg "
                   "-f avi '" + path + "'");
  std::vector<int64_t> all;
  for (const auto& packet : test::ProbePackets(path, 0)) all.push_back(packet.first);
  ASSERT_EQ(60u, all.size());
  for (const double scale : {0.5, 1.0}) {
    auto asset = std::make_shared<MediaAsset>(path);
    ASSERT_EQ(nullptr, asset->Load());
    auto track = asset->GetTracks(AVMEDIA_TYPE_VIDEO).at(0);
    auto reader = std::make_shared<PreviewerAssetReader>(asset, std::set<int>{track->GetStreamIndex()});
    auto out = std::make_shared<MediaAssetReaderOutput>(track);
    reader->AddOutput(out, {TimeScale{0, 2000, scale}});
    std::vector<int64_t> expected;
    if (scale == 0.5) {
      // Frame 0 sits on the segment's start; then every second frame (two
      // source frames per shown frame) up to the last.
      expected.push_back(all[0]);
      for (int i = 1; i < 60; i += 2) expected.push_back(all[i]);
    } else {
      expected = all;  // one source frame per shown frame: nothing to skip
    }
    std::vector<int64_t> got;
    for (;;) {
      std::shared_ptr<MediaSample> sample;
      ASSERT_EQ(nullptr, out->NextSample(sample));
      if (!sample) break;
      got.push_back(sample->GetPacket()->pts);
    }
    EXPECT_EQ(expected, got) << scale;
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace kor
