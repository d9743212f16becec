// The file object's decoding: audio ranges against one long decode of the
// same file and against ffmpeg, video frames by their frame code against
// the generator's frame numbers, the lens pair's groups, and the extractor
// and reader edge cases.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <opencv2/core.hpp>

#include "av_toolbox/media_asset.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"
#include "editor2/preview2/clip.h"
#include "editor2/reader/media_asset_reader.h"
#include "editor2/reader/media_asset_reader_frame_output.h"
#include "file_object.h"
#include "footage.h"
#include "frame_extractor.h"
#include "generator/generator.h"
#include "generator/scene.h"
#include "single_frame_reader.h"
#include "kor_test/shell.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

namespace kormedia {
namespace {

namespace fs = std::filesystem;
using kor_test::Shell;

fs::path Dir() {
  static const fs::path dir = kormedia_test::TempFolder("kormedia_decode");
  return dir;
}

// One small camera file per name, made once per test program.
std::string Footage(const std::string& name, bool lens_files = false) {
  korv::GeneratorOptions o = kormedia_test::SmallFile(Dir(), name, 30, 9);
  o.lens_files = lens_files;
  if (lens_files) o.lens_10_frames = 24;
  return kormedia_test::GenerateOnce(o);
}

// The whole audio track decoded in one pass by the toolbox, per channel,
// indexed by the sample position its frames' time stamps give.
std::vector<std::vector<float>> LongDecode(const std::string& path) {
  auto asset = std::make_shared<kor::MediaAsset>(path);
  EXPECT_EQ(nullptr, asset->Load());
  auto track = asset->GetTracks(AVMEDIA_TYPE_AUDIO).at(0);
  auto reader = std::make_shared<kor::MediaAssetReader>(asset);
  auto output = std::make_shared<kor::MediaAssetReaderFrameOutput>(track, kor::OutputSettings());
  reader->AddOutput(output);
  reader->StartReading();
  std::vector<std::vector<float>> out(2);
  for (;;) {
    std::shared_ptr<kor::MediaSample> sample;
    if (output->NextSample(sample) || !sample) break;
    const AVFrame* f = sample->GetFrame().get();
    const int64_t first = av_rescale_q(f->pts, track->GetTimeBase(), AVRational{1, track->GetSampleRate()});
    for (int c = 0; c < 2; ++c) {
      const float* data = reinterpret_cast<const float*>(f->extended_data[c]);
      for (int i = 0; i < f->nb_samples; ++i) {
        if (first + i < 0) continue;
        if (out[c].size() < static_cast<size_t>(first + i + 1)) out[c].resize(first + i + 1, 0.0f);
        out[c][first + i] = data[i];
      }
    }
  }
  return out;
}

TEST(KorMediaDecode, AudioRangesEqualOneLongDecode) {
  const std::string path = Footage("tones.korv");
  auto truth = LongDecode(path);
  // What plays is what the edit list keeps (ffprobe's duration_ts): the
  // decoded samples after it are the encoder's padding, served as silence.
  const int64_t playable = std::atoll(kor_test::Shell("ffprobe -v error -select_streams a:0 -show_entries "
                                                      "stream=duration_ts -of csv=p=0 '" + path + "'").c_str());
  ASSERT_GT(playable, 0);
  ASSERT_LE(playable, static_cast<int64_t>(truth[0].size()));
  for (auto& channel : truth) channel.resize(static_cast<size_t>(playable));
  const int64_t total = static_cast<int64_t>(truth[0].size());
  ASSERT_GT(total, 40000);

  struct Case {
    int64_t start, count;
  };
  // Each case on its own file object decodes forward from the start, the
  // same packets as the long decode: bit-exact. The same requests on one
  // object, in this order, seek back and far ahead; a decoder restarted
  // mid-stream differs from the continuous one at noise level only.
  const Case cases[] = {{0, 1023},    {0, 1024},    {1023, 1024},       {1024, 1500},   {1500, 4800},
                        {4800, 1024}, {0, 1},       {total - 700, 700}, {total - 300, 1000},
                        {total + 50, 256}, {30000, 2000}, {2000, 3000}};
  FileObject shared;
  ASSERT_TRUE(shared.initialize(path));
  for (const auto& c : cases) {
    FileObject fresh;
    ASSERT_TRUE(fresh.initialize(path));
    for (FileObject* file : {&fresh, &shared}) {
      const float tolerance = file == &fresh ? 0.0f : 1e-4f;
      std::vector<float> left(c.count, 9.0f), right(c.count, 9.0f);
      float* channels[2] = {left.data(), right.data()};
      ASSERT_EQ(0, file->extractAudio(c.start, c.count, channels)) << c.start << "+" << c.count;
      for (int64_t i = 0; i < c.count; ++i) {
        const int64_t at = c.start + i;
        const float l = at < total ? truth[0][at] : 0.0f;
        const float r = at < total ? truth[1][at] : 0.0f;
        ASSERT_NEAR(l, left[i], tolerance) << "left, request " << c.start << "+" << c.count << ", sample " << at;
        ASSERT_NEAR(r, right[i], tolerance) << "right, request " << c.start << "+" << c.count << ", sample " << at;
      }
    }
  }
  FileObject file;
  ASSERT_TRUE(file.initialize(path));
  // Requests that tile the track in order join up exactly.
  std::vector<float> tiled;
  for (int64_t start = 0; start < 12000; start += 1500) {
    std::vector<float> left(1500), right(1500);
    float* channels[2] = {left.data(), right.data()};
    ASSERT_EQ(0, file.extractAudio(start, 1500, channels));
    tiled.insert(tiled.end(), left.begin(), left.end());
  }
  EXPECT_TRUE(std::equal(tiled.begin(), tiled.end(), truth[0].begin()));

  float sample = 0;
  float* one[2] = {&sample, &sample};
  EXPECT_EQ(-1, file.extractAudio(-1, 1, one));
  EXPECT_EQ(-1, file.extractAudio(0, -1, one));
  EXPECT_EQ(0, file.extractAudio(0, 0, one));

  // ffmpeg's own decode agrees after one fixed delay.
  const std::string raw = Shell("ffmpeg -v error -i '" + path + "' -map 0:a -f f32le -");
  const float* f32 = reinterpret_cast<const float*>(raw.data());
  const int64_t frames = static_cast<int64_t>(raw.size() / 8);
  int64_t delay = 0;
  double best = 1e9;
  for (int64_t d = -2048; d <= 2048; ++d) {
    double err = 0;
    for (int64_t i = 5000; i < 5200; ++i) err = std::max(err, static_cast<double>(std::fabs(truth[0][i] - f32[2 * (i + d)])));
    if (err < best) best = err, delay = d;
  }
  double worst = 0;
  for (int64_t i = std::max<int64_t>(0, -delay); i < total && i + delay < frames; ++i) {
    worst = std::max(worst, static_cast<double>(std::fabs(truth[0][i] - f32[2 * (i + delay)])));
    worst = std::max(worst, static_cast<double>(std::fabs(truth[1][i] - f32[2 * (i + delay) + 1])));
  }
  EXPECT_LT(worst, 1e-4) << "delay " << delay;
}

// The frame code each decoded group carries, at the first, the rounded and
// the middle millisecond of frame n, forward, backward and across jumps.
TEST(KorMediaDecode, VideoFramesAreTheFramesShownAtTheTime) {
  const std::string path = Footage("frames.korv");
  FileObject file;
  ASSERT_TRUE(file.initialize(path));
  const int cell = korv::FrameCodeCell(160);
  auto code = [&](int64_t ms) {
    auto group = file.extractVideoFrame(ms);
    if (!group || group->GetSamples().size() != 1) return -100;
    const AVFrame* f = group->GetSamples()[0]->GetFrame().get();
    cv::Mat y(f->height, f->width, CV_8UC1, f->data[0], static_cast<size_t>(f->linesize[0]));
    return korv::ReadFrameCode(y.clone(), cell);
  };
  for (int n : {0, 1, 2, 3, 5, 29, 14, 2, 27, 28, 0, 29}) {
    const double start = n * 1000.0 / 30.0;
    for (int64_t ms : {static_cast<int64_t>(std::floor(start)), static_cast<int64_t>(std::llround(start)),
                       static_cast<int64_t>(std::floor(start + 1000.0 / 60.0))}) {
      EXPECT_EQ(n, code(ms)) << "frame " << n << " at " << ms << " ms";
    }
  }
  EXPECT_EQ(3, code(100));  // 100 ms lies in frame 3 ([100, 133.3) ms)
  EXPECT_EQ(2, code(99));
  // Asked again inside its interval: the kept sample itself.
  auto a = file.extractVideoFrame(500);
  auto b = file.extractVideoFrame(520);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->GetSamples()[0], b->GetSamples()[0]);
  EXPECT_EQ(nullptr, file.extractVideoFrame(-1));
  EXPECT_EQ(nullptr, file.extractVideoFrame(1000));  // the clip lasts 1000 ms
  EXPECT_EQ(29, code(999));
  // The same frames as ffmpeg's decode at that time.
  const std::string grey = Shell("ffmpeg -v error -ss 0.5 -i '" + path +
                                 "' -frames:v 1 -f rawvideo -pix_fmt gray - 2>/dev/null");
  ASSERT_EQ(320u * 160u, grey.size());
  cv::Mat reference(160, 320, CV_8UC1, const_cast<char*>(grey.data()));
  EXPECT_EQ(korv::ReadFrameCode(reference, cell), code(500));
}

TEST(KorMediaDecode, LensPairGroupsHoldBothFilesInOrder) {
  const std::string path = Footage("VID_20240101_000000_00_007.korv", true);
  FileObject file;
  ASSERT_TRUE(file.initialize(path));
  ASSERT_TRUE(file.hasPairedFiles());
  const int cell = korv::FrameCodeCell(160);
  for (int n : {0, 7, 3, 23}) {
    auto group = file.extractVideoFrame(static_cast<int64_t>(std::llround(n * 1000.0 / 30.0)));
    ASSERT_TRUE(group);
    const auto samples = group->GetSamples();
    ASSERT_EQ(2u, samples.size());
    for (int i = 0; i < 2; ++i) {
      const AVFrame* f = samples[i]->GetFrame().get();
      EXPECT_EQ(160, f->width);
      EXPECT_EQ(i, samples[i]->GetMeta()->uriIndex);
      EXPECT_EQ(2, samples[i]->GetMeta()->uriCount);
      EXPECT_EQ(0, samples[i]->GetMeta()->clipIndex);
      cv::Mat y(f->height, f->width, CV_8UC1, f->data[0], static_cast<size_t>(f->linesize[0]));
      EXPECT_EQ(n, korv::ReadFrameCode(y.clone(), cell)) << "lens " << i;
    }
  }
  EXPECT_EQ(nullptr, file.extractVideoFrame(800));  // past the shorter file (24 frames)
}

TEST(KorMediaDecode, ExtractorEdgeCases) {
  const std::string path = Footage("edge.korv");
  // A video request to an audio reader, and an audio request to a video one.
  auto audio_clip = std::make_shared<kor::FileClip>(path, 0, 1000, 1000, kor::AUDIO, std::vector<kor::TimeScale>{});
  SingleFrameReader audio(audio_clip, 1, 0);
  ASSERT_TRUE(audio.Prepare({}));
  std::shared_ptr<kor::MediaSample> sample;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, audio.Extract(0, sample));
  float buffer[4];
  float* channels[2] = {buffer, buffer + 2};
  auto video_clip = std::make_shared<kor::FileClip>(path, 0, 1000, 1000, kor::VIDEO, std::vector<kor::TimeScale>{});
  SingleFrameReader video(video_clip, 0, 0);
  ASSERT_TRUE(video.Prepare({}));
  EXPECT_EQ(-1, video.ExtractAudio(0, 2, channels));
  // A track index past the tracks: refused without a line.
  SingleFrameReader second(video_clip, 0, 1);
  EXPECT_FALSE(second.Prepare({}));
  const std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, log.find("Media type is not video"));
  EXPECT_NE(std::string::npos, log.find("Media type is not audio!"));

  // No readers: an empty group and audio 0; audio extractors give no frames.
  auto missing = std::make_shared<kor::FileClip>((Dir() / "none.korv").string(), 0, 1000, 1000, kor::VIDEO,
                                                 std::vector<kor::TimeScale>{});
  FrameExtractor empty(missing, 0, nullptr);
  EXPECT_EQ(0u, empty.readerCount());
  EXPECT_EQ(3u, empty.settings().size());
  auto group = empty.Extract(0);
  ASSERT_TRUE(group);
  EXPECT_TRUE(group->GetSamples().empty());
  EXPECT_EQ(0, empty.ExtractAudio(0, 2, channels));
  FrameExtractor sound(audio_clip, 1, nullptr);
  EXPECT_EQ(nullptr, sound.Extract(0));
  FrameExtractor frames(video_clip, 0, nullptr);
  EXPECT_TRUE(frames.Extract(100));
  frames.Release();
  group = frames.Extract(100);
  ASSERT_TRUE(group);
  EXPECT_TRUE(group->GetSamples().empty());
}

// A lens-10 file shorter than the clip: a time past its end fails the
// pair's group once, with one line; requests inside both files work.
TEST(KorMediaDecode, ShortLensFileFailsOnceThenWorks) {
  korv::GeneratorOptions o;
  o.out = (Dir() / "VID_20240101_000000_00_009.korv").string();
  o.height = 160;
  o.frames = 30;
  o.seed = 4;
  o.lens_files = true;
  o.lens_10_frames = 12;
  korv::GenerateResult result;
  ASSERT_TRUE(korv::Generate(o, &result)) << result.error;
  auto clip = std::make_shared<kor::FileClip>(result.lens_files, 0, 1000, 1000, kor::VIDEO,
                                              std::vector<kor::TimeScale>{});
  FrameExtractor extractor(clip, 0, nullptr);
  ASSERT_EQ(2u, extractor.readerCount());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, extractor.Extract(900));
  const std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (size_t at = log.find("Failed to get sample from FrameExtractor future"); at != std::string::npos;
       at = log.find("Failed to get sample from FrameExtractor future", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(1u, lines) << log;
  auto group = extractor.Extract(0);
  ASSERT_TRUE(group);
  EXPECT_EQ(2u, group->GetSamples().size());
}

}  // namespace
}  // namespace kormedia
