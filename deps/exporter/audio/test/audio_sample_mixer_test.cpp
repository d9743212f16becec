/*
 * Tests AudioSampleMixer through the filter text it builds, the samples it mixes and the errors it
 * returns. A signal is a function of channel and sample index: Frames turns it into stamped frames
 * for the mixer, and WriteRaw writes the same values to a file for the ffmpeg program, so both can
 * mix equal input and be compared. Inputs, volumes and fades are set before Init. Mix then sends
 * the frames in turn, ends the inputs with SendEOF and collects the result, in that order.
 */
#include "audio/audio_sample_mixer.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "av_toolbox/frame_utils.h"
#include "kor_test/shell.h"

namespace {

using kor::AudioSampleMixer;
using Fade = AudioSampleMixer::AfadeValue;
using Volume = AudioSampleMixer::VolumeValue;
using Samples = std::vector<std::shared_ptr<kor::MediaSample>>;

constexpr AVRational kUs{1, 1000000};

// Adds one input per weight, so an input's index is its position in the list. An empty list gives
// a mixer without inputs, on which Init fails.
std::unique_ptr<AudioSampleMixer> Mixer(std::vector<double> weights) {
  auto mixer = std::make_unique<AudioSampleMixer>(48000, AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO, kUs);
  for (double w : weights) mixer->AddInput(48000, AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO, kUs, w);
  return mixer;
}

// With one input there is no amix and its input fade is left out; a chain with nothing else to do
// becomes volume=1. With several, an input that has a volume or fade gets its own chain ending in
// a label such as [input0Volume], and the others go straight into amix. A null duration or a
// negative dropout leaves that option out.
TEST(AudioSampleMixer, FilterDescriptions) {
  struct Case {
    const char* name;
    std::vector<double> weights;
    std::vector<Volume> volumes;
    std::vector<Fade> inputFades;
    std::shared_ptr<Fade> outputFade;
    std::optional<std::string> duration;
    int dropout;
    const char* description;
  };
  // A Fade holds the input index, out or in, samples or seconds, start and length. {0, true,
  // false, 10.5, 1} becomes t=out:st=10.5:d=1, while {0, false, true, 99.9, 480.7} becomes
  // t=in:ss=99:ns=480, with the fractions cut off.
  const Case cases[] = {
      {"one input", {1.0}, {}, {{0, false, false, 0, 2}}, nullptr, "shortest", -1, "[input0]volume=volume=1[out]"},
      {"one input, volume", {1.0}, {{0, 0.6}}, {}, nullptr, "shortest", -1, "[input0]volume=volume=0.6[out]"},
      {"one input, volume and fade", {1.0}, {{0, 0.6}}, {}, std::make_shared<Fade>(Fade{0, true, false, 10.5, 1}),
       "shortest", -1, "[input0]volume=volume=0.6, afade=t=out:st=10.5:d=1:curve=tri[out]"},
      {"one input, fade by samples", {1.0}, {}, {}, std::make_shared<Fade>(Fade{0, false, true, 99.9, 480.7}),
       "shortest", -1, "[input0]afade=t=in:ss=99:ns=480:curve=tri[out]"},
      {"weights", {0.7, 0.3}, {}, {}, nullptr, "shortest", -1,
       "[input0][input1]amix=inputs=2:duration=shortest:weights=0.7 0.3[out]"},
      {"fades and volume",
       {0.5, 0.5},
       {{1, 0.8}},
       {{0, false, false, 0, 2}},
       std::make_shared<Fade>(Fade{0, true, false, 10, 1}),
       "shortest",
       -1,
       "[input0]afade=t=in:st=0:d=2:curve=tri[input0Volume];[input1]volume=volume=0.8[input1Volume];"
       "[input0Volume][input1Volume]amix=inputs=2:duration=shortest:weights=0.5 0.5, "
       "afade=t=out:st=10:d=1:curve=tri[out]"},
      {"first volume entry only, unknown index ignored", {0.5, 0.5}, {{0, 0.25}, {0, 0.9}, {7, 2.0}}, {}, nullptr,
       "shortest", -1,
       "[input0]volume=volume=0.25[input0Volume];[input0Volume][input1]amix=inputs=2:duration=shortest:weights=0.5 "
       "0.5[out]"},
      {"volume and fade on one input", {0.5, 0.5}, {{1, 0.5}}, {{1, true, true, 10, 20}}, nullptr, "shortest", -1,
       "[input1]volume=volume=0.5, afade=t=out:ss=10:ns=20:curve=tri[input1Volume];[input0][input1Volume]"
       "amix=inputs=2:duration=shortest:weights=0.5 0.5[out]"},
      {"no duration, dropout 0", {1.0 / 3, 2.0 / 3}, {}, {}, nullptr, std::nullopt, 0,
       "[input0][input1]amix=inputs=2:dropout_transition=0:weights=0.333333 0.666667[out]"},
  };
  for (const auto& c : cases) {
    auto mixer = Mixer(c.weights);
    mixer->SetVolumes(c.volumes);
    mixer->SetInputFades(c.inputFades);
    mixer->SetOutputFade(c.outputFade);
    mixer->SetDuration(c.duration);
    mixer->SetDropoutTransition(c.dropout);
    EXPECT_EQ(c.description, mixer->BuildFilterDesc()) << c.name;
    EXPECT_EQ(nullptr, mixer->Init()) << c.name;  // FFmpeg parses it, the abuffer text too
  }
}

// Planar float stereo frames of `samples` samples from `signal(channel, i)`,
// stamped in microseconds.
Samples Frames(const std::function<float(int, int64_t)>& signal, int64_t total, int frameSize = 1024,
               int rate = 48000, AVSampleFormat format = AV_SAMPLE_FMT_FLTP) {
  Samples out;
  for (int64_t at = 0; at < total; at += frameSize) {
    // The last frame takes what is left: 1500 samples in frames of 1024 give 1024 and 476.
    const int n = static_cast<int>(std::min<int64_t>(frameSize, total - at));
    auto frame = kor::NewSilentAudioAVFrame(AV_CH_LAYOUT_STEREO, rate, n, format);
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < n; ++i) {
        const float v = signal(c, at + i);
        if (format == AV_SAMPLE_FMT_FLTP) {
          reinterpret_cast<float*>(frame->data[c])[i] = v;
        } else {  // S16, interleaved
          // Scaling by 32767 keeps a full-scale 1.0 inside the 16-bit range, where 32768 would
          // overflow.
          reinterpret_cast<int16_t*>(frame->data[0])[2 * i + c] = static_cast<int16_t>(std::lrint(v * 32767));
        }
      }
    }
    // Worked out from the total position, not by adding frame lengths, so the cut to whole
    // microseconds never builds up. Sample 1024 at 48 kHz is stamped 21333.
    frame->pts = at * 1000000 / rate;
    out.push_back(kor::MakeFrameSample(frame));
  }
  return out;
}

