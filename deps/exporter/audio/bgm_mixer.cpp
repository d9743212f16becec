/*
 * Joins program audio and music in two stages. Clip or transition samples pass through a
 * first-stage mixer, and PassOn moves its output on at once; silence skips that stage. Both ways
 * meet in MixWithBgm, which first feeds the output mixer enough music to reach the program's time
 * and then the program sample. Open sets up the output mixer's inputs, so it has to succeed before
 * any sample is sent.
 */
#include "audio/bgm_mixer.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

#include "audio/bgm_reader.h"
#include "av_toolbox/frame_utils.h"
#include "llog/llog.h"

namespace kor {

namespace {
constexpr int kSilenceSamples = 1024;
}

// Members are initialized in the order of their declaration, and MakeMixer reads the format fields
// and usTimeBase, so mixer must stay declared after them.
BgmMixer::BgmMixer(int format, int rate, uint64_t layout, AVRational base)
    : sampleRate(rate), sampleFormat(format), channelLayout(layout), timeBase(base), mixer(MakeMixer()) {}

BgmMixer::~BgmMixer() = default;

std::shared_ptr<AudioSampleMixer> BgmMixer::MakeMixer() const {
  return std::make_shared<AudioSampleMixer>(sampleRate, sampleFormat, channelLayout, usTimeBase);
}

// The fade becomes part of the graph text, which the output mixer builds when Open calls its Init.
void BgmMixer::SetFadeOut(std::shared_ptr<AudioSampleMixer::AfadeValue> fade) {
  fadeOut = std::move(fade);
  mixer->SetOutputFade(fadeOut);
}

// The values are only kept here. They are read when the next transition mixer is made; one already
// running keeps its graph.
void BgmMixer::SetTransformParams(const TransformParams& params) {
  transformFades = params.fades;
  transformVolumes = params.volumes;
}

// Inputs are numbered in the order they are added: with music it is 0 and the program 1, without
// music the program is 0. That is why both indices are stored. Inputs are declared in the output
// format, and the mixer's resamplers convert to it.
std::shared_ptr<Error> BgmMixer::Open(const std::vector<std::shared_ptr<ExporterFileClip>>& musicClips,
                                      double musicWeight) {
  if (!musicClips.empty()) {
    bgmReader = std::make_shared<BgmReader>(musicClips);
    if (auto error = bgmReader->Open()) return error;
    if (const auto track = bgmReader->GetTrack()) {
      bgmSampleRate = track->GetSampleRate();
      bgmSampleFormat = track->GetFormat();
      bgmChannelLayout = track->GetChannelLayout();
    }
    // The reader stamps its units by the samples delivered.
    bgmTimeBase = AVRational{1, bgmReader->sampleRate()};
    bgmInput = mixer->AddInput(sampleRate, sampleFormat, channelLayout, usTimeBase, musicWeight);
  }
  audioInput = mixer->AddInput(sampleRate, sampleFormat, channelLayout, usTimeBase,
                               musicClips.empty() ? 1.0 : 1.0 - musicWeight);
  return mixer->Init();
}

std::shared_ptr<MediaSample> BgmMixer::InMicroseconds(const std::shared_ptr<MediaSample>& sample, AVRational from) const {
  // A new reference, so that the caller's frame keeps its own stamp.
  auto frame = WrapAVFrame(av_frame_clone(sample->GetFrame().get()));
  // Cloning fails only for lack of memory, and callers turn the null into ENOMEM.
  if (!frame) return nullptr;
  if (frame->pts != AV_NOPTS_VALUE) frame->pts = av_rescale_q(frame->pts, from, usTimeBase);
  return MakeFrameSample(frame);
}

// bgmTime is the start of the last music unit fed, so the loop stops once a unit starts after the
// program's time. With units at 0, 21 and 43 ms and the program at 30, all three go in. Without
// this lead the output mixer would have to wait for music before mixing the program sample.
std::shared_ptr<Error> BgmMixer::MixWithBgm(int64_t programMs, const std::shared_ptr<MediaSample>& sample) {
  if (bgmReader && !bgmEnded) {
    while (programMs >= bgmTime) {
      std::shared_ptr<MediaUnit> unit;
      if (auto error = bgmReader->NextUnit(unit)) return error;
      if (!unit) {
        mixer->SendSample(bgmInput, nullptr);
        bgmEnded = true;
        break;
      }
      for (const auto& music : unit->samples) {
        if (!music || !music->GetFrame()) continue;
        auto stamped = InMicroseconds(music, bgmTimeBase);
        if (!stamped) return MakeAVError(AVERROR(ENOMEM), "AudioMixer add frame");
        if (auto error = mixer->SendSample(bgmInput, stamped)) return error;
      }
      bgmTime = unit->time;
    }
  }
  return mixer->SendSample(audioInput, sample);
}

// First-stage mixers stamp in microseconds, which the output mixer's input also expects, so
// samples go on unchanged; only the time that paces the music is turned into milliseconds.
std::shared_ptr<Error> BgmMixer::PassOn(AudioSampleMixer& stage) {
  std::vector<std::shared_ptr<MediaSample>> mixed;
  stage.ReceiveSamples(&mixed);
  for (const auto& sample : mixed) {
    const int64_t pts = sample->GetFrame()->pts;
    if (auto error = MixWithBgm(av_rescale_q(pts, usTimeBase, msTimeBase), sample)) return error;
  }
  return nullptr;
}

std::shared_ptr<Error> BgmMixer::SendAudioSample(const std::shared_ptr<MediaSample>& sample) {
  // The transition is ended first so that its tail reaches the output mixer ahead of the new
  // clip's audio.
  if (transformMixer) {
    if (auto error = TranformMixerSendEOF()) return error;
  }
  // The mixer is made on the first sample and takes clipVolume then. A volume set later counts
  // only after AudioMixerSendEOF, or a transition, has ended this mixer.
  if (!audioMixer) {
    auto made = MakeMixer();
    made->AddInput(sampleRate, sampleFormat, channelLayout, usTimeBase, 1.0);
    made->SetVolumes({AudioSampleMixer::VolumeValue{0, clipVolume}});
    if (auto error = made->Init()) return error;
    audioMixer = made;
  }
  std::shared_ptr<MediaSample> stamped;
  if (sample && sample->GetFrame()) {
    stamped = InMicroseconds(sample, clipTimeBase);
    if (!stamped) return MakeAVError(AVERROR(ENOMEM), "AudioMixer add frame");
  }
  if (auto error = audioMixer->SendSample(0, stamped)) return error;
  return PassOn(*audioMixer);
}

std::shared_ptr<Error> BgmMixer::SendTransformSample(int index, const std::shared_ptr<MediaSample>& sample) {
  if (audioMixer) {
    if (auto error = AudioMixerSendEOF()) return error;
  }
  if (!transformMixer) {
    auto made = MakeMixer();
    // Volumes and fades refer to inputs by index, so the order of these two calls decides which
    // clip they apply to.
    made->AddInput(sampleRate, sampleFormat, channelLayout, usTimeBase, 0.5);
    made->AddInput(sampleRate, sampleFormat, channelLayout, usTimeBase, 0.5);
    made->SetVolumes(transformVolumes);
    made->SetInputFades(transformFades);
    if (auto error = made->Init()) return error;
    transformMixer = made;
  }
  std::shared_ptr<MediaSample> stamped;
  if (sample && sample->GetFrame()) {
    stamped = InMicroseconds(sample, transformTimeBase);
    if (!stamped) return MakeAVError(AVERROR(ENOMEM), "AudioMixer add frame");
  }
  if (auto error = transformMixer->SendSample(index, stamped)) return error;
  return PassOn(*transformMixer);
}

// Neither first-stage mixer is ended here, so call SendEOF first if one was in use, or its tail
// would arrive after the silence. At 48000 Hz a block lasts about 21 ms.
std::shared_ptr<Error> BgmMixer::SendSilence(int64_t time, AVRational base) {
  auto frame = NewSilentAudioAVFrame(channelLayout, sampleRate, kSilenceSamples, sampleFormat);
  if (!frame) return MakeAVError(AVERROR(ENOMEM), "AudioMixer silence");
  frame->pts = av_rescale_q(time, base, usTimeBase);
  return MixWithBgm(av_rescale_q(time, base, msTimeBase), MakeFrameSample(frame));
}

// The tail is collected before the reset, which would otherwise discard it. A stage that was never
// started is no error, so callers need not check.
std::shared_ptr<Error> BgmMixer::EndStage(std::shared_ptr<AudioSampleMixer>& stage, const char* name) {
  if (!stage) return nullptr;
  if (auto error = stage->SendEOF()) return error;
  if (auto error = PassOn(*stage)) return error;
  stage.reset();
  LOG(INFO) << "bgmmixer " << name << " mixer send EOF ";
  return nullptr;
}

std::shared_ptr<Error> BgmMixer::AudioMixerSendEOF() { return EndStage(audioMixer, "audio"); }

std::shared_ptr<Error> BgmMixer::TranformMixerSendEOF() { return EndStage(transformMixer, "tranform"); }

std::shared_ptr<Error> BgmMixer::SendEOF() {
  if (auto error = AudioMixerSendEOF()) return error;
  return TranformMixerSendEOF();
}

// Call SendEOF before this: a first-stage tail passed on later would reach an input that has
// already ended.
std::shared_ptr<Error> BgmMixer::MixerSendEOF() { return mixer->SendEOF(); }

void BgmMixer::ReceiveSamples(std::vector<std::shared_ptr<MediaSample>>& samples) {
  // Samples the caller already had in the vector carry output stamps, so only those added now are
  // rescaled. In a 1/48000 time base, 21333 microseconds become 1024.
  const size_t first = samples.size();
  mixer->ReceiveSamples(&samples);
  for (size_t i = first; i < samples.size(); ++i) {
    AVFrame* frame = samples[i]->GetFrame().get();
    if (frame && frame->pts != AV_NOPTS_VALUE) frame->pts = av_rescale_q(frame->pts, usTimeBase, timeBase);
  }
}

}  // namespace kor
