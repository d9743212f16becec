/*
 * Checks the audio mixer from the amix description it generates, through the samples and metadata
 * it returns, to its agreement with the ffmpeg program. Tracks are added first, blocks are then
 * sent under their track ids, and an EOF for each track lets the rest of the mix be received.
 * RecvSamples appends to the caller's list, so output gathered over several calls can be checked
 * as one stream.
 */
#include "editor2/utils/audio_mixer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio_test_util.h"

using kor::test::ToneSample;
using Mixed = std::vector<std::shared_ptr<kor::MixedAudioSample>>;

TEST(AudioMixer, Description) {
  kor::AudioMixer mixer(48000, AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_STEREO);
  mixer.AddInput(1, {1, 1000}, 48000, AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO, 0.9);
  mixer.AddInput(2, {1, 1000}, 48000, AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO, 2);
  EXPECT_EQ("[in0][in1]amix=inputs=2:duration=shortest:weights=0.9 2[out]", mixer.FilterDescription());
  kor::AudioMixer three(48000, AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_STEREO);
  // The ids come out as 4, 2 and 1, so the expected weights show that inputs keep the order in
  // which they were added and are not sorted by id.
  for (double w : {1.0, 0.5, 0.25}) three.AddInput(static_cast<int>(w * 4), {1, 1000}, 48000, 8, 3, w);
  three.SetDropoutTransition(2);
  EXPECT_EQ("[in0][in1][in2]amix=inputs=3:dropout_transition=2:duration=shortest:weights=1 0.5 0.25[out]",
            three.FilterDescription());
}

TEST(AudioMixer, MixesTwoTracksWithTheirMetadata) {
  kor::AudioMixer mixer(48000, AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_STEREO);
  mixer.AddInput(10, {1, 1000}, 48000, AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO, 1);
  // The two tracks use different time bases for the same instants: block 1 has pts 20 on track 10
  // and 960 on track 20, and both mean 20 ms.
  mixer.AddInput(20, {1, 48000}, 48000, AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO, 1);
  Mixed out;
  for (int i = 0; i < 10; ++i) {
    auto a = ToneSample(48000, 2, 960, i * 960, i * 20, AV_SAMPLE_FMT_FLTP);
    a->GetMeta()->clipIndex = 1;
    auto b = ToneSample(48000, 2, 960, i * 960, i * 960, AV_SAMPLE_FMT_FLTP);
    b->GetMeta()->clipIndex = 2;
    mixer.SendSample(10, a);
    mixer.SendSample(20, b);
    ASSERT_EQ(nullptr, mixer.RecvSamples(&out));
  }
  mixer.SendEOF(10);
  mixer.SendEOF(20);
  ASSERT_EQ(nullptr, mixer.RecvSamples(&out));
  ASSERT_FALSE(out.empty());
  // Different input time bases and none set: the first input's, 1/1000.
  EXPECT_EQ(1000, mixer.output_time_base().den);
  int64_t total = 0;
  for (const auto& m : out) {
    EXPECT_EQ(AV_SAMPLE_FMT_S16, m->sample->GetFrame()->format);
    total += m->sample->GetFrame()->nb_samples;
    ASSERT_FALSE(m->inputMetas.empty());
    // Output pts is already in milliseconds here because the output time base is 1/1000, so it can
    // be compared with sampleTimeMs directly.
    EXPECT_DOUBLE_EQ(static_cast<double>(m->sample->GetFrame()->pts), m->inputMetas.front()->sampleTimeMs);
  }
  EXPECT_EQ(9600, total);
  EXPECT_EQ(2u, out.front()->inputMetas.size());
  EXPECT_EQ(1, out.front()->inputMetas[0]->clipIndex);
  EXPECT_EQ(2, out.front()->inputMetas[1]->clipIndex);
  EXPECT_LE(out.front()->sample->GetFrame()->pts, 1);

  // Nothing new: nothing appended, no error.
  Mixed again;
  EXPECT_EQ(nullptr, mixer.RecvSamples(&again));
  EXPECT_TRUE(again.empty());
}