// Feeds the inputs frame by frame in turn, ends them, and returns the mix
// as interleaved stereo floats with the frame sizes seen.
std::vector<float> Mix(AudioSampleMixer* mixer, const std::vector<Samples>& inputs, std::vector<int>* sizes = nullptr) {
  // EXPECT is used throughout because ASSERT only works in functions returning void.
  EXPECT_EQ(nullptr, mixer->Init());
  Samples mixed;
  size_t longest = 0;
  for (const auto& in : inputs) longest = std::max(longest, in.size());
  // One frame per input and round keeps the inputs level in time; an input that has run out is
  // skipped.
  for (size_t k = 0; k < longest; ++k) {
    for (size_t i = 0; i < inputs.size(); ++i) {
      if (k < inputs[i].size()) {
        EXPECT_EQ(nullptr, mixer->SendSample(static_cast<int>(i), inputs[i][k]));
      }
    }
  }
  // Ending the inputs first flushes what the mixer still holds, so the single receive below gets
  // the tail as well.
  EXPECT_EQ(nullptr, mixer->SendEOF());
  mixer->ReceiveSamples(&mixed);
  std::vector<float> out;
  for (const auto& s : mixed) {
    const AVFrame& f = *s->GetFrame();
    EXPECT_EQ(AV_SAMPLE_FMT_FLTP, f.format);
    if (sizes) sizes->push_back(f.nb_samples);
    for (int i = 0; i < f.nb_samples; ++i) {
      for (int c = 0; c < 2; ++c) out.push_back(reinterpret_cast<const float*>(f.data[c])[i]);
    }
  }
  return out;
}

