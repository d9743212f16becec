/*
 * Tests BgmMixer, which mixes the program's audio, coming from single clips or from the two inputs
 * of a transition, with background music. Each source is a tone of its own frequency, so its level
 * can be measured in the mix window by window and compared in decibels. The tests open a mixer,
 * send blocks and take the output after each, which also checks that the output's pts has no gaps.
 * SendEOF ends the clip or transition under way, and MixerSendEOF ends the whole mix after it. A
 * fade-out has to be set before Open, and a clip's volume before its samples.
 */
#include "audio/bgm_mixer.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <cmath>
#include <filesystem>
#include <functional>

#include "av_toolbox/frame_utils.h"
#include "exporter/exporter_clip.h"
#include "kor_test/shell.h"
#include "test/support/tone_meter.h"

namespace {

using kor::BgmMixer;
using Fade = kor::AudioSampleMixer::AfadeValue;
using Samples = std::vector<std::shared_ptr<kor::MediaSample>>;
using kor_export_test::Db;
using kor_export_test::ToneAmplitude;

constexpr int kRate = 48000;
// One tick is one sample, so a pts is also a sample index.
constexpr AVRational kTimeBase{1, kRate};
// Holds whole cycles of every tone used here, such as 44 of 440 Hz and 100 of 1000 Hz.
constexpr size_t kWindow = 4800;  // 100 ms

std::string Scratch(const std::string& name) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "bgm_mixer";
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// `count` stereo samples from sample `start`: value(channel, sample index).
std::shared_ptr<kor::MediaSample> Block(int64_t start, int count, const std::function<float(int, int64_t)>& value) {
  auto frame = kor::NewSilentAudioAVFrame(AV_CH_LAYOUT_STEREO, kRate, count, AV_SAMPLE_FMT_FLTP);
  for (int ch = 0; ch < 2; ++ch) {
    float* data = reinterpret_cast<float*>(frame->extended_data[ch]);
    // The signal gets the absolute sample index, so a tone runs on without a jump from one block
    // to the next.
    for (int i = 0; i < count; ++i) data[i] = value(ch, start + i);
  }
  frame->pts = start;
  return kor::MakeFrameSample(frame);
}

// Both channels get the same tone. The values are captured by copy because the returned function
// outlives this call.
std::function<float(int, int64_t)> Sine(double hz, double amplitude) {
  return [=](int, int64_t n) { return static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * n / kRate)); };
}

struct Output {
  std::vector<float> left, right;
};

// Takes what the mixer has ready; its pts must continue the samples before.
void Take(BgmMixer& mixer, Output* out) {
  Samples samples;
  mixer.ReceiveSamples(samples);
  for (const auto& s : samples) {
    const AVFrame* f = s->GetFrame().get();
    // The samples collected so far are the pts the next frame must have, so a gap or an overlap
    // fails. The ASSERT leaves only this function; the caller goes on.
    ASSERT_EQ(static_cast<int64_t>(out->left.size()), f->pts);
    const float* l = reinterpret_cast<const float*>(f->extended_data[0]);
    const float* r = reinterpret_cast<const float*>(f->extended_data[1]);
    out->left.insert(out->left.end(), l, l + f->nb_samples);
    out->right.insert(out->right.end(), r, r + f->nb_samples);
  }
}

// Sends `seconds` of `value` as clip audio in blocks of `block` samples.
void SendClip(BgmMixer& mixer, Output* out, int64_t start, double seconds, const std::function<float(int, int64_t)>& value,
              int block = 1024) {
  const int64_t end = start + static_cast<int64_t>(seconds * kRate);
  for (int64_t s = start; s < end; s += block) {
    // The last block is cut to fit: half a second is 24000 samples, which makes 23 blocks of 1024
    // and one of 448.
    ASSERT_EQ(nullptr, mixer.SendAudioSample(Block(s, static_cast<int>(std::min<int64_t>(block, end - s)), value)));
    Take(mixer, out);
  }
}

void Finish(BgmMixer& mixer, Output* out) {
  // The order matters: SendEOF lets the first stage hand over its tail while the final mix is
  // still open to take it, and only then is that mix ended.
  ASSERT_EQ(nullptr, mixer.SendEOF());
  ASSERT_EQ(nullptr, mixer.MixerSendEOF());
  Take(mixer, out);
}

