// The media item on files ffmpeg makes here (lavfi test sources) and on
// generator clips: group-of-pictures lengths as ffprobe counts them, the
// nearest frame for every time of a forward and a backward sweep, ties,
// the drain at the end of the file, and the stream facts.
#include "project/items/media_item.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

#include <opencv2/core.hpp>

#include "av_toolbox/ffmpeg_setup.h"
#include "media_fixtures.h"

namespace atelier {
namespace {

using namespace atelier_test;

std::shared_ptr<MediaItem> Open(const std::string& path, bool audio_off = false) {
  kor::InitFFmpeg();
  auto item = std::make_shared<MediaItem>(path);
  item->SetAudioOff(audio_off);
  EXPECT_EQ(item->OpenDemuxer(), 0) << path;
  EXPECT_EQ(item->OpenDecoder(), 0) << path;
  return item;
}

TEST(MediaItemTest, GroupOfPicturesAndFrameDurationAsFfprobeCounts) {
  struct Case {
    const char* name;
    const char* args;
    int gop;
    int frame_duration;
  } cases[] = {
      {"gop30.mp4", "-r 30000/1001 -g 30 -sc_threshold 0", 30, 33},
      {"intra.mp4", "-r 25 -g 1", 1, 40},
      {"one_key.mp4", "-r 30 -g 1000 -sc_threshold 0", 90, 33},  // every packet
  };
  for (const Case& c : cases) {
    const std::string path = Lavfi(c.name, "testsrc2=size=96x64:rate=30:duration=3", c.args);
    const std::vector<bool> keys = FfprobeKeyFlags(path);
    int counted = 0;
    for (size_t i = 0; i < keys.size() && (i == 0 || !keys[i]); ++i) ++counted;
    ASSERT_EQ(counted, c.gop) << c.name;
    auto item = Open(path);
    EXPECT_EQ(item->GetGopLength(), c.gop) << c.name;
    EXPECT_EQ(item->GetFrameDuration(), c.frame_duration) << c.name;
    // The probe read packets; the demuxer stands at the start again.
    MediaItem::FramePtr frame;
    while (!frame && item->InnerNextFrame(frame, MediaItem::kVideoSide) == AVERROR(EAGAIN)) {}
    ASSERT_TRUE(frame) << c.name;
    EXPECT_EQ(frame->pts, FfprobeFrameTimes(path, "v").front()) << c.name;
  }
}

TEST(MediaItemTest, SweepsGiveTheNearestFrameAndTiesGoEarlier) {
  // B-frames and a 30-frame group: the decoder reorders and holds frames.
  const std::string path = Lavfi("sweep.mp4", "testsrc2=size=96x64:rate=30:duration=3", "-g 30 -sc_threshold 0");
  const std::vector<int64_t> times = FfprobeFrameTimes(path, "v");
  ASSERT_EQ(times.size(), 90u);
  auto item = Open(path);
  std::vector<int64_t> sweep;
  for (int64_t t = 0; t <= 3100; t += 7) sweep.push_back(t);
  const std::vector<int64_t> forward = sweep;
  std::reverse(sweep.begin(), sweep.end());
  for (const std::vector<int64_t>* order : std::initializer_list<const std::vector<int64_t>*>{&forward, &sweep}) {
    for (int64_t t : *order) {
      MediaItem::FramePtr frame;
      ASSERT_EQ(item->GetVideoFrame(t, frame), 0);
      ASSERT_TRUE(frame) << t;
      ASSERT_EQ(frame->pts, NearestTime(times, t)) << "t " << t << (order == &forward ? " forward" : " backward");
      EXPECT_EQ(reinterpret_cast<intptr_t>(frame->opaque), frame->pts);
    }
  }
  // The last frame comes out of the decoder's drain.
  MediaItem::FramePtr last;
  item->GetVideoFrame(times.back(), last);
  EXPECT_EQ(last->pts, times.back());

  // Frames at 983 and 1017 ms: 1000 lies in the middle, the earlier wins.
  const std::string ties = Lavfi("ties.mkv", "testsrc2=size=96x64:rate=30:duration=2",
                                 "-g 1 -vf 'settb=1/1000,setpts=31+34*N' -fps_mode passthrough -enc_time_base 1/1000");
  const std::vector<int64_t> tie_times = FfprobeFrameTimes(ties, "v");
  ASSERT_NE(std::find(tie_times.begin(), tie_times.end(), 983), tie_times.end());
  ASSERT_NE(std::find(tie_times.begin(), tie_times.end(), 1017), tie_times.end());
  auto tied = Open(ties);
  MediaItem::FramePtr frame;
  for (int64_t t : {1000, 1001, 999, 1000}) {
    tied->GetVideoFrame(t, frame);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->pts, t <= 1000 ? 983 : 1017) << t;
  }
}

TEST(MediaItemTest, GeneratorClipFramesByTheirFrameCode) {
  korv::GeneratorOptions o = GeneratorClip("coded.korv", 45);
  o.audio = true;
  const auto made = GenerateClip(o);
  const std::vector<int64_t> times = FfprobeFrameTimes(o.out, "v");
  ASSERT_EQ(times.size(), 45u);
  auto item = Open(o.out);
  const MediaItemInfo& info = item->GetInfo();
  EXPECT_EQ(info.width, 2 * o.height);
  EXPECT_EQ(info.height, o.height);
  EXPECT_DOUBLE_EQ(info.frame_rate, 30.0);
  EXPECT_EQ(info.video_duration, item->GetVideoDurationMs());
  EXPECT_EQ(info.video_duration, FfprobeDurationMs(o.out, "v"));
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.sample_rate, 48000);
  EXPECT_GT(info.bit_rate, 0);
  // The audio demuxer stands at the start too.
  MediaItem::FramePtr first_sound;
  while (!first_sound && item->InnerNextFrame(first_sound, MediaItem::kAudioSide) == AVERROR(EAGAIN)) {}
  ASSERT_TRUE(first_sound);
  EXPECT_EQ(first_sound->pts, FfprobeFrameTimes(o.out, "a").front());

