/*
 * Reads real files through the clip frame reader and checks each sample's picture, source time and
 * media time, along with errors and decoder settings. A clip and a source are built first, the
 * reader is connected to them, and NextSample is called until it gives no sample or an error.
 * Video readers can return their decoder to a pool and get it back after a seek, and two readers
 * can share one source. Some tests count log lines to prove how often a file is loaded or a
 * decoder is opened, so they depend on the log wording.
 */
#include "editor2/preview2/file_clip_frame_reader.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>


#include "editor2/preview2/clip.h"
#include "editor2/preview2/decoder_pool.h"
#include "editor2/preview2/file_source.h"
#include "editor2/preview2/test/generator_clips.h"
#include "editor2/preview2/test/media_files.h"

namespace kor {
namespace {

using test::Count;
using test::Fixture;
using test::FrameCode;

// A missing attribute counts as false, so callers need not know whether the reader set it.
bool Flag(const MediaSample& sample, const char* name) {
  const auto& attributes = sample.GetMeta()->attributes;
  const auto it = attributes.find(name);
  return it != attributes.end() && kor::any_cast<bool>(it->second);
}

// One clip of one file, its source and (for video) a decoder pool.
struct Rig {
  // Without a total the file is taken to end at srcEnd. Audio rigs get no decoder pool.
  Rig(const std::string& path, AVType type, double srcStart, double srcEnd, double mediaStart,
      std::vector<TimeScale> scales = {}, double total = 0, bool sourceAudio = true, bool sourceVideo = true) {
    clip = std::make_shared<FileClip>(path, srcStart, srcEnd, total > 0 ? total : srcEnd, type, scales);
    clip->Build(type == VIDEO ? "vtrack_0" : "atrack_0", 0, mediaStart, 0, 0);
    // The source opens at the clip's extended start, which is known once Build has run, so the
    // clip has to come first.
    source = std::make_unique<FileSource>(path, 0, clip->GetSrcExtendStart().first, sourceAudio, sourceVideo,
                                          FileSource::Settings());
    pool = std::make_shared<DecoderPool>();
    reader = std::make_shared<FileClipFrameReader>(clip, source.get(), type == VIDEO ? pool.get() : nullptr,
                                                   FileClipFrameReader::DecoderSettings());
  }
  // The reader holds plain pointers to the source and the pool, so it disconnects while both still
  // exist.
  ~Rig() { reader->Disconnect(); }

  // Every sample up to the end; fails the test on an error.
  std::vector<std::shared_ptr<MediaSample>> ReadAll() {
    std::vector<std::shared_ptr<MediaSample>> samples;
    for (;;) {
      std::shared_ptr<MediaSample> s;
      auto error = reader->NextSample(s);
      EXPECT_EQ(nullptr, error) << error;
      // An error ends the loop as well, because the expectation above does not stop it; samples
      // read so far are still returned.
      if (error || !s) break;
      samples.push_back(s);
    }
    return samples;
  }

  // Disconnect, move the clip and its source to `mediaMs`, connect.
  void SeekAndConnect(double mediaMs) {
    const int type = clip->GetAVType() == VIDEO ? 0 : 1;
    reader->Disconnect();
    source->Reset(type);
    // The clip must move before the source, whose seek time is taken from the clip's new read
    // start. Disconnecting comes before the reset so that the reader is no longer attached while
    // its source changes.
    clip->SeekToMediaTime(mediaMs);
    source->SetSeekTime(clip->GetSrcReadStart().first, type);
    ASSERT_EQ(nullptr, reader->Connect());
  }

