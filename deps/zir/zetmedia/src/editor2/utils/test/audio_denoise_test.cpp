#include "editor2/utils/audio_denoise.h"

#include <gtest/gtest.h>

#include "audio_test_util.h"
#include "av_toolbox/audio/audio_resampler.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

using kor::test::Tone;

namespace {

// Sum of squares of mono S16 samples [from, to).
double Energy(const AVFrame* frame, int from, int to) {
  const auto* s = reinterpret_cast<const int16_t*>(frame->data[0]);
  double e = 0;
  for (int i = from; i < to; ++i) e += static_cast<double>(s[i]) * s[i];
  return e;
}

// A mono 1024-sample frame, silent except for a tone over [from, to).
std::shared_ptr<AVFrame> Burst(int64_t pts, int from, int to) {
  auto frame = Tone(48000, 1, 1024, 0, pts);
  auto* s = reinterpret_cast<int16_t*>(frame->data[0]);
  for (int i = 0; i < 1024; ++i) {
    if (i < from || i >= to) s[i] = 0;
  }
  return frame;
}

// Appends every sample the denoiser has ready to `out`.
void ReceiveAll(kor::AudioSampleDenoise& denoise, std::vector<std::shared_ptr<kor::MediaSample>>& out) {
  for (;;) {
    std::shared_ptr<kor::MediaSample> s;
    ASSERT_EQ(nullptr, denoise.RecvSample(s));
    if (!s) return;
    out.push_back(s);
  }
}

}  // namespace

TEST(RnnDenoiseSync, FramesComeOutOneSendLater) {
  kor::RnnDenoiseSync sync;
  auto f1 = Tone(48000, 1, 1024, 0, 0), f2 = Tone(48000, 1, 1024, 1024, 1), f3 = Tone(48000, 1, 1024, 2048, 2);
  sync.SendFrame(f1);
  EXPECT_EQ(nullptr, sync.RecvFrame());
  sync.SendFrame(f2);
  EXPECT_EQ(f1, sync.RecvFrame());
  EXPECT_EQ(nullptr, sync.RecvFrame());
  sync.SendFrame(f3);
  EXPECT_EQ(f2, sync.RecvFrame());
  sync.SendEof();
  EXPECT_EQ(f3, sync.RecvFrame());
  EXPECT_EQ(nullptr, sync.RecvFrame());
  sync.SendFrame(Tone(48000, 1, 1024, 0, 3));  // after the end: ignored
  EXPECT_EQ(nullptr, sync.RecvFrame());

  kor::RnnDenoiseSync refusing;
  refusing.SendFrame(Tone(48000, 1, 479, 0, 0));
  refusing.SendFrame(Tone(48000, 1, 1024, 0, 0));
  refusing.SendEof();
  // Only the 1024-sample frame was taken.
  auto only = refusing.RecvFrame();
  ASSERT_NE(nullptr, only);
  EXPECT_EQ(1024, only->nb_samples);
  EXPECT_EQ(nullptr, refusing.RecvFrame());
}

TEST(AudioDenoise, RefusesOtherFrameSizes) {
  kor::AudioDenoise denoise({1, 1000}, 0.5f, 1.0f);
  denoise.SendFrame(Tone(48000, 1, 1000, 0, 0));
  denoise.SendEof();
  EXPECT_EQ(nullptr, denoise.RecvFrame());
}

TEST(AudioSampleDenoise, KeepsFormatRateAndLength) {
  kor::AudioSampleDenoise denoise({1, 1000}, 0.5f, 1.0f);
  std::vector<std::shared_ptr<kor::MediaSample>> out;
  const int frames = 20, size = 1000;  // 20000 samples, not a whole number of blocks
  for (int i = 0; i < frames; ++i) {
    auto sample = kor::MakeFrameSample(Tone(44100, 2, size, i * size, i * size * 1000 / 44100));
    sample->GetMeta()->mappedSrcTimeMs = i;
    ASSERT_EQ(nullptr, denoise.SendSample(sample));
    ReceiveAll(denoise, out);
  }
  denoise.SendEof();
  ReceiveAll(denoise, out);
  ASSERT_FALSE(out.empty());
  for (const auto& s : out) {
    EXPECT_EQ(44100, s->GetFrame()->sample_rate);
    EXPECT_EQ(2, s->GetFrame()->ch_layout.nb_channels);
    EXPECT_EQ(AV_SAMPLE_FMT_S16, s->GetFrame()->format);
  }
  for (size_t i = 0; i + 1 < out.size(); ++i) EXPECT_EQ(1024, out[i]->GetFrame()->nb_samples);
  // Nothing lost at the end and no padding added.
  EXPECT_NEAR(frames * size, kor::test::TotalSamples(out), 2);
  // Metadata follows the input the output belongs to.
  EXPECT_EQ(0, out.front()->GetMeta()->mappedSrcTimeMs);
  EXPECT_GE(out.back()->GetMeta()->mappedSrcTimeMs, frames - 2);
}

