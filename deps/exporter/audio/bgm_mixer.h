#pragma once

// The audio track of an export: the program audio (a clip's own audio, the
// two clips of a transition cross-faded, or silence) mixed with background
// music, with an optional fade-out of the whole mix.
//
//   auto mixer = std::make_shared<BgmMixer>(AV_SAMPLE_FMT_FLTP, 48000, AV_CH_LAYOUT_STEREO, AVRational{1, 48000});
//   mixer->SetFadeOut(fade);              // before Open, or not at all
//   mixer->Open(musicClips, 0.3);         // music at 0.3, program at 0.7
//   mixer->SetClipVolume(v); mixer->SetClipTimeBase(tb);
//   mixer->SendAudioSample(sample);  mixer->ReceiveSamples(out);   // per clip sample
//   mixer->SendEOF();                     // a clip's audio ends
//   mixer->MixerSendEOF(); mixer->ReceiveSamples(out);              // the export ends
//
// A clip mixer (one input at the clip's volume) and a transition mixer
// (two inputs of 0.5 with their own volumes and fades) alternate in front
// of the output mixer; starting one ends the other. All three count in
// microseconds; the samples handed out are stamped in the output time base.

#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "audio/audio_sample_mixer.h"
#include "av_toolbox/error.h"
#include "av_toolbox/media_sample.h"

namespace kor {

class BgmReader;
class ExporterFileClip;

class BgmMixer {
 public:
  struct TransformParams {
    std::vector<AudioSampleMixer::AfadeValue> fades;
    std::vector<AudioSampleMixer::VolumeValue> volumes;
  };

  BgmMixer(int sampleFormat, int sampleRate, uint64_t channelLayout, AVRational timeBase);
  ~BgmMixer();
  BgmMixer(const BgmMixer&) = delete;
  BgmMixer& operator=(const BgmMixer&) = delete;

  // No clips: the program alone at weight 1.0.
  std::shared_ptr<Error> Open(const std::vector<std::shared_ptr<ExporterFileClip>>& musicClips, double musicWeight);
  void SetClipVolume(double volume) { clipVolume = volume; }
  void SetClipTimeBase(AVRational timeBase) { clipTimeBase = timeBase; }
  void SetTransformTimeBase(AVRational timeBase) { transformTimeBase = timeBase; }
  // Only a fade set before Open is applied.
  void SetFadeOut(std::shared_ptr<AudioSampleMixer::AfadeValue> fade);
  void SetTransformParams(const TransformParams& params);

  // A null sample ends the clip's audio input.
  std::shared_ptr<Error> SendAudioSample(const std::shared_ptr<MediaSample>& sample);
  // `index` 0: the ending clip, 1: the starting clip.
  std::shared_ptr<Error> SendTransformSample(int index, const std::shared_ptr<MediaSample>& sample);
  // One block of 1024 silent samples at `time` (in `timeBase`).
  std::shared_ptr<Error> SendSilence(int64_t time, AVRational timeBase);
  std::shared_ptr<Error> AudioMixerSendEOF();
  std::shared_ptr<Error> TranformMixerSendEOF();
  // Ends the clip mixer, then the transition mixer.
  std::shared_ptr<Error> SendEOF();
  // Ends every input of the output mixer.
  std::shared_ptr<Error> MixerSendEOF();
  // Appends the mixed samples collected so far, stamped in the output time base.
  void ReceiveSamples(std::vector<std::shared_ptr<MediaSample>>& samples);

 private:
  std::shared_ptr<AudioSampleMixer> MakeMixer() const;
  // Feeds the music up to `programMs`, then the program sample.
  std::shared_ptr<Error> MixWithBgm(int64_t programMs, const std::shared_ptr<MediaSample>& sample);
  // Hands a first-stage mixer's output on to the output mixer.
  std::shared_ptr<Error> PassOn(AudioSampleMixer& stage);
  // `sample`'s frame (a new reference) restamped from `from` to microseconds.
  std::shared_ptr<MediaSample> InMicroseconds(const std::shared_ptr<MediaSample>& sample, AVRational from) const;
  std::shared_ptr<Error> EndStage(std::shared_ptr<AudioSampleMixer>& stage, const char* name);

  int sampleRate;
  int sampleFormat;
  uint64_t channelLayout;
  AVRational timeBase;
  int bgmSampleRate = 0;
  int bgmSampleFormat = 0;
  uint64_t bgmChannelLayout = 0;
  AVRational bgmTimeBase{1, 48000};
  const AVRational msTimeBase{1, 1000};
  const AVRational usTimeBase{1, 1000000};
  AVRational clipTimeBase{1, 48000};
  AVRational transformTimeBase{1, 48000};
  std::shared_ptr<AudioSampleMixer> mixer;
  std::shared_ptr<AudioSampleMixer> audioMixer;
  std::shared_ptr<AudioSampleMixer> transformMixer;
  std::shared_ptr<BgmReader> bgmReader;
  int64_t bgmTime = 0;
  bool bgmEnded = false;
  int bgmInput = -1;
  int audioInput = -1;
  double clipVolume = 1.0;
  std::shared_ptr<AudioSampleMixer::AfadeValue> fadeOut;
  std::vector<AudioSampleMixer::AfadeValue> transformFades;
  std::vector<AudioSampleMixer::VolumeValue> transformVolumes;
};

}  // namespace kor