// Interleaves left and right as the machine's own floats. FfmpegMix reads them back as f32le, so
// this relies on a little-endian host.
std::string WriteRaw(const std::string& name, const std::function<float(int, int64_t)>& signal, int64_t total) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "mixer";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / name).string();
  std::ofstream out(path, std::ios::binary);
  for (int64_t i = 0; i < total; ++i) {
    for (int c = 0; c < 2; ++c) {
      const float v = signal(c, i);
      out.write(reinterpret_cast<const char*>(&v), sizeof(v));
    }
  }
  return path;
}

// The description expects pads named [input0], [input1] and so on, so an anull per file renames
// ffmpeg's own pads: [0:a]anull[input0]; comes first, then the text from BuildFilterDesc.
std::vector<float> FfmpegMix(const std::vector<std::string>& raws, const std::string& description) {
  std::string command = "ffmpeg -v error";
  std::string chain;
  for (size_t i = 0; i < raws.size(); ++i) {
    command += " -f f32le -ar 48000 -ac 2 -i '" + raws[i] + "'";
    chain += "[" + std::to_string(i) + ":a]anull[input" + std::to_string(i) + "];";
  }
  // The samples come back on stdout, so error text is dropped to keep it out of them. A failed run
  // then shows up as a wrong size at the caller.
  command += " -filter_complex \"" + chain + description + "\" -map \"[out]\" -f f32le -ar 48000 -ac 2 - 2>/dev/null";
  const std::string bytes = kor_test::Shell(command);
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

// The right channel sounds 110 Hz higher than the left, so swapped channels would not go
// unnoticed.
float Tone(double hz, double level, int channel, int64_t i) {
  return static_cast<float>(level * std::sin(2 * M_PI * (hz + 110 * channel) * i / 48000.0));
}

TEST(AudioSampleMixer, MixesAsTheFfmpegProgramDoes) {
  struct Case {
    const char* name;
    std::vector<double> weights;
    std::vector<Volume> volumes;
    std::vector<Fade> inputFades;
    std::shared_ptr<Fade> outputFade;
    int64_t samples;
  };
  // The lengths cover the fades: 12 s takes in the fade-out from 10 to 11 s, and 48000 samples
  // take in the one from 4800 to 14400.
  const Case cases[] = {
      {"weights 0.7 / 0.3", {0.7, 0.3}, {}, {}, nullptr, 48000},
      {"fades and volume", {0.5, 0.5}, {{1, 0.8}}, {{0, false, false, 0, 2}},
       std::make_shared<Fade>(Fade{0, true, false, 10, 1}), 48000 * 12},
      {"one input at 0.6", {1.0}, {{0, 0.6}}, {}, nullptr, 48000},
      {"fade by samples", {0.5, 0.5}, {}, {{1, true, true, 4800, 9600}}, nullptr, 48000},
  };
  auto a = [](int c, int64_t i) { return Tone(440, 0.5, c, i); };
  auto b = [](int c, int64_t i) { return Tone(1250, 0.4, c, i); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto mixer = Mixer(c.weights);
    mixer->SetVolumes(c.volumes);
    mixer->SetInputFades(c.inputFades);
    mixer->SetOutputFade(c.outputFade);
    std::vector<Samples> inputs = {Frames(a, c.samples)};
    std::vector<std::string> raws = {WriteRaw("a.raw", a, c.samples)};
    if (c.weights.size() > 1) {
      inputs.push_back(Frames(b, c.samples));
      raws.push_back(WriteRaw("b.raw", b, c.samples));
    }
    const auto ours = Mix(mixer.get(), inputs);
    const auto theirs = FfmpegMix(raws, mixer->BuildFilterDesc());
    ASSERT_EQ(theirs.size(), ours.size());
    // Two values per sample, left and right: nothing may be lost or added at either end.
    ASSERT_EQ(static_cast<size_t>(c.samples * 2), ours.size());
    double worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::fabs(double(ours[i]) - theirs[i]));
    // The largest difference, in 16-bit steps: 3 of them are about 0.00009 of full scale.
    EXPECT_LE(worst * 32768, 3.0);
  }
}

