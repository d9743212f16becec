#pragma once

// Mixes the audio of several tracks into one stream with libavfilter's
// amix: one abuffer per input (each behind its own resampler), one amix
// with a weight per input, one abuffersink in the mixer's output format.
// Every mixed frame comes out with the metadata of each input still running.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "av_toolbox/error.h"
#include "av_toolbox/media_sample.h"

struct AVFilterGraph;
struct AVFilterContext;

namespace kor {

class AudioResampler;

struct MixedAudioSample {
  std::shared_ptr<MediaSample> sample;
  std::vector<std::shared_ptr<MediaSampleMeta>> inputMetas;
};

class AudioMixer {
 public:
  struct Input {
    int trackId = -1;
    AVRational timeBase{0, 1};
    int sampleRate = 0;
    int sampleFormat = -1;
    uint64_t channelLayout = 0;
    float weight = 1.0f;
    std::string name;
    AVFilterContext* sourceCtx = nullptr;
    std::shared_ptr<AudioResampler> resampler;
    std::shared_ptr<MediaSampleMeta> lastMeta;
    bool ended = false;
  };

  AudioMixer(int sample_rate, int sample_format, uint64_t channel_layout);
  ~AudioMixer();

  AudioMixer(const AudioMixer&) = delete;
  AudioMixer& operator=(const AudioMixer&) = delete;

  void SetOutputTimeBase(AVRational time_base) { outTimeBase_ = time_base; }
  void SetDropoutTransition(int value) { dropoutTransition_ = value; }
  void SetDuration(const std::string& mode) { duration_ = mode; }

  // All inputs are added before the first sample.
  void AddInput(int track_id, AVRational time_base, int sample_rate, int sample_format, uint64_t channel_layout,
                double weight);
  // Feeds one sample of a track; a null sample ends the track. Failures
  // are kept and reported by RecvSamples.
  void SendSample(int track_id, const std::shared_ptr<MediaSample>& sample);
  void SendEOF(int track_id);
  std::shared_ptr<Error> RecvSamples(std::vector<std::shared_ptr<MixedAudioSample>>* out);

  // The filter-graph description ("[in0][in1]amix=inputs=2:...[out]").
  std::string FilterDescription() const;
  AVRational output_time_base() const { return outTimeBase_; }

 private:
  Input& GetInputOfTrack(int track_id);
  void Init();
  std::shared_ptr<Error> Pull(std::vector<std::shared_ptr<MediaSample>>* out);

  std::vector<std::shared_ptr<Input>> inputs_;
  int outSampleRate_;
  int outSampleFormat_;
  uint64_t outChannelLayout_;
  AVFilterContext* sinkCtx_ = nullptr;
  AVFilterGraph* graph_ = nullptr;
  bool initialized_ = false;
  std::shared_ptr<Error> error_;
  int dropoutTransition_ = -1;
  std::string duration_ = "shortest";
  AVRational outTimeBase_{0, 1000};
  std::vector<std::shared_ptr<MixedAudioSample>> outQueue_;
};

}  // namespace kor
