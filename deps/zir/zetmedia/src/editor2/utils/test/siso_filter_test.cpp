/*
 * Checks the single-input audio filters alone, in a chain and against the ffmpeg program. Samples
 * go in one at a time through Filter, output is appended to the caller's list, and a null sample
 * flushes what the graph still holds, so a test must flush before it counts samples. Errors come
 * back as return values, and a null one means success.
 */
#include "editor2/utils/siso_filter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio_test_util.h"

using kor::test::ToneSample;
using Samples = std::vector<std::shared_ptr<kor::MediaSample>>;

namespace {
const AVRational kMs{1, 1000};
}

TEST(SisoFilter, Descriptions) {
  EXPECT_EQ("volume=1", kor::AudioVolume(1, kMs).GenFilterDesc());
  EXPECT_EQ("volume=0.5", kor::AudioVolume(0.5, kMs).GenFilterDesc());
  // Times are in milliseconds. The fade-in is cut to the clip length and the fade-out gets what is
  // left: with 5000 and 5000 on a 6000 ms clip it lasts 1 s from 5 s. In the last row the fade-in
  // takes all 4 s, so no fade-out remains. With no fade at all, acopy passes the audio through.
  const struct {
    int64_t in, out, start, end;
    const char* desc;
  } fades[] = {
      {1500, 3000, 2000, 12000, "afade=t=in:st=2:d=1.5,afade=t=out:st=9:d=3"},
      {5000, 5000, 0, 6000, "afade=t=in:st=0:d=5,afade=t=out:st=5:d=1"},
      {0, 0, 0, 6000, "acopy"},
      {0, 2000, 1000, 5000, "afade=t=out:st=3:d=2"},
      {9000, 1000, 0, 4000, "afade=t=in:st=0:d=4"},
  };
  for (const auto& f : fades) EXPECT_EQ(f.desc, kor::AFadeFilter(f.in, f.out, f.start, f.end, kMs).GenFilterDesc());
}

TEST(SisoFilter, VolumeScalesAndKeepsMetadata) {
  kor::AudioVolume volume(0.5, kMs);
  Samples out;
  EXPECT_EQ(nullptr, volume.Filter(nullptr, &out));  // never saw a sample
  EXPECT_TRUE(out.empty());
  auto in = ToneSample(48000, 2, 4800, 0, 0);
  in->GetMeta()->clipIndex = 7;
  ASSERT_EQ(nullptr, volume.Filter(in, &out));
  ASSERT_EQ(nullptr, volume.Filter(nullptr, &out));
  ASSERT_EQ(4800, kor::test::TotalSamples(out));
  const auto* src = reinterpret_cast<const int16_t*>(in->GetFrame()->data[0]);
  // Runs on across output samples, because the filter may split its output differently from the
  // input.
  int index = 0;
  for (const auto& s : out) {
    EXPECT_EQ(7, s->GetMeta()->clipIndex);
    EXPECT_EQ(AV_SAMPLE_FMT_S16, s->GetFrame()->format);
    const auto* got = reinterpret_cast<const int16_t*>(s->GetFrame()->data[0]);
    for (int i = 0; i < 2 * s->GetFrame()->nb_samples; ++i, ++index) ASSERT_NEAR(src[index] * 0.5, got[i], 1.0);
  }
}

TEST(SisoFilter, FormatChangeDrainsTheOldGraphFirst) {
  kor::AudioVolume volume(1, kMs);
  Samples out;
  ASSERT_EQ(nullptr, volume.Filter(ToneSample(48000, 2, 1024, 0, 0), &out));
  const size_t before = out.size();
  ASSERT_EQ(nullptr, volume.Filter(ToneSample(44100, 2, 1024, 0, 22), &out));
  ASSERT_EQ(nullptr, volume.Filter(nullptr, &out));
  // The first graph's output comes first; the rebuilt sink keeps asking for
  // the first sample's rate.
  ASSERT_GT(out.size(), before);
  for (const auto& s : out) EXPECT_EQ(48000, s->GetFrame()->sample_rate);
  EXPECT_EQ(0, out.front()->GetFrame()->pts);
  // 1024 samples at 44100 Hz become about 1114.6 at 48000 Hz, so roughly 2138.6 are expected; the
  // margin of 64 leaves room for the resampler.
  EXPECT_NEAR(1024 + 1024 * 48000.0 / 44100, kor::test::TotalSamples(out), 64);
}