TEST(AudioSampleMixer, LevelsFramesAndErrors) {
  // DC 0.5 and 0.25 at weights 0.7 / 0.3.
  {
    auto mixer = Mixer({0.7, 0.3});
    const auto out = Mix(mixer.get(), {Frames([](int, int64_t) { return 0.5f; }, 4096),
                                       Frames([](int, int64_t) { return 0.25f; }, 4096)});
    ASSERT_EQ(8192u, out.size());
    // 0.7 * 0.5 + 0.3 * 0.25 = 0.425. The output is interleaved, so index 4000 is the left channel
    // of sample 2000.
    EXPECT_NEAR(0.425, out[4000], 1e-6);
  }
  // A short input ends with a short frame; 44.1 kHz s16 in odd frame sizes
  // comes out in 1024-sample frames of the declared format.
  {
    auto mixer = Mixer({1.0});
    std::vector<int> sizes;
    const auto out = Mix(mixer.get(), {Frames([](int c, int64_t i) { return Tone(300, 0.5, c, i); }, 44100, 777, 44100,
                                              AV_SAMPLE_FMT_S16)},
                         &sizes);
    ASSERT_GE(sizes.size(), 2u);
    // Only the last frame may be short. Writing i + 1 < size avoids the unsigned wrap that size -
    // 1 would have on an empty list.
    for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(1024, sizes[i]) << i;
    EXPECT_LT(sizes.back(), 1024);
    // 44100 samples at 44.1 kHz last one second, hence 48000 at the output rate. The 64 samples of
    // play allow for the resampler's edges.
    EXPECT_NEAR(48000.0, out.size() / 2.0, 64);
  }
  {
    auto mixer = Mixer({1.0});
    std::vector<int> sizes;
    Mix(mixer.get(), {Frames([](int, int64_t) { return 0.1f; }, 1500, 1500)}, &sizes);
    // One frame of 1500 samples is cut anew into 1024 and 476.
    EXPECT_EQ((std::vector<int>{1024, 476}), sizes);
  }
  // Mixed samples carry output time-base stamps.
  {
    AudioSampleMixer mixer(48000, AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO, AVRational{1, 1000});
    mixer.AddInput(48000, AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO, kUs, 1.0);
    ASSERT_EQ(nullptr, mixer.Init());
    // Nothing is ended here, so the samples received below were ready before any end of input.
    for (const auto& s : Frames([](int, int64_t) { return 0.1f; }, 4096)) ASSERT_EQ(nullptr, mixer.SendSample(0, s));
    Samples mixed;
    mixer.ReceiveSamples(&mixed);
    ASSERT_GE(mixed.size(), 2u);
    EXPECT_EQ(0, mixed[0]->GetFrame()->pts);
    // 1024 * 1000 / 48000 is 21.33, stamped as 21 although the input was stamped in microseconds.
    EXPECT_EQ(21, mixed[1]->GetFrame()->pts);  // 1024 samples in ms
    // Receiving empties the mixer, so a second call without new input finds nothing.
    Samples again;
    mixer.ReceiveSamples(&again);
    EXPECT_TRUE(again.empty());
  }
  // An input out of range, Init without inputs, SendEOF stopping at the
  // first failing input.
  {
    auto none = Mixer({});
    EXPECT_NE(nullptr, none->Init());
    auto mixer = Mixer({0.5, 0.5});
    ASSERT_EQ(nullptr, mixer->Init());
    const auto frames = Frames([](int, int64_t) { return 0.1f; }, 1024);
    EXPECT_NE(nullptr, mixer->SendSample(2, frames[0]));
    EXPECT_NE(nullptr, mixer->SendSample(-1, frames[0]));
    // Input 0 ended, then given 500 more samples that wait in its resampler:
    // ending everything fails on it, and input 1 is left open.
    ASSERT_EQ(nullptr, mixer->SendSample(0, nullptr));
    ASSERT_EQ(nullptr, mixer->SendSample(0, Frames([](int, int64_t) { return 0.1f; }, 500, 500)[0]));
    EXPECT_NE(nullptr, mixer->SendEOF());
    // Input 1 still takes a sample, which shows that SendEOF returned at input 0 before reaching
    // it.
    EXPECT_EQ(nullptr, mixer->SendSample(1, frames[0]));
  }
}

}  // namespace
