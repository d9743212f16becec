#include "editor2/utils/audio_denoise.h"

#include <gtest/gtest.h>

#include "audio_test_util.h"

using kor::test::Tone;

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
  auto receive = [&] {
    for (;;) {
      std::shared_ptr<kor::MediaSample> s;
      ASSERT_EQ(nullptr, denoise.RecvSample(s));
      if (!s) return;
      out.push_back(s);
    }
  };
  for (int i = 0; i < frames; ++i) {
    auto sample = kor::MakeFrameSample(Tone(44100, 2, size, i * size, i * size * 1000 / 44100));
    sample->GetMeta()->sequence = i;
    ASSERT_EQ(nullptr, denoise.SendSample(sample));
    receive();
  }
  denoise.SendEof();
  receive();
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
  EXPECT_EQ(0, out.front()->GetMeta()->sequence);
  EXPECT_GE(out.back()->GetMeta()->sequence, frames - 2);
}
