/*
 * Feeds synthesised sine tones to the resampler and checks sample counts, timestamps and sample
 * values. ToneFrame computes each sample from its index in the stream, so consecutive frames join
 * without a phase jump and can be compared with one long reference frame. The tests go from plain
 * pass-through and re-cutting to rate conversion, where samples stay behind in the context until a
 * flush or a format change brings them out. The last test needs the ffmpeg program on the search
 * path.
 */
#include "av_toolbox/audio/audio_resampler.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <cmath>
#include <cstdio>
#include <string>

#include "av_toolbox/frame_utils.h"

namespace {

using Frames = std::vector<std::shared_ptr<AVFrame>>;

// A stereo S16 frame of a 440 Hz (left) and 660 Hz (right) tone; `first` is
// the index of its first sample in the stream.
std::shared_ptr<AVFrame> ToneFrame(int rate, int samples, int64_t first, int64_t pts) {
  auto frame = kor::NewAVFrame();
  frame->format = AV_SAMPLE_FMT_S16;
  av_channel_layout_from_mask(&frame->ch_layout, AV_CH_LAYOUT_STEREO);
  frame->sample_rate = rate;
  frame->nb_samples = samples;
  frame->pts = pts;
  // The buffer is sized from the format, layout and sample count, so those must be set first.
  av_frame_get_buffer(frame.get(), 0);
  auto* data = reinterpret_cast<int16_t*>(frame->data[0]);
  for (int i = 0; i < samples; ++i) {
    // The time runs on from the stream index: at 48000 Hz a frame with `first` 960 starts at 0.02
    // s.
    const double t = static_cast<double>(first + i) / rate;
    data[2 * i] = static_cast<int16_t>(std::lrint(8000 * std::sin(2 * M_PI * 440 * t)));
    data[2 * i + 1] = static_cast<int16_t>(std::lrint(8000 * std::sin(2 * M_PI * 660 * t)));
  }
  return frame;
}

int TotalSamples(const Frames& frames) {
  int total = 0;
  // nb_samples counts per channel, so a stereo frame of 960 adds 960, not 1920.
  for (const auto& f : frames) total += f->nb_samples;
  return total;
}

}  // namespace

TEST(AudioResampler, PassesThroughWhenNothingIsSet) {
  kor::AudioResampler resampler(AVRational{1, 1000});
  Frames out;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(0, resampler.Convert(ToneFrame(48000, 480, i * 480, i * 10).get(), &out));
    ASSERT_EQ(static_cast<size_t>(i + 1), out.size());
    EXPECT_EQ(i * 10, out.back()->pts);
    EXPECT_EQ(480, out.back()->nb_samples);
    EXPECT_EQ(AV_SAMPLE_FMT_S16, out.back()->format);
    EXPECT_EQ(2, out.back()->ch_layout.nb_channels);
  }
  // With equal format, layout and rate on both sides the context holds nothing back, so the flush
  // adds no frame.
  EXPECT_EQ(0, resampler.Flush(&out));
  EXPECT_EQ(3u, out.size());
}

TEST(AudioResampler, RecutsIntoFixedFrames) {
  // One tick is one sample here, so the expected timestamps are exact: the second frame starts at
  // 9600 + 1024 = 10624.
  kor::AudioResampler resampler(AVRational{1, 48000});
  resampler.SetOutFrameSize(1024);
  Frames out;
  auto in = ToneFrame(48000, 1500, 0, 9600);
  ASSERT_EQ(0, resampler.Convert(in.get(), &out));
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(1024, out[0]->nb_samples);
  EXPECT_EQ(9600, out[0]->pts);
  // Four bytes per sample position: two channels of two bytes.
  EXPECT_EQ(0, memcmp(out[0]->data[0], in->data[0], 1024 * 4));
  ASSERT_EQ(0, resampler.Flush(&out));
  ASSERT_EQ(2u, out.size());
  // 1500 - 1024 = 476 samples stay queued until the flush, which hands them out as a short frame
  // without padding.
  EXPECT_EQ(476, out[1]->nb_samples);
  EXPECT_EQ(9600 + 1024, out[1]->pts);
  EXPECT_EQ(0, memcmp(out[1]->data[0], in->data[0] + 1024 * 4, 476 * 4));

  kor::AudioResampler unused(1);
  Frames none;
  // A flush before the first input has neither a context nor queued samples to work on, and still
  // counts as success.
  EXPECT_EQ(0, unused.Flush(&none));
  EXPECT_TRUE(none.empty());
}