  std::vector<int64_t> sweep;
  for (int64_t t = 0; t <= 1550; t += 11) sweep.push_back(t);
  for (int pass = 0; pass < 2; ++pass) {
    for (int64_t t : sweep) {
      MediaItem::FramePtr frame;
      ASSERT_EQ(item->GetVideoFrame(t, frame), 0);
      ASSERT_TRUE(frame);
      const auto at = std::find(times.begin(), times.end(), NearestTime(times, t));
      EXPECT_EQ(FrameCodeOf(*frame), at - times.begin()) << "t " << t << " pass " << pass;
    }
    std::reverse(sweep.begin(), sweep.end());
  }
}

TEST(MediaItemTest, AudioIsDrainedToItsLastFrame) {
  korv::GeneratorOptions o = GeneratorClip("sound.korv", 30);
  o.audio = true;
  GenerateClip(o);
  // Opus: a decoder that holds samples back until it is drained.
  const std::string opus = Lavfi("tone_opus.mkv", "sine=frequency=440:duration=1", "-c:a libopus");
  for (const std::string& path : {o.out, opus}) {
    const std::vector<int64_t> times = FfprobeFrameTimes(path, "a");
    ASSERT_GT(times.size(), 10u);
    auto item = Open(path);
    for (int64_t t : {int64_t{0}, times[5] + 2, times.back(), times.back() + 500, times[3]}) {
      MediaItem::FramePtr frame;
      ASSERT_EQ(item->GetAudioFrame(t, frame), 0);
      ASSERT_TRUE(frame) << t;
      EXPECT_EQ(frame->pts, NearestTime(times, t)) << path << " t " << t;
    }
    // Step by step to the end: every frame, then the end of the stream.
    item->Seek(times[times.size() - 4], MediaItem::kAudioSide);
    std::vector<int64_t> tail;
    MediaItem::FramePtr frame;
    int rc = 0;
    while ((rc = item->InnerNextFrame(frame, MediaItem::kAudioSide)) != AVERROR_EOF) {
      if (rc == 0) tail.push_back(frame->pts);
      ASSERT_LT(tail.size(), 100u);
    }
    ASSERT_FALSE(tail.empty()) << path;
    EXPECT_EQ(tail.back(), times.back()) << path;
  }
}

TEST(MediaItemTest, MissingStreamsAndSwitches) {
  // No audio stream: opens, 0 channels, no audio frames.
  const std::string silent = Lavfi("silent.mp4", "testsrc2=size=96x64:rate=30:duration=1", "");
  auto item = Open(silent);
  EXPECT_EQ(item->GetInfo().channels, 0);
  EXPECT_EQ(item->GetInfo().sample_rate, 0);
  EXPECT_EQ(item->GetInfo().audio_duration, 0);
  EXPECT_FALSE(item->HasAudioDecoder());
  MediaItem::FramePtr frame;
  EXPECT_EQ(item->GetAudioFrame(0, frame), -1);

  // Audio off: no audio decoder although the file has sound.
  korv::GeneratorOptions o = GeneratorClip("with_sound.korv", 6);
  o.audio = true;
  GenerateClip(o);
  auto off = Open(o.out, true);
  EXPECT_FALSE(off->HasAudioDecoder());
  EXPECT_EQ(off->GetInfo().channels, 2);
  EXPECT_EQ(off->GetAudioFrame(0, frame), -1);
  EXPECT_EQ(off->GetVideoFrame(0, frame), 0);

  // Sound only: no video frames.
  const std::string tone = Lavfi("tone.m4a", "sine=frequency=440:duration=1", "-c:a aac");
  auto sound = Open(tone);
  EXPECT_FALSE(sound->HasVideoDecoder());
  EXPECT_EQ(sound->GetVideoFrame(0, frame), -1);
  EXPECT_EQ(sound->GetInfo().frame_rate, 0.0);
  EXPECT_EQ(sound->GetFrameDuration(), 0);
  EXPECT_EQ(sound->DrainVideo(frame, MediaItem::kVideoSide), AVERROR_EOF);
  EXPECT_EQ(sound->GetAudioFrame(500, frame), 0);
  EXPECT_TRUE(frame);
}

TEST(MediaItemTest, FailuresAreReturned) {
  kor::InitFFmpeg();
  MediaItem missing(FootageDir() + "/missing.mp4");
  EXPECT_LT(missing.OpenDemuxer(), 0);

  // A stream whose codec FFmpeg does not know.
  const std::string path = UnknownCodecAvi();
  MediaItem unknown(path);
  ASSERT_EQ(unknown.OpenDemuxer(), 0);
  EXPECT_EQ(unknown.OpenDecoder(), AVERROR_DECODER_NOT_FOUND);
  MediaItem::FramePtr frame;
  EXPECT_EQ(unknown.GetVideoFrame(0, frame), 0);
  EXPECT_FALSE(frame);

  // A file cut short decodes what it holds and never crashes.
  korv::GeneratorOptions o = GeneratorClip("cut_media.korv", 30);
  o.damage = korv::Damage::kTruncatedMedia;
  GenerateClip(o);
  MediaItem cut(o.out);
  if (cut.OpenDemuxer() == 0 && cut.OpenDecoder() == 0) {
    for (int64_t t : {0, 500, 2000, 100}) cut.GetVideoFrame(t, frame);
  }
}

}  // namespace
}  // namespace atelier
