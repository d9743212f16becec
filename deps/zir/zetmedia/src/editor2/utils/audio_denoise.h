#pragma once

// Noise suppression of decoded audio, per clip, with a background weight
// and a voice weight.
//
//   AudioSampleDenoise   samples of any format -> 48 kHz S16 mono channels,
//                        one AudioDenoise each, and back to the input format
//   AudioDenoise         one mono channel in 1024-sample frames: level 0.85,
//                        speexdsp's suppressor, and a mix of that (background
//                        weight) with the voice denoiser's result (voice weight)
//   RnnDenoiseSync       the voice denoiser's 480-sample blocks, written back
//                        into the frames in place

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "av_toolbox/error.h"
#include "av_toolbox/media_sample.h"

struct AVFrame;

namespace kor {

class AudioMixer;
class AudioResampler;
namespace rnn {
struct DenoiseState;
}

class RnnDenoiseSync {
 public:
  RnnDenoiseSync();
  ~RnnDenoiseSync();
  RnnDenoiseSync(const RnnDenoiseSync&) = delete;
  RnnDenoiseSync& operator=(const RnnDenoiseSync&) = delete;

  void SendFrame(const std::shared_ptr<AVFrame>& frame);
  void SendEof();
  std::shared_ptr<AVFrame> RecvFrame();

 private:
  rnn::DenoiseState* state_ = nullptr;
  std::shared_ptr<AVFrame> pending_;
  int readPos_ = 0;
  int writePos_ = 0;
  // The read position has moved on into the frame sent last.
  bool readInNew_ = false;
  std::deque<std::shared_ptr<AVFrame>> finished_;
  bool ended_ = false;
  bool firstBlock_ = true;
};

class AudioDenoise {
 public:
  static constexpr int kFrameSamples = 1024;

  AudioDenoise(AVRational time_base, float background_weight, float voice_weight);
  ~AudioDenoise();
  AudioDenoise(const AudioDenoise&) = delete;
  AudioDenoise& operator=(const AudioDenoise&) = delete;

  void SendFrame(const std::shared_ptr<AVFrame>& frame);
  void SendEof();
  std::shared_ptr<AVFrame> RecvFrame();

 private:
  void CollectMixed();
  void Mix(const std::shared_ptr<AVFrame>& background);

  struct SpeexState;
  std::unique_ptr<SpeexState> speex_;
  RnnDenoiseSync rnn_;
  std::shared_ptr<AudioMixer> mixer_;
  bool ended_ = false;
  // The preprocessor hands out the frame before the one it is given: the
  // input frame whose samples it still holds (its timing goes with them).
  std::shared_ptr<AVFrame> held_;
  std::deque<std::shared_ptr<AVFrame>> output_;
};

class AudioSampleDenoise {
 public:
  AudioSampleDenoise(AVRational time_base, float background_weight, float voice_weight);
  ~AudioSampleDenoise();

  std::shared_ptr<Error> SendSample(const std::shared_ptr<MediaSample>& sample);
  // A null error with a null sample: nothing is ready yet.
  std::shared_ptr<Error> RecvSample(std::shared_ptr<MediaSample>& sample);
  // The input has ended: everything still held comes out, the clip's
  // duration is kept (padding added for the 1024-sample blocks is cut).
  void SendEof();

  struct MetaInfo {
    int64_t pts = 0;
    std::shared_ptr<MediaSampleMeta> meta;
  };

 private:
  std::shared_ptr<Error> SendConverted(std::vector<std::shared_ptr<AVFrame>>& frames);
  std::shared_ptr<Error> JoinChannels(bool* produced, bool* consumed);
  void TrimToInput(std::shared_ptr<AVFrame>& frame, bool* drop);

  AVRational timeBase_;
  float backgroundWeight_;
  float voiceWeight_;
  int channels_ = 1;
  uint64_t channelLayout_ = 4;
  std::shared_ptr<AudioResampler> inConverter_;
  std::shared_ptr<AudioResampler> outConverter_;
  std::vector<std::shared_ptr<AudioDenoise>> denoisers_;
  std::list<MetaInfo> pendingMeta_;
  std::shared_ptr<MediaSampleMeta> lastMeta_;
  std::list<std::shared_ptr<MediaSample>> outSamples_;

  // End of stream: what came in, so that padding can be cut from what
  // goes out (input rate, samples).
  bool ended_ = false;
  bool outFlushed_ = false;
  int inputRate_ = 0;
  int64_t inputSamples_ = 0;
  int64_t outputSamples_ = 0;
};

}  // namespace kor