TEST(SisoFilter, FadeInStartsSilentAndEndsFull) {
  kor::AFadeFilter fade(100, 0, 0, 1000, kMs);
  Samples out;
  ASSERT_EQ(nullptr, fade.Filter(ToneSample(48000, 1, 48000, 0, 0), &out));
  ASSERT_EQ(nullptr, fade.Filter(nullptr, &out));
  std::vector<int16_t> pcm;
  for (const auto& s : out) {
    const auto* p = reinterpret_cast<const int16_t*>(s->GetFrame()->data[0]);
    pcm.insert(pcm.end(), p, p + s->GetFrame()->nb_samples);
  }
  ASSERT_EQ(48000u, pcm.size());
  auto peak = [&](size_t from, size_t to) {
    int m = 0;
    for (size_t i = from; i < to; ++i) m = std::max(m, std::abs(static_cast<int>(pcm[i])));
    return m;
  };
  // A linear 100 ms ramp has reached 5% after 5 ms, about 400 of the amplitude 8000, so 800 is a
  // loose limit.
  EXPECT_LT(peak(0, 240), 800);          // first 5 ms: nearly silent
  EXPECT_GT(peak(24000, 48000), 7900);   // after the fade: full level
}

namespace {
// Names a filter that FFmpeg doesn't have, so parsing the graph fails and the chain gets a real
// error to keep.
class BrokenFilter : public kor::SisoFilter {
 public:
  BrokenFilter() : SisoFilter(AVRational{1, 1000}) {}
  std::string GenFilterDesc() override { return "no_such_filter_here"; }
};
}  // namespace

TEST(SisoFilterChain, FlushesInOrderAndKeepsTheFirstError) {
  kor::SisoFilterChain chain({std::make_shared<kor::AudioVolume>(0.5, kMs), std::make_shared<kor::AudioVolume>(2, kMs)});
  Samples out;
  ASSERT_EQ(nullptr, chain.Filter(ToneSample(48000, 2, 1000, 0, 0), &out));
  // Flushing has to reach both filters: samples the first still holds must pass through the second
  // before that one is flushed, or the count falls short of 1000.
  ASSERT_EQ(nullptr, chain.Filter(nullptr, &out));
  EXPECT_EQ(1000, kor::test::TotalSamples(out));
  for (const auto& s : out) EXPECT_NE(nullptr, s);  // no trailing null

  kor::SisoFilterChain broken({std::make_shared<kor::AudioVolume>(1, kMs), std::make_shared<BrokenFilter>()});
  auto error = broken.Filter(ToneSample(48000, 2, 1000, 0, 0), &out);
  ASSERT_NE(nullptr, error);
  EXPECT_NE(std::string::npos, error->desc.find("SisoFilter graph parse"));
  // Compares pointers, so the chain must hand back the very same error object on later calls.
  EXPECT_EQ(error, broken.Filter(ToneSample(48000, 2, 1000, 1000, 20), &out));
}

// Fades and volume through the ffmpeg program's afade and volume filters.
TEST(SisoFilter, AgreesWithFfmpegAfadeAndVolume) {
  const int total = 48000, size = 960;  // whole milliseconds per frame
  const auto tone = kor::test::Tone(48000, 2, total, 0, 0);
  const std::string dir = testing::TempDir(), raw = dir + "/fade_in.s16", faded = dir + "/fade_out.s16";
  FILE* f = fopen(raw.c_str(), "wb");
  ASSERT_TRUE(f);
  fwrite(tone->data[0], 4, total, f);
  fclose(f);
  const std::string cmd = "ffmpeg -v error -y -f s16le -ar 48000 -ac 2 -i " + raw +
                          " -af \"volume=0.7,afade=t=in:st=0:d=0.1,afade=t=out:st=0.8:d=0.2\" -f s16le " + faded;
  ASSERT_EQ(0, system(cmd.c_str()));

  // A 200 ms fade-out on a clip ending at 1000 ms starts at 800 ms, which matches st=0.8:d=0.2 in
  // the command.
  kor::SisoFilterChain chain({std::make_shared<kor::AudioVolume>(0.7, kMs),
                              std::make_shared<kor::AFadeFilter>(100, 200, 0, 1000, kMs)});
  Samples out;
  for (int first = 0; first < total; first += size) {
    const int n = std::min(size, total - first);
    auto part = kor::test::Tone(48000, 2, n, 0, first * 1000 / 48000);
    memcpy(part->data[0], tone->data[0] + first * 4, n * 4);
    ASSERT_EQ(nullptr, chain.Filter(kor::MakeFrameSample(part), &out));
  }
  ASSERT_EQ(nullptr, chain.Filter(nullptr, &out));
  std::vector<int16_t> ours;
  for (const auto& s : out) {
    const auto* p = reinterpret_cast<const int16_t*>(s->GetFrame()->data[0]);
    ours.insert(ours.end(), p, p + 2 * s->GetFrame()->nb_samples);
  }
  std::vector<int16_t> theirs(2 * total + 4096);
  f = fopen(faded.c_str(), "rb");
  ASSERT_TRUE(f);
  theirs.resize(fread(theirs.data(), 2, theirs.size(), f));
  fclose(f);
  // Volume and fades change no lengths, so both results must have exactly the same size before
  // they are compared value by value.
  ASSERT_EQ(theirs.size(), ours.size());
  int worst = 0;
  for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - theirs[i]));
  EXPECT_LE(worst, 2);
}
