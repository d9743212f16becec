/*
 * Runs AudioTrackReader over real media files and gaps and checks the mixed sound, its length,
 * mute marks, fades, errors and channel selection. Mix assembles what a reader needs: a video
 * track as layout reference, the audio tracks built against it, a SourceManager and the reader
 * itself. Tests then pull samples with NextSample, mostly through ReadAll, where a null sample
 * without an error means the end. Several tests also capture the log, since the filter description
 * and the end-of-input messages show up only there.
 */
#include "editor2/preview2/audio_track_reader.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "av_toolbox/frame_utils.h"
#include "editor2/preview2/render_track.h"
#include "editor2/preview2/source_manager.h"
#include "editor2/preview2/test/generator_clips.h"
#include "editor2/preview2/test/media_files.h"

namespace kor {
namespace {

using test::Clip30;

// Fades are in milliseconds and volume is the clip's own gain, separate from the track volume
// given to Mix. The total length is fixed at 2000 ms, so the source range should stay within it.
std::shared_ptr<FileClipConfig> AudioFile(const std::string& uri, double srcStart, double srcEnd, double volume = 1,
                                          double fadeIn = 0, double fadeOut = 0) {
  auto c = std::make_shared<FileClipConfig>(AUDIO);
  c->uris = {uri};
  c->srcStartTimeMs = srcStart;
  c->srcEndTimeMs = srcEnd;
  c->totalSrcDurationMs = 2000;
  c->volume = volume;
  c->afadeInMs = fadeIn;
  c->afadeOutMs = fadeOut;
  return c;
}

std::shared_ptr<EmptyClipConfig> Gap(double ms) {
  auto c = std::make_shared<EmptyClipConfig>();
  c->durationMs = ms;
  return c;
}

// Audio tracks (volume per track), their sources and the reader.
struct Mix {
  // `volumes` needs at least one entry per track, as it is indexed alongside `clips`. The clips of
  // each inner vector play one after another on the same track.
  Mix(std::vector<std::vector<std::shared_ptr<ClipConfig>>> clips, std::vector<double> volumes,
      FileClipFrameReader::DecoderSettings settings = {}) {
    // Audio tracks are laid out against a video track (2 s).
    auto picture = std::make_shared<FileClipConfig>(VIDEO);
    picture->uris = {Clip30()};
    picture->srcEndTimeMs = 2000;
    picture->totalSrcDurationMs = 2000;
    video = std::make_shared<RenderTrack>(MakeVideoTrackConfig({picture}));
    // The video track must be built first, because each audio track below is laid out against it.
    video->BuildTrack(nullptr);
    for (size_t i = 0; i < clips.size(); ++i) {
      auto config = MakeAudioTrackConfig(clips[i], volumes[i]);
      config->name = "audio_" + std::to_string(i);  // sources are looked up by track name
      auto track = std::make_shared<RenderTrack>(config);
      track->BuildTrack(video);
      tracks.push_back(track);
    }
    sources = std::make_unique<SourceManager>(tracks, FileSource::Settings(), nullptr);
    reader = std::make_unique<AudioTrackReader>(sources.get(), tracks, settings);
  }

  // Every mixed sample to the end.
  std::vector<std::shared_ptr<MixedAudioSample>> ReadAll() {
    std::vector<std::shared_ptr<MixedAudioSample>> out;
    for (;;) {
      std::shared_ptr<MixedAudioSample> s;
      auto error = reader->NextSample(s);
      EXPECT_EQ(nullptr, error) << error;
      // An error ends the loop too: the failure is already recorded, and reading on might never
      // reach a null sample.
      if (error || !s) break;
      out.push_back(s);
    }
    return out;
  }