namespace {

int64_t g_failingOutputRate = 0;

// swr_convert that fails for the conversions to `g_failingOutputRate`.
int FailingConvert(SwrContext* swr, uint8_t** out, int out_count, const uint8_t** in, int in_count) {
  int64_t rate = 0;
  av_opt_get_int(swr, "out_sample_rate", 0, &rate);
  if (rate == g_failingOutputRate) return AVERROR(ENOMEM);
  return swr_convert(swr, out, out_count, in, in_count);
}

}  // namespace

// A failed conversion on the way in (44.1 kHz to the denoiser's 48 kHz) or on
// the way out (back to 44.1 kHz) is an error, not silently lost audio.
TEST(AudioSampleDenoise, FailedConversionsAreReported) {
  for (const int64_t rate : {48000, 44100}) {
    SCOPED_TRACE(rate);
    kor::AudioSampleDenoise denoise({1, 1000}, 0.5f, 1.0f);
    kor::SetSwrConvertForTesting(FailingConvert);
    g_failingOutputRate = rate;
    std::shared_ptr<kor::Error> sent, received;
    for (int i = 0; i < 8 && !sent && !received; ++i) {
      sent = denoise.SendSample(kor::MakeFrameSample(Tone(44100, 2, 1000, i * 1000, i * 1000 * 1000 / 44100)));
      std::shared_ptr<kor::MediaSample> s;
      if (!sent) received = denoise.RecvSample(s);
    }
    kor::SetSwrConvertForTesting(nullptr);
    const auto& error = rate == 48000 ? sent : received;
    ASSERT_NE(nullptr, error);
    EXPECT_EQ(AVERROR(ENOMEM), error->code);
    EXPECT_EQ(nullptr, rate == 48000 ? received : sent);
  }
}

TEST(RnnDenoiseSync, OutputStaysAlignedWithItsInput) {
  // The voice path is mixed sample by sample with the input: a burst at the
  // end of the first frame must stay there, not slide into the next frame.
  kor::RnnDenoiseSync sync;
  sync.SendFrame(Burst(0, 544, 1024));
  sync.SendFrame(Burst(1024, 0, 0));
  sync.SendFrame(Burst(2048, 0, 0));
  sync.SendEof();
  auto f1 = sync.RecvFrame(), f2 = sync.RecvFrame();
  ASSERT_NE(nullptr, f1);
  ASSERT_NE(nullptr, f2);
  const double burst = Energy(f1.get(), 544, 1024);
  EXPECT_GT(burst, 1e8);
  EXPECT_LT(Energy(f1.get(), 0, 480), burst / 100);
  EXPECT_LT(Energy(f2.get(), 0, 1024), burst / 100);
}

TEST(AudioSampleDenoise, KeepsTheLastSamplesOfTheClip) {
  // Silence, then a tone in the clip's last block: the tone must come out.
  kor::AudioSampleDenoise denoise({1, 1000}, 0.5f, 1.0f);
  std::vector<std::shared_ptr<kor::MediaSample>> out;
  const int frames = 8;
  for (int i = 0; i < frames; ++i) {
    const bool last = i == frames - 1;
    ASSERT_EQ(nullptr, denoise.SendSample(kor::MakeFrameSample(Burst(i * 1024 * 1000 / 48000, 0, last ? 1024 : 0))));
    ReceiveAll(denoise, out);
  }
  denoise.SendEof();
  ReceiveAll(denoise, out);
  ASSERT_EQ(frames * 1024, kor::test::TotalSamples(out));
  const AVFrame* tail = out.back()->GetFrame().get();
  ASSERT_EQ(1024, tail->nb_samples);
  // 0.85 of the tone's level, mixed 1:2 from two paths of the same signal.
  const double tone = Energy(Tone(48000, 1, 1024, 0, 0).get(), 0, 1024);
  EXPECT_GT(Energy(tail, 0, 1024), tone * 0.2);
  EXPECT_LT(Energy(out[out.size() - 2]->GetFrame().get(), 0, 1024), tone * 0.05);
}