TEST(AudioMixerDeathTest, UnknownTrack) {
  kor::AudioMixer mixer(48000, AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_STEREO);
  mixer.AddInput(1, {1, 1000}, 48000, AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO, 1);
  EXPECT_DEATH(mixer.SendSample(99, ToneSample(48000, 2, 960, 0, 0, AV_SAMPLE_FMT_FLTP)),
               "itr != inputs_.end()");
}

namespace {
// Writes interleaved stereo S16 only: a sample pair takes 4 bytes and all of it lies in data[0].
// The function returns void because ASSERT_TRUE needs that.
void WriteRaw(const std::string& path, const AVFrame* frame) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  fwrite(frame->data[0], 4, frame->nb_samples, f);
  fclose(f);
}
}  // namespace

// The same mix through the ffmpeg program's amix filter.
TEST(AudioMixer, AgreesWithFfmpegAmix) {
  const int total = 24000, size = 960;
  const auto a = kor::test::Tone(48000, 2, total, 0, 0, AV_SAMPLE_FMT_S16, 440, 9000);
  const auto b = kor::test::Tone(48000, 2, total, 0, 0, AV_SAMPLE_FMT_S16, 1000, 12000);
  const std::string dir = testing::TempDir();
  WriteRaw(dir + "/mix_a.s16", a.get());
  WriteRaw(dir + "/mix_b.s16", b.get());
  const std::string cmd = "ffmpeg -v error -y -f s16le -ar 48000 -ac 2 -i " + dir + "/mix_a.s16 -f s16le -ar 48000 -ac 2 -i " +
                          dir + "/mix_b.s16 -filter_complex \"amix=inputs=2:duration=shortest:weights=1 0.5\" -f s16le " +
                          dir + "/mix_ab.s16";
  ASSERT_EQ(0, system(cmd.c_str()));

  kor::AudioMixer mixer(48000, AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_STEREO);
  mixer.AddInput(1, {1, 48000}, 48000, AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO, 1);
  mixer.AddInput(2, {1, 48000}, 48000, AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO, 0.5);
  Mixed out;
  // Tone supplies a frame of the right shape with pts set to the stream position; its samples are
  // then replaced by the matching part of the whole tone, at 4 bytes per stereo sample.
  auto slice = [&](const AVFrame* whole, int first) {
    auto part = kor::test::Tone(48000, 2, size, 0, first);
    memcpy(part->data[0], whole->data[0] + first * 4, size * 4);
    return kor::MakeFrameSample(part);
  };
  for (int first = 0; first < total; first += size) {
    mixer.SendSample(1, slice(a.get(), first));
    mixer.SendSample(2, slice(b.get(), first));
  }
  mixer.SendEOF(1);
  mixer.SendEOF(2);
  ASSERT_EQ(nullptr, mixer.RecvSamples(&out));
  std::vector<int16_t> ours;
  for (const auto& m : out) {
    const auto* s = reinterpret_cast<const int16_t*>(m->sample->GetFrame()->data[0]);
    ours.insert(ours.end(), s, s + 2 * m->sample->GetFrame()->nb_samples);
  }
  // The spare 4096 values let a longer result show up in the size check instead of being cut off.
  std::vector<int16_t> theirs(2 * total + 4096);
  FILE* f = fopen((dir + "/mix_ab.s16").c_str(), "rb");
  ASSERT_TRUE(f);
  theirs.resize(fread(theirs.data(), 2, theirs.size(), f));
  fclose(f);
  // Sizes count single int16 values, so 2 * 960 allows a difference of one stereo block.
  ASSERT_NEAR(static_cast<double>(theirs.size()), static_cast<double>(ours.size()), 2.0 * size);
  const size_t n = std::min(ours.size(), theirs.size());
  ASSERT_GT(n, static_cast<size_t>(total));
  int worst = 0;
  for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(ours[i] - theirs[i]));
  EXPECT_LE(worst, 2);
}
