#pragma once

// Converts decoded audio frames to one output sample format, channel layout
// and rate with libswresample, keeping timestamps right across the
// conversion delay, and optionally re-cuts the result into frames of a
// fixed number of samples.

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

struct AVFrame;
struct SwrContext;

namespace kor {

// Test seam: the conversion call of every resampler in the process (null
// restores swr_convert), so that tests can make a conversion fail.
using SwrConvertFunction = int (*)(SwrContext*, uint8_t**, int, const uint8_t**, int);
void SetSwrConvertForTesting(SwrConvertFunction function);

class AudioResampler {
 public:
  // Unit 1: microseconds (1/1000000); any other value: milliseconds.
  explicit AudioResampler(int unit);
  explicit AudioResampler(AVRational time_base);
  ~AudioResampler();

  AudioResampler(const AudioResampler&) = delete;
  AudioResampler& operator=(const AudioResampler&) = delete;

  // Unset outputs (-1 / 0) are taken from the first input frame.
  void SetOutSampleFormat(int format) { outSampleFormat_ = format; }
  void SetOutChannelLayout(int channels, uint64_t layout) {
    outChannels_ = channels;
    outChannelLayout_ = layout;
  }
  void SetOutSampleRate(int rate) { outSampleRate_ = rate; }
  // 0: hand converted frames out as they come.
  void SetOutFrameSize(int samples) { outFrameSize_ = samples; }

  // Converts `input` and appends every complete output frame; a null input
  // flushes. Returns 0, or the negative FFmpeg code of a failed conversion
  // (the frame is then dropped).
  int Convert(const AVFrame* input, std::vector<std::shared_ptr<AVFrame>>* out);
  int Flush(std::vector<std::shared_ptr<AVFrame>>* out) { return Convert(nullptr, out); }

  // Samples held by the conversion context, in milliseconds.
  int GetDelayMs() const;
  // Drops every queued frame and the context; the next frame starts anew.
  void Reset();

  AVRational time_base() const { return timeBase_; }

 private:
  struct Pending {
    std::shared_ptr<AVFrame> frame;
    int consumed = 0;
  };

  std::shared_ptr<AVFrame> NewOutputFrame(const AVFrame* props, int samples) const;
  int PushDelayed();
  void Output(std::vector<std::shared_ptr<AVFrame>>* out, bool flush);
  // Time-base ticks of `samples` samples at `rate` Hz.
  int64_t SamplesToTicks(int64_t samples, int rate) const;

  int outSampleFormat_ = -1;
  int outChannels_ = 0;
  uint64_t outChannelLayout_ = 0;
  int outSampleRate_ = 0;
  int outFrameSize_ = 0;
  SwrContext* swr_ = nullptr;
  std::list<Pending> out_frames_;
  AVRational timeBase_;
  int lastSampleFormat_ = 0;
  int lastSampleRate_ = 0;
  uint64_t lastChannelLayout_ = 0;
  std::shared_ptr<AVFrame> template_;
};

// The channel-layout mask of a frame (its native layout, or the default
// layout of its channel count).
uint64_t FrameChannelLayout(const AVFrame* frame);

}  // namespace kor