std::shared_ptr<BgmMixer> NewMixer() {
  return std::make_shared<BgmMixer>(AV_SAMPLE_FMT_FLTP, kRate, AV_CH_LAYOUT_STEREO, kTimeBase);
}

TEST(BgmMixer, WithoutMusicTheProgramPassesUnchanged) {
  auto mixer = NewMixer();
  // Without clips the weight of 0.3 has no effect: the checks below expect the program at full
  // level.
  ASSERT_EQ(nullptr, mixer->Open({}, 0.3));
  ASSERT_EQ(nullptr, mixer->SendEOF());  // no first-stage mixer yet
  Output out;
  Take(*mixer, &out);
  EXPECT_TRUE(out.left.empty());
  // Jumps about between -0.5 and 0.5 and differs between the channels, so output shifted by one
  // sample or with its channels swapped would fail.
  auto value = [](int ch, int64_t n) { return static_cast<float>(((n * 7919 + ch * 31) % 2001 - 1000) / 2000.0); };
  SendClip(*mixer, &out, 0, 1.0, value);
  Finish(*mixer, &out);
  ASSERT_EQ(static_cast<size_t>(kRate), out.left.size());
  for (size_t i = 0; i < out.left.size(); ++i) {
    ASSERT_NEAR(value(0, i), out.left[i], 1e-6) << i;
    ASSERT_NEAR(value(1, i), out.right[i], 1e-6) << i;
  }
}

class BgmMixerMusic : public testing::Test {
 protected:
  // Runs once for the suite, so the tests share one encoded file. It has 440 Hz on the left and
  // 660 Hz on the right. The levels are measured from the decoded file, since AAC need not keep
  // them exactly.
  static void SetUpTestSuite() {
    music_ = Scratch("music.m4a");
    int status = -1;
    kor_test::Shell("ffmpeg -v error -y -f lavfi -i 'sine=frequency=440:sample_rate=48000:duration=4' -f lavfi -i "
                    "'sine=frequency=660:sample_rate=48000:duration=4' -filter_complex '[0][1]amerge=inputs=2' "
                    "-c:a aac -b:a 256k '" + music_ + "' 2>&1",
                    &status);
    ASSERT_EQ(0, status);
    const auto decoded = kor_export_test::DecodeWithFfmpeg(music_, 2);
    ASSERT_EQ(2u, decoded.size());
    sourceLeft_ = ToneAmplitude(decoded[0], kRate, kWindow, 440);
    sourceRight_ = ToneAmplitude(decoded[1], kRate, kWindow, 660);
    // The tests divide by these levels, so music that came out silent must stop them here.
    ASSERT_GT(sourceLeft_, 0.1);
  }
  // The clip lasts 4 s, longer than the program of about 2 s, so the music does not run out during
  // the mix.
  std::vector<std::shared_ptr<kor::ExporterFileClip>> Music() const {
    return {std::make_shared<kor::ExporterFileClip>(music_, 0, 4000, std::vector<kor::SpeedSegment>{})};
  }
  static std::string music_;
  static double sourceLeft_, sourceRight_;
};
std::string BgmMixerMusic::music_;
double BgmMixerMusic::sourceLeft_ = 0, BgmMixerMusic::sourceRight_ = 0;

TEST_F(BgmMixerMusic, WeightsShareTheMix) {
  for (const double w : {0.3, 1.0}) {
    SCOPED_TRACE(w);
    auto mixer = NewMixer();
    ASSERT_EQ(nullptr, mixer->Open(Music(), w));
    Output out;
    // The music is read past program time 0 first, so the first block mixes at once.
    ASSERT_EQ(nullptr, mixer->SendAudioSample(Block(0, 1024, Sine(1000, 0.25))));
    Take(*mixer, &out);
    EXPECT_FALSE(out.left.empty());
    SendClip(*mixer, &out, 1024, 2.0, Sine(1000, 0.25));
    Finish(*mixer, &out);
    ASSERT_GE(out.left.size(), static_cast<size_t>(2 * kRate));
    // Starts at 200 ms, leaving out the beginning of the music and the mix.
    for (size_t start = 2 * kWindow; start + kWindow <= static_cast<size_t>(2 * kRate); start += kWindow) {
      EXPECT_NEAR(0.0, Db(ToneAmplitude(out.left, start, kWindow, 440) / (w * sourceLeft_)), 0.3) << start;
      EXPECT_NEAR(0.0, Db(ToneAmplitude(out.right, start, kWindow, 660) / (w * sourceRight_)), 0.3) << start;
      const double program = ToneAmplitude(out.left, start, kWindow, 1000);
      if (w < 1.0) {
        // The program gets what the music leaves: at 0.3 the tone of 0.25 should come out at 0.7 *
        // 0.25 = 0.175. A tolerance of 0.3 dB is about 3.5 percent.
        EXPECT_NEAR(0.0, Db(program / ((1 - w) * 0.25)), 0.3) << start;
      } else {
        // At weight 1 the program's share is zero, so a ratio would divide by zero; its level is
        // checked directly.
        EXPECT_LT(program, 1e-4) << start;
      }
    }
  }
}