  std::shared_ptr<FileClip> clip;
  std::unique_ptr<FileSource> source;
  std::shared_ptr<DecoderPool> pool;
  // Declared last so that it is destroyed first, ahead of the source and pool it points to.
  std::shared_ptr<FileClipFrameReader> reader;
};

double FrameMs(int index, double fps) { return index * 1000.0 / fps; }

struct VideoCase {
  const char* fixture;
  double fps;
};

// GoogleTest finds this by argument lookup and shows the fixture name in failures instead of raw
// bytes.
void PrintTo(const VideoCase& c, std::ostream* out) { *out << c.fixture; }

class VideoReading : public testing::TestWithParam<VideoCase> {};

// Every frame of the range once, in order, its code the frame of its source
// time, placed by the clip's map; the first at the read start.
TEST_P(VideoReading, HandsOutEveryFrameOfTheRangeOnce) {
  const auto param = GetParam();
  const std::string path = Fixture(param.fixture);
  ASSERT_FALSE(path.empty());
  // Source 410..1490 ms shown from media time 1000.
  Rig rig(path, VIDEO, 410, 1490, 1000, {}, 2000, false, true);
  ASSERT_EQ(nullptr, rig.reader->Connect());
  const auto samples = rig.ReadAll();
  ASSERT_FALSE(samples.empty());

  // At 30 fps, 410 ms is frame 12.3, so the first is 13; 1490 ms is frame 44.7, so the last is 44,
  // and 32 samples are expected. The tiny offsets keep a frame that falls exactly on a limit from
  // being lost to rounding.
  const int first = static_cast<int>(std::ceil(410 * param.fps / 1000 - 1e-9));
  const int last = static_cast<int>(std::floor(1490 * param.fps / 1000 + 1e-9));
  ASSERT_EQ(static_cast<size_t>(last - first + 1), samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    const auto& meta = *samples[i]->GetMeta();
    const int frame = first + static_cast<int>(i);
    EXPECT_EQ(frame, FrameCode(*samples[i])) << i;
    EXPECT_NEAR(FrameMs(frame, param.fps), meta.srcTimeMs, 0.01) << i;
    // The first frame is pulled forward to the clip's start so that no gap opens there: frame 13
    // lies at 433.33 ms and would otherwise show at 1023.33. Later frames keep their mapped times.
    const double expected = i == 0 ? 1000 : 1000 + meta.srcTimeMs - 410;
    EXPECT_NEAR(expected, meta.sampleTimeMs, 1e-6) << i;
    // The frame's pts is its media time rounded to whole milliseconds.
    EXPECT_EQ(std::llround(meta.sampleTimeMs), samples[i]->GetFrame()->pts);
    EXPECT_EQ(0, meta.clipIndex);
    EXPECT_EQ("vtrack_0", meta.name);
    EXPECT_DOUBLE_EQ(1080, meta.clipMediaDurationMs);
  }
  // The end is sticky.
  std::shared_ptr<MediaSample> s;
  EXPECT_EQ(nullptr, rig.reader->NextSample(s));
  EXPECT_EQ(nullptr, s);
}

INSTANTIATE_TEST_SUITE_P(Rates, VideoReading,
                         testing::Values(VideoCase{"KOR_PREVIEW_CLIP_30", 30},
                                         VideoCase{"KOR_PREVIEW_CLIP_2997", 30000.0 / 1001}),
                         [](const testing::TestParamInfo<VideoCase>& info) {
                           // Drops the 17 characters of KOR_PREVIEW_CLIP_, leaving 30 and 2997 as
                           // test names.
                           return std::string(info.param.fixture).substr(17);
                         });

TEST(FileClipFrameReader, ASeekReconnectsAtTheReadStartWithThePooledDecoder) {
  Rig rig(Fixture("KOR_PREVIEW_CLIP_30"), VIDEO, 0, 2000, 0, {}, 2000, false, true);
  testing::internal::CaptureStdout();
  ASSERT_EQ(nullptr, rig.reader->Connect());
  EXPECT_EQ(nullptr, rig.reader->Connect());  // inert
  std::shared_ptr<MediaSample> s;
  ASSERT_EQ(nullptr, rig.reader->NextSample(s));
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(0, FrameCode(*s));
  rig.SeekAndConnect(1234.5);
  ASSERT_EQ(nullptr, rig.reader->NextSample(s));
  // Taken before the rig is destroyed, whose own disconnect would otherwise add to the counts.
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_NE(nullptr, s);
  // 1234.5 ms is frame 37.035, so reading resumes at frame 38, and its media time is set to the
  // seek time instead of 1266.67.
  EXPECT_EQ(38, FrameCode(*s));  // the first frame at or after 1234.5 ms
  EXPECT_DOUBLE_EQ(1234.5, s->GetMeta()->sampleTimeMs);
  // The text is also part of the disconnect message, which is why one disconnect adds to this
  // count. The repeated Connect logs nothing.
  EXPECT_EQ(3u, Count(log, "connect video clip: 0"));  // two connects, one disconnect
  EXPECT_EQ(1u, Count(log, "fix output key frame field"));  // one decoder opened
  EXPECT_EQ(1u, Count(log, "disconnect video clip: 0"));
  ASSERT_EQ(nullptr, rig.reader->NextSample(s));
  EXPECT_EQ(39, FrameCode(*s));
}

TEST(FileClipFrameReader, SlowedSegmentsRepeatFramesAndAnEarlyFileEndIsPadded) {
  // Source 0..2500 of a 2000 ms file; 600..900 plays at half speed with
  // repeats at 30 fps.
  Rig rig(Fixture("KOR_PREVIEW_CLIP_30"), VIDEO, 0, 2500, 0, {{600, 900, 2.0, 30, false}}, 2500, false, true);
  ASSERT_EQ(nullptr, rig.reader->Connect());
  const auto samples = rig.ReadAll();
  ASSERT_FALSE(samples.empty());
  int expectedCode = 0;
  int repeats = 0, tail = 0;
  double lastTime = -1;
  for (size_t i = 0; i < samples.size(); ++i) {
    const auto& meta = *samples[i]->GetMeta();
    // Times must rise strictly, copies included, so no copy may land on the next frame.
    EXPECT_GT(meta.sampleTimeMs, lastTime) << i;
    lastTime = meta.sampleTimeMs;
    // A positive offset marks a copy. It shows the frame before expectedCode, which was advanced
    // when that frame arrived.
    if (meta.repeatOffsetMs > 0) {
      EXPECT_EQ(expectedCode - 1, FrameCode(*samples[i])) << i;
      if (meta.srcTimeMs >= 600 && meta.srcTimeMs < 900) ++repeats;
      // Once all 60 frames have been seen, further copies are the padding after the file's end.
      if (expectedCode == 60) ++tail;
      continue;
    }
    EXPECT_EQ(expectedCode, FrameCode(*samples[i])) << i;
    ++expectedCode;
  }
  EXPECT_EQ(60, expectedCode);
  // Frames 18 to 26 start in the segment. At scale 2 they are 66.67 ms apart, which leaves room
  // for one copy 33.33 ms after each.
  EXPECT_EQ(9, repeats);  // one after each of the 9 frames in 600..900
  // Media end 2800; the last frame (1966.7 ms of source) shows at 2266.7,
  // copies follow 1/30 s apart until the end.
  EXPECT_GE(tail, 15);
  // 2800 - 2266.67 is 16 periods. The sixteenth copy would fall on the end itself, so rounding
  // decides whether it counts.
  EXPECT_LE(tail, 16);
  EXPECT_LT(lastTime, 2800);
  // The last copy lies within one 33.33 ms period of the end, so the padding leaves no hole.
  EXPECT_GT(lastTime, 2800 - 34);
}

TEST(FileClipFrameReader, ARateThatOverflows32BitFrameDurationsReadsToTheClipEnd) {
  // 2700000/90089 fps in 1/90000: 90089 x 90000 does not fit in 32 bits.
  const std::string path = test::TempPath("preview_reader_rate.mp4");
  // Without B-frames the packets are stored in display order, so packet i can be compared with
  // sample i directly.
  test::RunCommand("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=64x48:rate=2700000/90089:duration=1 "
                   "-c:v libx264 -bf 0 -video_track_timescale 90000 '" + path + "'");
  const auto packets = test::ProbePackets(path, 0);
  {
    Rig rig(path, VIDEO, 0, 1000, 0, {}, 1000, false, true);
    ASSERT_EQ(nullptr, rig.reader->Connect());
    const auto samples = rig.ReadAll();
    ASSERT_EQ(packets.size(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
      // Packet times are in 1/90000 s, so dividing by 90 gives milliseconds.
      EXPECT_NEAR(packets[i].first / 90.0, samples[i]->GetMeta()->srcTimeMs, 1e-6);
    }
  }
  // The rig lives in the inner block, so it is gone before its file is removed.
  std::remove(path.c_str());
}

// The audio reader's samples tile [read start, placement end) to within one
// sample: the first frame cut at the read start (decoding began earlier, so
// it is not the decoder's cold start), silence in scaled segments, the last
// frame cut at the end.
TEST(FileClipFrameReader, AudioTilesMediaTimeSampleExact) {
  // Source 250.3..1706.6667 (the start of frame 80) from media time 1000;
  // 800..1000 at scale 0.5.
  Rig rig(Fixture("KOR_PREVIEW_CLIP_30"), AUDIO, 250.3, 1706.6667, 1000, {{800, 1000, 0.5, 0, false}}, 2000, true,
          false);
  testing::internal::CaptureStdout();
  ASSERT_EQ(nullptr, rig.reader->Connect());
  const auto samples = rig.ReadAll();
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(samples.empty());
  const double sampleMs = 1000.0 / 48000;
  double end = 1000;
  int64_t total = 0;
  bool sawScaledSilence = false;
  double lastRealEnd = -1;
  for (size_t i = 0; i < samples.size(); ++i) {
    const AVFrame& f = *samples[i]->GetFrame();
    const auto& meta = *samples[i]->GetMeta();
    ASSERT_EQ(48000, f.sample_rate);
    // Each sample must begin where the one before it ended, to within 1/48 ms.
    EXPECT_NEAR(end, meta.sampleTimeMs, sampleMs) << i;
    end = meta.sampleTimeMs + f.nb_samples * sampleMs;
    total += f.nb_samples;
    if (i == 0) {
      EXPECT_FALSE(Flag(*samples[i], "isMuteAudioData"));
      EXPECT_NEAR(250.3, meta.srcTimeMs, sampleMs);
      EXPECT_DOUBLE_EQ(1000, meta.sampleTimeMs);
    }
    // Whole frames inside the segment (the first after its start is cut: the
    // frame before it ran on at full length).
    if (Flag(*samples[i], "isMuteAudioData") && meta.srcTimeMs >= 800 + 21.4 && meta.srcTimeMs + 21.4 <= 1000) {
      sawScaledSilence = true;
      EXPECT_EQ(512, f.nb_samples) << i;  // lround(1024 x 0.5)
    }
    if (i > 0 && !Flag(*samples[i], "isMuteAudioData") && meta.srcTimeMs < 800) {
      // Before the segment, source times must join up too; checking media time alone would miss a
      // lost packet covered by a shifted one.
      EXPECT_NEAR(lastRealEnd, meta.srcTimeMs, 1e-6) << i;  // no packet lost or repeated
    }
    // Silence does not move this mark, which follows decoded audio alone.
    if (!Flag(*samples[i], "isMuteAudioData")) lastRealEnd = meta.srcTimeMs + f.nb_samples * sampleMs;
  }
  EXPECT_TRUE(sawScaledSilence);
  // Placement end: 1000 + (1706.6667 - 250.3) - 100 (the half-speed segment).
  const double placementEnd = rig.clip->GetPlacementEnd();
  EXPECT_NEAR(2356.3667, placementEnd, 1e-6);
  EXPECT_NEAR(placementEnd, end, sampleMs);
  // At 48 samples per ms, 1356.3667 ms is about 65105.6 samples. Allowing one sample over the
  // whole clip shows that per-frame rounding does not add up.
  EXPECT_NEAR((placementEnd - 1000) * 48, static_cast<double>(total), 1.0);
  EXPECT_EQ(1u, Count(log, "guess reached audio clip 0 end end time"));
}

// Video and audio of one source: one load, and each output takes every
// packet of its track once.
TEST(FileClipFrameReader, VideoAndAudioShareOneLoadOfTheFile) {
  const std::string path = Fixture("KOR_PREVIEW_CLIP_30");
  auto video = std::make_shared<FileClip>(path, 0, 2000, 2000, VIDEO, std::vector<TimeScale>{});
  auto audio = std::make_shared<FileClip>(path, 0, 2000, 2000, AUDIO, std::vector<TimeScale>{});
  video->Build("vtrack_0", 0, 0, 0, 0);
  audio->Build("atrack_0", 0, 0, 0, 0);
  // Both tracks are enabled on this one source, and both readers get its address, so it must
  // outlive them.
  FileSource source(path, 0, 0, true, true, {});
  auto pool = std::make_shared<DecoderPool>();
  FileClipFrameReader videoReader(video, &source, pool.get(), {});
  FileClipFrameReader audioReader(audio, &source, nullptr, {});
  testing::internal::CaptureStdout();
  ASSERT_EQ(nullptr, videoReader.Connect());
  ASSERT_EQ(nullptr, audioReader.Connect());
  std::vector<double> videoSrc, audioSrc;
  double videoAt = 0, audioAt = 0;
  bool videoDone = false, audioDone = false;
  // Each reader runs until it reports its own end. Once one is done, the other is read alone.
  while (!videoDone || !audioDone) {
    // The reader that is behind goes first, as the track readers do.
    const bool takeVideo = !videoDone && (audioDone || videoAt <= audioAt);
    std::shared_ptr<MediaSample> s;
    ASSERT_EQ(nullptr, (takeVideo ? videoReader : audioReader).NextSample(s));
    if (!s) {
      (takeVideo ? videoDone : audioDone) = true;
      continue;
    }
    (takeVideo ? videoAt : audioAt) = s->GetMeta()->sampleTimeMs;
    // Silent samples are left out, so the lists hold the times of decoded packets.
    if (!Flag(*s, "isMuteAudioData")) (takeVideo ? videoSrc : audioSrc).push_back(s->GetMeta()->srcTimeMs);
  }
  videoReader.Disconnect();
  audioReader.Disconnect();
  const std::string log = testing::internal::GetCapturedStdout();
  // Connecting the second reader must not load the file again.
  EXPECT_EQ(1u, Count(log, "FileSource prepare: load clip"));
  std::vector<double> expectVideo, expectAudio;
  for (const auto& p : test::ProbePackets(path, 0)) expectVideo.push_back(p.first / 90.0);
  // Packets may be stored in decode order, while frames come out in display order.
  std::sort(expectVideo.begin(), expectVideo.end());
  for (const auto& p : test::ProbePackets(path, 1)) {
    // Audio packet times are in 1/48000 s. Packets that start before 0 or at 2000 ms and later lie
    // outside the clip and are not expected.
    if (p.first >= 0 && p.first / 48.0 < 2000) expectAudio.push_back(p.first / 48.0);
  }
  ASSERT_EQ(expectVideo.size(), videoSrc.size());
  ASSERT_EQ(expectAudio.size(), audioSrc.size());
  for (size_t i = 0; i < videoSrc.size(); ++i) EXPECT_NEAR(expectVideo[i], videoSrc[i], 1e-6) << i;
  for (size_t i = 0; i < audioSrc.size(); ++i) EXPECT_NEAR(expectAudio[i], audioSrc[i], 1e-6) << i;
}

// One way for reading to fail, with the error domain and text it should give. The interrupt flag
// stops the source before the reader connects.
struct FailureCase {
  const char* name;
  std::string path;
  AVType type;
  bool interrupt;
  const char* domain;
  const char* desc;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class ReaderFailure : public testing::TestWithParam<FailureCase> {};

// The first NextSample reports the failure; it sticks and leaves the sample
// alone.
TEST_P(ReaderFailure, IsStickyAndLeavesTheSampleAlone) {
  const auto c = GetParam();
  Rig rig(c.path, c.type, 0, 1000, 0, {}, 1000);
  if (c.interrupt) rig.source->Interrupt();
  // Connect succeeds even for a missing file or an interrupted source; the failure is held back
  // until the first read.
  ASSERT_EQ(nullptr, rig.reader->Connect());
  // A recognisable sample that shows whether a call overwrote the caller's pointer.
  auto marker = MakeFrameSample(nullptr);
  std::shared_ptr<MediaSample> s = marker;
  auto first = rig.reader->NextSample(s);
  ASSERT_NE(nullptr, first);
  EXPECT_STREQ(c.domain, first->domain) << first->desc;
  // The description is compared when the case gives one; otherwise the domain is enough.
  if (c.desc[0]) {
    EXPECT_EQ(c.desc, first->desc);
  }
  EXPECT_EQ(nullptr, s);  // the error element carries no sample
  s = marker;
  auto second = rig.reader->NextSample(s);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(first->desc, second->desc);
  // Unlike the first failing call, which cleared the pointer, a repeated one returns the stored
  // error and does not touch it.
  EXPECT_EQ(marker, s);
  EXPECT_EQ(rig.reader->Connect()->desc, first->desc);  // a second Connect returns it
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderFailure,
    testing::Values(
        FailureCase{"MissingFile", "/nonexistent/clip.mp4", VIDEO, false, "com.korvani.avmedia", ""},
        FailureCase{"NoAudioTrack", Fixture("KOR_PREVIEW_CLIP_NOAUDIO"), AUDIO, false, "com.korvani.zir.preview2",
                    "no audio track in file"},
        FailureCase{"InterruptedBeforePrepare", Fixture("KOR_PREVIEW_CLIP_30"), VIDEO, true,
                    "com.korvani.zir.FileSource", "prepare interrupted"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(FileClipFrameReader, ATruncatedFileEndsAfterItsLastDecodableFrame) {
  // The generator's file with its index moved to the front, cut at 3/5.
  const std::string path = test::TempPath("preview_reader_cut.mp4");
  // MP4 normally keeps its index at the end, where the cut would remove it and make the file
  // unreadable. With the index in front, the file still opens and lists frames whose data is gone.
  test::RunCommand("ffmpeg -v error -nostdin -y -i '" + Fixture("KOR_PREVIEW_CLIP_30") +
                   "' -c copy -movflags +faststart '" + path + "' && truncate -s $(( $(stat -c %s '" + path +
                   "') * 3 / 5 )) '" + path + "'");
  // FFmpeg's own decode sets the expected count: framemd5 prints one line starting with 0, for
  // each video frame it manages to decode.
  const int decodable = std::stoi(
      test::RunCommand("ffmpeg -v quiet -i '" + path + "' -map 0:v -f framemd5 - | grep -c '^0,'"));
  ASSERT_GT(decodable, 10);
  // The full clip has 60 frames, so fewer proves that the cut cost some, and the lower bound makes
  // sure enough are left to test.
  ASSERT_LT(decodable, 60);
  {
    Rig rig(path, VIDEO, 0, 2000, 0, {}, 2000, false, true);
    ASSERT_EQ(nullptr, rig.reader->Connect());
    std::vector<int> codes;
    for (const auto& s : rig.ReadAll()) {
      // The clip still runs to 2000 ms, so copies of the last good frame may pad the rest; they
      // are not decoded frames and are skipped.
      if (s->GetMeta()->repeatOffsetMs <= 0) codes.push_back(FrameCode(*s));
    }
    ASSERT_EQ(static_cast<size_t>(decodable), codes.size());
    // The codes must count up from 0 without a hole, so a matching total cannot hide a skipped or
    // doubled frame.
    for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(static_cast<int>(i), codes[i]);
  }
  std::remove(path.c_str());
}

TEST(FileClipFrameReader, MakeOutputSettingsMovesThePreviewerKeys) {
  auto clip = std::make_shared<FileClip>("a.mp4", 0, 1000, 1000, VIDEO, std::vector<TimeScale>{});
  clip->Build("vtrack_0", 7, 0, 0, 0);
  // Their addresses serve as recognisable opaque pointers that must come through unchanged.
  int egl = 0, hw = 0;
  // The keys are plain numbers here, and each value must hold the type that the matching output
  // setting is read with below.
  FileClipFrameReader::DecoderSettings settings{
      {1, kor::any(false)},       {2, kor::any(true)},  {3, kor::any(6)},
      {7, kor::any(true)},        {8, kor::any(true)},  {20, kor::any(static_cast<void*>(&egl))},
      {21, kor::any(3)},          {22, kor::any(static_cast<void*>(&hw))},
      {23, kor::any(1)},          {24, kor::any(true)}};
  FileSource source("a.mp4", 0, 0, false, true, {});
  // The reader is never connected, so a.mp4 need not exist.
  const auto out = FileClipFrameReader(clip, &source, nullptr, settings).MakeOutputSettings();
  using K = OutputSettingKey;
  // Ten settings go in and ten come out, but not the same ten: 7 and 8 do not appear among the
  // outputs checked here, while the name and the key frame flag are added by the reader.
  EXPECT_EQ(10u, out.size());
  EXPECT_TRUE(kor::any_cast<bool>(out.at(K::kOutputKeyFrameFlagAccordingPacket)));
  // The name joins the track and the clip index given to Build.
  EXPECT_EQ("vtrack_0,clip-7", kor::any_cast<std::string>(out.at(K::kName)));
  EXPECT_FALSE(kor::any_cast<bool>(out.at(K::kEnableVideoHwaccel)));
  EXPECT_TRUE(kor::any_cast<bool>(out.at(K::kCopyVideoHwaccel)));
  EXPECT_EQ(6, kor::any_cast<int>(out.at(K::kDecodeThreads)));
  EXPECT_EQ(&egl, kor::any_cast<void*>(out.at(K::kSharedEglContext)));
  EXPECT_EQ(3, kor::any_cast<int>(out.at(K::kGlVersion)));
  EXPECT_EQ(&hw, kor::any_cast<void*>(out.at(K::kExternalHWAccelContext)));
  EXPECT_EQ(1, kor::any_cast<int>(out.at(K::kOutputColorRange)));
  EXPECT_TRUE(kor::any_cast<bool>(out.at(K::kAndroidPreferSurfaceHwBuffer)));

  const auto plain = FileClipFrameReader(clip, &source, nullptr, {}).MakeOutputSettings();
  EXPECT_EQ(3u, plain.size());
  // The thread count is filled in as 0 when the caller gives none.
  EXPECT_EQ(0, kor::any_cast<int>(plain.at(K::kDecodeThreads)));
}

}  // namespace
}  // namespace kor