TEST(AudioResampler, PlanarRecutKeepsChannelsApart) {
  kor::AudioResampler resampler(AVRational{1, 1000});
  resampler.SetOutSampleFormat(AV_SAMPLE_FMT_S16P);
  resampler.SetOutFrameSize(1024);
  Frames out;
  for (int i = 0; i < 3; ++i) resampler.Convert(ToneFrame(48000, 700, i * 700, i * 700 / 48).get(), &out);
  resampler.Flush(&out);
  ASSERT_EQ(3u, out.size());  // 2100 samples: 1024 + 1024 + 52
  EXPECT_EQ(52, out[2]->nb_samples);
  auto reference = ToneFrame(48000, 2100, 0, 0);
  const auto* ref = reinterpret_cast<const int16_t*>(reference->data[0]);
  // Runs on across output frames, so a wrong offset at a cut shows up. The first output frame
  // takes 700 samples from the first input and 324 from the second.
  int index = 0;
  for (const auto& f : out) {
    const auto* left = reinterpret_cast<const int16_t*>(f->data[0]);
    const auto* right = reinterpret_cast<const int16_t*>(f->data[1]);
    for (int i = 0; i < f->nb_samples; ++i, ++index) {
      ASSERT_EQ(ref[2 * index], left[i]) << index;
      ASSERT_EQ(ref[2 * index + 1], right[i]) << index;
    }
  }
}

TEST(AudioResampler, RateConversionTimestampsAndTail) {
  // Milliseconds; 48000 Hz in, 44100 Hz out, frames of 960 samples (20 ms).
  kor::AudioResampler resampler(AVRational{1, 1000});
  resampler.SetOutSampleRate(44100);
  Frames out;
  const int frames = 10;
  for (int i = 0; i < frames; ++i) {
    ASSERT_EQ(0, resampler.Convert(ToneFrame(48000, 960, i * 960, i * 20).get(), &out));
    // Each input gives one frame at once, though with a little less than its full 882 samples (960
    // * 44100 / 48000) at first.
    ASSERT_EQ(static_cast<size_t>(i + 1), out.size());
    // The output starts earlier than the input by what the context holds.
    EXPECT_LE(out.back()->pts, i * 20);
    EXPECT_GE(out.back()->pts, i * 20 - 2);
  }
  EXPECT_GT(resampler.GetDelayMs(), -1);
  ASSERT_EQ(0, resampler.Flush(&out));
  const auto& tail = out.back();
  // The flushed tail ends where the last input ended (200 ms).
  EXPECT_NEAR(200, tail->pts + tail->nb_samples * 1000.0 / 44100, 1.0);
  // 9600 samples at 48000 Hz are 0.2 s, or 8820 samples at 44100 Hz; the sum reaches that only
  // with the flushed tail.
  EXPECT_NEAR(0.2 * 44100, TotalSamples(out), 2);
}