TEST(BgmMixer, ClipVolumesHoldPerClip) {
  auto mixer = NewMixer();
  ASSERT_EQ(nullptr, mixer->Open({}, 0));
  Output out;
  mixer->SetClipVolume(0.5);
  SendClip(*mixer, &out, 0, 0.5, Sine(1000, 0.25));
  // Ends the first clip before the volume changes, so that its last samples still belong to the
  // old volume.
  ASSERT_EQ(nullptr, mixer->SendEOF());
  mixer->SetClipVolume(1.0);
  SendClip(*mixer, &out, kRate / 2, 0.5, Sine(1000, 0.25));
  Finish(*mixer, &out);
  ASSERT_EQ(static_cast<size_t>(kRate), out.left.size());
  // Halving an amplitude is 20 * log10(0.5) = -6.02 dB. This window lies at 100 to 200 ms in the
  // first clip, the next at 700 to 800 ms in the second.
  EXPECT_NEAR(-6.02, Db(ToneAmplitude(out.left, kWindow, kWindow, 1000) / 0.25), 0.3);
  EXPECT_NEAR(0.0, Db(ToneAmplitude(out.left, 7 * kWindow, kWindow, 1000) / 0.25), 0.3);
}

TEST(BgmMixer, ClipAudioReachesTheOutputBeforeTheTransition) {
  auto mixer = NewMixer();
  ASSERT_EQ(nullptr, mixer->Open({}, 0));
  Output out;
  // Blocks that the clip mixer's 1024-sample frames do not divide: a tail
  // stays in it until the transition ends it.
  SendClip(*mixer, &out, 0, 0.5, Sine(1000, 0.25), 1000);
  // The 24000 samples sent are 23 frames of 1024 and 448 more. No SendEOF follows, so the first
  // transition sample has to bring out those 448.
  BgmMixer::TransformParams params;
  params.volumes = {{0, 1.0}, {1, 1.0}};
  mixer->SetTransformParams(params);
  for (int64_t s = kRate / 2; s < kRate; s += 1024) {
    const int n = static_cast<int>(std::min<int64_t>(1024, kRate - s));
    ASSERT_EQ(nullptr, mixer->SendTransformSample(0, Block(s, n, Sine(1500, 0.25))));
    ASSERT_EQ(nullptr, mixer->SendTransformSample(1, Block(s, n, Sine(2000, 0.25))));
    Take(*mixer, &out);
  }
  Finish(*mixer, &out);
  // The full second shows that the waiting tail was neither lost nor doubled.
  ASSERT_EQ(static_cast<size_t>(kRate), out.left.size());
  // Window 4, 400 to 500 ms, is the last before the transition and contains that tail. The
  // transition's tones must not sound in it yet, nor the clip's tone in window 6.
  EXPECT_NEAR(0.0, Db(ToneAmplitude(out.left, 4 * kWindow, kWindow, 1000) / 0.25), 0.3);
  EXPECT_LT(ToneAmplitude(out.left, 4 * kWindow, kWindow, 1500), 1e-3);
  EXPECT_LT(ToneAmplitude(out.left, 6 * kWindow, kWindow, 1000), 1e-3);
  // Both volumes are 1.0, but each of the two inputs has weight 0.5 in the transition, hence half
  // the amplitude.
  EXPECT_NEAR(-6.02, Db(ToneAmplitude(out.left, 6 * kWindow, kWindow, 1500) / 0.25), 0.3);
  EXPECT_NEAR(-6.02, Db(ToneAmplitude(out.left, 6 * kWindow, kWindow, 2000) / 0.25), 0.3);
}

