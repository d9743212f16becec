#pragma once

// Single-input, single-output audio filters: decoded audio samples through
// a libavfilter graph "abuffer -> <description> -> abuffersink". The graph
// is built from the first sample and rebuilt when the input format changes;
// the first error is permanent. Output timestamps are in milliseconds.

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

class AudioSampleDenoise;

class SisoFilter {
 public:
  explicit SisoFilter(AVRational time_base);
  virtual ~SisoFilter();

  SisoFilter(const SisoFilter&) = delete;
  SisoFilter& operator=(const SisoFilter&) = delete;

  // Feeds one sample (null: end of stream) and appends every sample the
  // graph has ready. Null result means success.
  virtual std::shared_ptr<Error> Filter(const std::shared_ptr<MediaSample>& input,
                                        std::vector<std::shared_ptr<MediaSample>>* output);
  // The graph description between source and sink.
  virtual std::string GenFilterDesc() = 0;

 protected:
  // Builds the graph, or rebuilds it (draining the old one into `output`)
  // when the format differs from the last input's.
  void Init(int sample_rate, uint64_t channel_layout, int sample_format,
            std::vector<std::shared_ptr<MediaSample>>* output);
  void FreeGraph();

  int outSampleRate_ = 0;
  uint64_t inChannelLayout_ = 0;
  int outSampleFormat_ = -1;
  MediaSampleMeta meta_;
  int lastSampleRate_ = 0;
  int lastSampleFormat_ = -1;
  AVRational timeBase_;
  AVFilterContext* sourceCtx_ = nullptr;
  AVFilterContext* sinkCtx_ = nullptr;
  AVFilterGraph* graph_ = nullptr;
  std::shared_ptr<Error> error_;
  bool initialized_ = false;
};

// Gain: "volume=<volume>".
class AudioVolume : public SisoFilter {
 public:
  AudioVolume(double volume, AVRational time_base) : SisoFilter(time_base), volume_(volume) {}
  std::string GenFilterDesc() override;

 private:
  double volume_;
};

// Fade-in from the clip's start and fade-out to its end (milliseconds),
// or a plain copy when both are zero.
class AFadeFilter : public SisoFilter {
 public:
  AFadeFilter(int64_t fade_in_ms, int64_t fade_out_ms, int64_t start_ms, int64_t end_ms, AVRational time_base)
      : SisoFilter(time_base), fadeIn_(fade_in_ms), fadeOut_(fade_out_ms), start_(start_ms), end_(end_ms) {}
  std::string GenFilterDesc() override;

 private:
  int64_t fadeIn_, fadeOut_, start_, end_;
};

// Noise suppression: forwards to the sample denoiser, no filter graph.
class RnnDenoiseFilter : public SisoFilter {
 public:
  RnnDenoiseFilter(float background_weight, float voice_weight, AVRational time_base);
  std::shared_ptr<Error> Filter(const std::shared_ptr<MediaSample>& input,
                                std::vector<std::shared_ptr<MediaSample>>* output) override;
  std::string GenFilterDesc() override { return {}; }

 private:
  std::shared_ptr<AudioSampleDenoise> denoise_;
};

// Runs samples through filters in order; a null sample flushes them all.
class SisoFilterChain {
 public:
  explicit SisoFilterChain(std::vector<std::shared_ptr<SisoFilter>> filters) : filters_(std::move(filters)) {}
  std::shared_ptr<Error> Filter(const std::shared_ptr<MediaSample>& input,
                                std::vector<std::shared_ptr<MediaSample>>* output);

 private:
  std::vector<std::shared_ptr<SisoFilter>> filters_;
  std::shared_ptr<Error> error_;
};

}  // namespace kor
