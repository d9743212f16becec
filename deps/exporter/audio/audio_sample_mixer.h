#pragma once

// Mixes a few audio streams into one through a libavfilter graph: one
// abuffer per input (each fed through its own resampler into the input's
// declared format in 1024-sample frames), an optional gain and fade per
// input, amix with per-input weights, an optional fade of the mix, and an
// abuffersink in the output format.
//
//   AudioSampleMixer mixer(48000, AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO, {1, 1000000});
//   mixer.AddInput(48000, AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO, {1, 1000000}, 0.7);
//   mixer.AddInput(48000, AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO, {1, 1000000}, 0.3);
//   mixer.Init();
//   mixer.SendSample(0, music); mixer.SendSample(1, voice);
//   mixer.ReceiveSamples(&mixed);
//   mixer.SendEOF(); mixer.ReceiveSamples(&mixed);

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "av_toolbox/error.h"
#include "av_toolbox/media_sample.h"

struct AVFilterContext;
struct AVFrame;
struct AVFilterGraph;
struct AVFilterInOut;

namespace kor {

class AudioResampler;

class AudioSampleMixer {
 public:
  struct AfadeValue {
    int32_t index = 0;    // the input (not read for the output fade)
    bool fadeOut = false;
    bool bySamples = false;  // start and length in samples, else in seconds
    double start = 0;
    double length = 0;
  };
  struct VolumeValue {
    int32_t index = 0;
    double volume = 1.0;
  };

  AudioSampleMixer(int sampleRate, int sampleFormat, uint64_t channelLayout, AVRational timeBase);
  ~AudioSampleMixer();
  AudioSampleMixer(const AudioSampleMixer&) = delete;
  AudioSampleMixer& operator=(const AudioSampleMixer&) = delete;

  // The new input's index (0, 1, ...).
  int AddInput(int sampleRate, int sampleFormat, uint64_t channelLayout, AVRational timeBase, double weight);
  // Before Init.
  void SetVolumes(std::vector<VolumeValue> volumes) { volumes_ = std::move(volumes); }
  void SetInputFades(std::vector<AfadeValue> fades) { inputFades_ = std::move(fades); }
  void SetOutputFade(std::shared_ptr<AfadeValue> fade) { outputFade_ = std::move(fade); }
  void SetDropoutTransition(int value) { dropoutTransition_ = value; }
  // None leaves amix's duration option out.
  void SetDuration(std::optional<std::string> duration) { duration_ = std::move(duration); }

  std::shared_ptr<Error> Init();
  // A null sample ends input `index`.
  std::shared_ptr<Error> SendSample(int index, const std::shared_ptr<MediaSample>& sample);
  // Appends the mixed samples made so far, once each.
  void ReceiveSamples(std::vector<std::shared_ptr<MediaSample>>* samples);
  // Ends every input: first every resampler's rest goes in, then the ends,
  // so no input's tail is cut; stops at the first error.
  std::shared_ptr<Error> SendEOF();

  // The graph text Init parses.
  std::string BuildFilterDesc() const;

 private:
  struct Input {
    double weight = 1.0;
    std::string name;
    int sampleRate = 0;
    int sampleFormat = 0;
    uint64_t channelLayout = 0;
    AVRational timeBase{1, 1000000};
    std::shared_ptr<AudioResampler> resampler;
    AVFilterContext* source = nullptr;
    AVFilterInOut* inOut = nullptr;
  };

  static std::string FadeText(const AfadeValue& fade);
  std::shared_ptr<Error> AddFrames(Input& input, const std::vector<std::shared_ptr<AVFrame>>& frames);
  // The resampler's rest into the graph; then the end of the input.
  std::shared_ptr<Error> FlushInput(int index);
  std::shared_ptr<Error> EndInput(int index);
  std::shared_ptr<Error> PullMixed();
  void FreeInOuts();

  std::vector<std::shared_ptr<Input>> inputs_;
  int sampleRate_;
  int sampleFormat_;
  uint64_t channelLayout_;
  AVRational timeBase_;
  std::string outputName_ = "out";
  AVFilterContext* sink_ = nullptr;
  AVFilterInOut* sinkInOut_ = nullptr;
  AVFilterGraph* graph_ = nullptr;
  bool ready_ = false;  // Init succeeded
  std::vector<std::shared_ptr<MediaSample>> output_;
  int dropoutTransition_ = -1;
  std::optional<std::string> duration_ = std::string("shortest");
  std::shared_ptr<AfadeValue> outputFade_;
  std::vector<AfadeValue> inputFades_;
  std::vector<VolumeValue> volumes_;
};

}  // namespace kor