// Per 100 ms window, `ours` at `hz` against ffmpeg's afade of the same tone
// (lavfi's sine, amplitude 1/8) scaled by `gain`.
void ExpectFadeLike(const std::vector<float>& ours, double hz, const std::string& fade, double gain, double seconds) {
  const std::string path = Scratch("fade_" + std::to_string(static_cast<int>(hz)));
  const auto reference = kor_export_test::DecodeWithFfmpeg(
      path, 1, fade,
      "-f lavfi -i 'sine=frequency=" + std::to_string(static_cast<int>(hz)) + ":sample_rate=48000:duration=" +
          std::to_string(seconds) + "'");
  ASSERT_EQ(1u, reference.size());
  int compared = 0;
  for (size_t start = 0; start + kWindow <= ours.size() && start + kWindow <= reference[0].size(); start += kWindow) {
    const double expected = gain * ToneAmplitude(reference[0], start, kWindow, hz);
    // Near silence a small absolute error becomes a large one in decibels, so windows below 1
    // percent of the tone's 0.125 are left out.
    if (expected < 0.125 * 0.01) continue;  // below -40 dB
    EXPECT_NEAR(0.0, Db(ToneAmplitude(ours, start, kWindow, hz) / expected), 0.5) << fade << " at " << start;
    ++compared;
  }
  // Keeps the test from passing when nearly all windows were skipped or the output is too short.
  EXPECT_GE(compared, 5) << fade;
}

TEST(BgmMixer, FadesFollowFfmpegsTriangularAfade) {
  // The fade of the whole mix, set before Open.
  {
    auto mixer = NewMixer();
    // Fades out the whole mix from 1 s over 1 s, in seconds because the third value is false.
    mixer->SetFadeOut(std::make_shared<Fade>(Fade{0, true, false, 1.0, 1.0}));
    ASSERT_EQ(nullptr, mixer->Open({}, 0));
    Output out;
    SendClip(*mixer, &out, 0, 2.0, Sine(1000, 0.125));
    Finish(*mixer, &out);
    ExpectFadeLike(out.left, 1000, "afade=t=out:st=1:d=1:curve=tri", 1.0, 2.0);
  }
  // Set after Open it changes nothing.
  {
    auto mixer = NewMixer();
    ASSERT_EQ(nullptr, mixer->Open({}, 0));
    mixer->SetFadeOut(std::make_shared<Fade>(Fade{0, true, false, 0.0, 0.5}));
    Output out;
    SendClip(*mixer, &out, 0, 1.0, Sine(1000, 0.125));
    Finish(*mixer, &out);
    // The fade would have ended at 0.5 s, so the full level at 800 to 900 ms shows it was ignored.
    EXPECT_NEAR(0.0, Db(ToneAmplitude(out.left, 8 * kWindow, kWindow, 1000) / 0.125), 0.3);
  }
  // The transition's fades, one per input, each input at weight 0.5.
  {
    auto mixer = NewMixer();
    ASSERT_EQ(nullptr, mixer->Open({}, 0));
    BgmMixer::TransformParams params;
    // Input 0 fades out while input 1 fades in over the same second.
    params.fades = {Fade{0, true, false, 0.0, 1.0}, Fade{1, false, false, 0.0, 1.0}};
    params.volumes = {{0, 1.0}, {1, 1.0}};
    mixer->SetTransformParams(params);
    Output out;
    for (int64_t s = 0; s < kRate; s += 1024) {
      const int n = static_cast<int>(std::min<int64_t>(1024, kRate - s));
      ASSERT_EQ(nullptr, mixer->SendTransformSample(0, Block(s, n, Sine(1000, 0.125))));
      ASSERT_EQ(nullptr, mixer->SendTransformSample(1, Block(s, n, Sine(1500, 0.125))));
      Take(*mixer, &out);
    }
    Finish(*mixer, &out);
    // The gain of 0.5 is the input's weight in the transition, applied to a reference that has
    // only the fade.
    ExpectFadeLike(out.left, 1000, "afade=t=out:st=0:d=1:curve=tri", 0.5, 1.0);
    ExpectFadeLike(out.left, 1500, "afade=t=in:st=0:d=1:curve=tri", 0.5, 1.0);
  }
}

}  // namespace