TEST(AudioResampler, FormatChangeDrainsTheOldContextFirst) {
  kor::AudioResampler resampler(AVRational{1, 1000});
  resampler.SetOutSampleRate(44100);
  Frames out;
  resampler.Convert(ToneFrame(48000, 960, 0, 0).get(), &out);
  resampler.Convert(ToneFrame(48000, 960, 960, 20).get(), &out);
  ASSERT_EQ(2u, out.size());
  // A 32000 Hz frame: the rest of the 48000 Hz context comes out first.
  resampler.Convert(ToneFrame(32000, 640, 1280, 40).get(), &out);
  // The third call adds two frames: out[2] with the drained rest and out[3] from the new context.
  ASSERT_EQ(4u, out.size());
  const auto& drained = out[2];
  EXPECT_GT(drained->nb_samples, 0);
  // The drained samples end where the previous (48000 Hz) input ended.
  EXPECT_NEAR(40, drained->pts + drained->nb_samples * 1000.0 / 44100, 1.0);
  EXPECT_NEAR(40, out[3]->pts, 2);
}

TEST(AudioResampler, FailedConversionIsReportedNotQueued) {
  kor::AudioResampler resampler(AVRational{1, 1000});
  // Outputs left unset would be taken from the first input frame, which here is the one without
  // channels.
  resampler.SetOutSampleFormat(AV_SAMPLE_FMT_S16);
  resampler.SetOutChannelLayout(2, AV_CH_LAYOUT_STEREO);
  resampler.SetOutSampleRate(48000);
  auto bad = kor::NewAVFrame();  // no channels: no context can be made
  bad->format = AV_SAMPLE_FMT_S16;
  bad->sample_rate = 48000;
  bad->nb_samples = 0;
  Frames out;
  EXPECT_LT(resampler.Convert(bad.get(), &out), 0);
  EXPECT_TRUE(out.empty());
  // After the reset a good frame must convert as usual, so the earlier failure leaves nothing
  // behind.
  resampler.Reset();
  EXPECT_EQ(0, resampler.Convert(ToneFrame(48000, 480, 0, 0).get(), &out));
  EXPECT_EQ(1u, out.size());
}

// The same conversion through the ffmpeg program's aresample filter.
TEST(AudioResampler, AgreesWithFfmpegAresample) {
  const std::string dir = testing::TempDir();
  const std::string raw = dir + "/tone.s16", converted = dir + "/tone_44100.s16";
  auto whole = ToneFrame(48000, 48000, 0, 0);
  FILE* f = fopen(raw.c_str(), "wb");
  ASSERT_TRUE(f);
  fwrite(whole->data[0], 4, 48000, f);
  fclose(f);
  // -y overwrites a converted file left by an earlier run, where ffmpeg would otherwise ask or
  // stop.
  const std::string cmd = "ffmpeg -v error -y -f s16le -ar 48000 -ac 2 -i " + raw +
                          " -af aresample=44100 -f s16le " + converted;
  ASSERT_EQ(0, system(cmd.c_str()));

  kor::AudioResampler resampler(AVRational{1, 48000});
  resampler.SetOutSampleRate(44100);
  Frames out;
  // 50 frames of 960 samples are the same 48000 samples that the file holds, cut into pieces.
  for (int i = 0; i < 50; ++i) resampler.Convert(ToneFrame(48000, 960, i * 960, i * 960).get(), &out);
  resampler.Flush(&out);
  std::vector<int16_t> ours;
  for (const auto& frame : out) {
    const auto* s = reinterpret_cast<const int16_t*>(frame->data[0]);
    ours.insert(ours.end(), s, s + 2 * frame->nb_samples);
  }
  // Room for 4096 values more than ours, so that a longer ffmpeg result shows as a length
  // difference instead of being cut off. The resize below trims it to what was read.
  std::vector<int16_t> theirs(ours.size() + 4096);
  f = fopen(converted.c_str(), "rb");
  ASSERT_TRUE(f);
  theirs.resize(fread(theirs.data(), 2, theirs.size(), f));
  fclose(f);
  // Eight values are four stereo samples; the comparison then covers the shorter length.
  ASSERT_NEAR(static_cast<double>(theirs.size()), static_cast<double>(ours.size()), 8.0);
  const size_t n = std::min(ours.size(), theirs.size());
  int worst = 0;
  for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(ours[i] - theirs[i]));
  // At most two steps of the 16-bit range may separate the two results at any sample.
  EXPECT_LE(worst, 2);
}