  std::shared_ptr<RenderTrack> video;
  std::vector<std::shared_ptr<RenderTrack>> tracks;
  // Declared before the reader, which holds a plain pointer to it: members are destroyed in
  // reverse order, so the reader goes first.
  std::unique_ptr<SourceManager> sources;
  std::unique_ptr<AudioTrackReader> reader;
};

// Joins the samples into one run of left and right values. Packed S16 keeps both channels in
// data[0], hence two values per frame of audio.
std::vector<int16_t> Interleaved(const std::vector<std::shared_ptr<MixedAudioSample>>& samples) {
  std::vector<int16_t> pcm;
  for (const auto& s : samples) {
    const AVFrame& f = *s->sample->GetFrame();
    EXPECT_EQ(AV_SAMPLE_FMT_S16, f.format);
    EXPECT_EQ(2, f.ch_layout.nb_channels);
    const auto* p = reinterpret_cast<const int16_t*>(f.data[0]);
    pcm.insert(pcm.end(), p, p + 2 * f.nb_samples);
  }
  return pcm;
}

// A missing attribute counts as not muted.
bool Muted(const MixedAudioSample& s) {
  const auto& a = s.sample->GetMeta()->attributes;
  const auto it = a.find("isMuteAudioData");
  return it != a.end() && kor::any_cast<bool>(it->second);
}

// Two tracks with volumes and fades mixed as FFmpeg mixes them (volume,
// afade, then amix with the track volumes as weights): to within one step
// of 16 bits outside the fades. Inside them the gain follows the frames'
// millisecond time stamps, so it may differ by a fraction of a millisecond
// of the ramp.
TEST(AudioTrackReader, MixesLikeAnFFmpegGraph) {
  const std::string path = Clip30();
  // Track 1 starts on an audio frame (24 x 1024 samples = 512 ms).
  Mix mix({{AudioFile(path, 0, 1000, 0.8, 200, 300)}, {AudioFile(path, 512, 1512, 0.5)}}, {1.0, 0.6});
  // The reader logs its filter description while it sets up the mix, so capturing has to start
  // before the first read.
  testing::internal::CaptureStdout();
  const auto pcm = Interleaved(mix.ReadAll());
  const std::string log = testing::internal::GetCapturedStdout();
  const size_t at = log.find("filter desc: [in0]");
  ASSERT_NE(std::string::npos, at);
  const std::string line = log.substr(at, log.find('\n', at) - at);
  // The amix part of the reader's own description, up to the end of the line, goes into the ffmpeg
  // command below. Both mixes then share weights and options, and a difference must come from the
  // trimming, volumes, fades or conversion. The command relies on this text ending in the [out]
  // label.
  const std::string amix = line.substr(line.find("amix"));

  const std::string raw = test::TempPath("preview_mix.s16");
  // asetpts restarts each trimmed input at zero, so fade times count from the clip's start: the
  // 300 ms fade-out of a 1000 ms clip begins at 0.7 s.
  test::RunCommand("ffmpeg -v error -nostdin -y -i '" + path + "' -filter_complex \"" +
                   "[0:a]atrim=start=0:end=1,asetpts=PTS-STARTPTS,volume=0.8,"
                   "afade=t=in:st=0:d=0.2,afade=t=out:st=0.7:d=0.3[a0];"
                   "[0:a]atrim=start=0.512:end=1.512,asetpts=PTS-STARTPTS,volume=0.5[a1];[a0][a1]" + amix +
                   ";[out]aformat=sample_fmts=s16:channel_layouts=stereo[o]\" -map '[o]' -f s16le '" + raw + "'");
  std::ifstream in(raw, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<int16_t> want(bytes.size() / 2);
  std::memcpy(want.data(), bytes.data(), want.size() * 2);
  std::remove(raw.c_str());
  // One second of stereo is 96000 values; the tolerance is two audio frames of two values each.
  EXPECT_NEAR(48000 * 2, static_cast<double>(pcm.size()), 2 * 2);  // 1000 ms
  // Fatal on a mismatch, because the loop below indexes both vectors with the same counter.
  ASSERT_EQ(want.size(), pcm.size());
  int worst = 0, worstInFades = 0;
  for (size_t i = 0; i < pcm.size(); ++i) {
    // Integer division turns a value index into a frame index, the same for left and right: values
    // 19200 and 19201 are both frame 9600, at 200 ms.
    const double ms = (i / 2) / 48.0;
    const int d = std::abs(pcm[i] - want[i]);
    // The fades cover 0 to 200 ms and 700 to 1000 ms; one more millisecond on the inner side of
    // each absorbs the rounded time stamps.
    if (ms < 201 || ms >= 699) {
      worstInFades = std::max(worstInFades, d);
    } else {
      worst = std::max(worst, d);
    }
  }
  EXPECT_LE(worst, 1);
  EXPECT_LE(worstInFades, 64);
}

// Tracks of 1000 and 400 ms give a mix of 400 ms, or 19200 audio frames. The longer input must
// still reach its end of file, and a further read after the end must again give a null sample
// without an error.
TEST(AudioTrackReader, AShortTrackEndsTheMixAndTheRestIsReadOut) {
  const std::string path = Clip30();
  Mix mix({{AudioFile(path, 0, 1000)}, {AudioFile(path, 0, 400)}}, {1.0, 1.0});
  testing::internal::CaptureStdout();
  const auto samples = mix.ReadAll();
  const std::string log = testing::internal::GetCapturedStdout();
  int64_t total = 0;
  for (const auto& s : samples) total += s->sample->GetFrame()->nb_samples;
  EXPECT_NEAR(400 * 48, static_cast<double>(total), 2);
  EXPECT_EQ(1u, test::Count(log, "send eof: 1"));
  EXPECT_NE(std::string::npos, log.find("send eof: 0"));  // the longer track was read to its end
  std::shared_ptr<MixedAudioSample> s;
  EXPECT_EQ(nullptr, mix.reader->NextSample(s));
  EXPECT_EQ(nullptr, s);
}

// A seek into a gap: silence from the target, marked mute while every
// track is silent, then the clip's sound.
TEST(AudioTrackReader, AGapIsMuteSilenceFromTheSeekTarget) {
  // The track lasts 300 + 500 = 800 ms, so 700 ms remain after the seek to 100.
  Mix mix({{Gap(300), AudioFile(Clip30(), 0, 500)}}, {1.0});
  mix.reader->Seek(100);
  const auto samples = mix.ReadAll();
  ASSERT_FALSE(samples.empty());
  EXPECT_NEAR(100, samples.front()->sample->GetMeta()->sampleTimeMs, 1);
  int64_t total = 0;
  for (const auto& s : samples) {
    const double t = s->sample->GetMeta()->sampleTimeMs;
    const int n = s->sample->GetFrame()->nb_samples;
    // Only samples wholly inside the gap must be mute and only those starting at or after 300 ms
    // must not be; one that straddles the border is left unchecked. The small margin absorbs
    // floating-point error in the end time.
    if (t + n / 48.0 <= 300 + 1e-6) {
      EXPECT_TRUE(Muted(*s)) << t;
    }
    if (t >= 300) {
      EXPECT_FALSE(Muted(*s)) << t;
    }
    total += n;
  }
  EXPECT_NEAR(700 * 48, static_cast<double>(total), 2);
}

TEST(AudioTrackReader, FadesAreRoundedToWholeMilliseconds) {
  struct Case {
    double in, out;
    const char* expected;  // the fade filter, or null for none
  };
  // 300.4 ms becomes 300, written as 0.3 s. 0.5 ms rounds up to 1, so the fade-out of the 500 ms
  // clip starts at 499. In the second case 0.4 and 0.49 both round to 0, and no fade filter may
  // appear at all.
  for (const auto& c : {Case{300.4, 0.5, "afade=t=in:st=0:d=0.3,afade=t=out:st=0.499:d=0.001"},
                        Case{0.4, 0.49, nullptr}}) {
    Mix mix({{AudioFile(Clip30(), 0, 500, 1, c.in, c.out)}}, {1.0});
    testing::internal::CaptureStdout();
    std::shared_ptr<MixedAudioSample> s;
    ASSERT_EQ(nullptr, mix.reader->NextSample(s));
    const std::string log = testing::internal::GetCapturedStdout();
    if (c.expected) {
      EXPECT_NE(std::string::npos, log.find(std::string("filter desc: ") + c.expected)) << log;
    } else {
      EXPECT_EQ(std::string::npos, log.find("afade")) << c.in;
    }
  }
}

// Sources open on first use, so a missing file does not disturb building the Mix and shows up only
// in NextSample. Seeking must not clear the error: the second read reports the same description.
TEST(AudioTrackReader, AnErrorSurvivesASeek) {
  Mix mix({{AudioFile("/nonexistent/a.korv", 0, 500)}}, {1.0});
  std::shared_ptr<MixedAudioSample> s;
  auto first = mix.reader->NextSample(s);
  ASSERT_NE(nullptr, first);
  mix.reader->Seek(0);
  auto second = mix.reader->NextSample(s);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(first->desc, second->desc);
}

// Four audio frames whose channels can be told apart: planar floats rise on the left and fall on
// the right, and packed values count from 100 with left at even positions. Any format other than
// FLTP is filled as S16.
std::shared_ptr<MediaSample> Stereo(int format) {
  auto frame = NewSilentAudioAVFrame(AV_CH_LAYOUT_STEREO, 48000, 4, format);
  if (format == AV_SAMPLE_FMT_FLTP) {
    for (int i = 0; i < 4; ++i) {
      reinterpret_cast<float*>(frame->data[0])[i] = 0.25f * (i + 1);
      reinterpret_cast<float*>(frame->data[1])[i] = -0.25f * (i + 1);
    }
  } else {
    for (int i = 0; i < 8; ++i) reinterpret_cast<int16_t*>(frame->data[0])[i] = static_cast<int16_t>(100 + i);
  }
  auto sample = MakeFrameSample(frame);
  sample->GetMeta()->sampleTimeMs = 42;
  return sample;
}

TEST(AudioTrackReader, ChannelSelectionSilencesOneChannel) {
  // The option reaches the reader through the decoder settings. PostFilter is then called
  // directly, so no file has to be decoded.
  Mix mix({{AudioFile(Clip30(), 0, 500)}}, {1.0}, {{AudioTrackReader::kDisableLeftChannelKey, kor::any(true)}});
  auto planar = mix.reader->PostFilter(Stereo(AV_SAMPLE_FMT_FLTP));
  const auto* left = reinterpret_cast<const float*>(planar->GetFrame()->data[0]);
  const auto* right = reinterpret_cast<const float*>(planar->GetFrame()->data[1]);
  EXPECT_EQ((std::vector<float>{0, 0, 0, 0}), std::vector<float>(left, left + 4));
  EXPECT_EQ((std::vector<float>{-0.25f, -0.5f, -0.75f, -1.0f}), std::vector<float>(right, right + 4));
  // The time stamp has to survive the filter, whether or not it makes a new sample.
  EXPECT_DOUBLE_EQ(42, planar->GetMeta()->sampleTimeMs);

  auto packed = mix.reader->PostFilter(Stereo(AV_SAMPLE_FMT_S16));
  const auto* pcm = reinterpret_cast<const int16_t*>(packed->GetFrame()->data[0]);
  EXPECT_EQ((std::vector<int16_t>{0, 101, 0, 103, 0, 105, 0, 107}), std::vector<int16_t>(pcm, pcm + 8));

  auto mono = MakeFrameSample(NewSilentAudioAVFrame(AV_CH_LAYOUT_MONO, 48000, 4, AV_SAMPLE_FMT_FLTP));
  testing::internal::CaptureStderr();
  // Compares pointers: a mono sample comes back as the same object, with only a message on stderr.
  EXPECT_EQ(mono, mix.reader->PostFilter(mono));
  EXPECT_NE(std::string::npos,
            testing::internal::GetCapturedStderr().find("source has only one channel, can't disalbe any channel"));
}

}  // namespace
}  // namespace kor
