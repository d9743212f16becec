/*
 * Builds sine waves in FFmpeg frames, so the audio tests can compare output with input they can
 * calculate. Tone fills a frame, ToneSample wraps one as a MediaSample, and TotalSamples adds up
 * lengths, since output may be split into different blocks than the input.
 */
#pragma once

// Tone frames for the audio tests.

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <cmath>
#include <memory>
#include <vector>

#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_sample.h"

namespace kor {
namespace test {

// `samples` of a tone at `hz` (per channel: hz * (channel + 1)), amplitude
// `amp`, starting at stream sample `first`, in S16 or FLTP.
inline std::shared_ptr<AVFrame> Tone(int rate, int channels, int samples, int64_t first, int64_t pts,
                                     int format = AV_SAMPLE_FMT_S16, double hz = 440, double amp = 8000) {
  auto frame = NewAVFrame();
  frame->format = format;
  av_channel_layout_default(&frame->ch_layout, channels);
  frame->sample_rate = rate;
  frame->nb_samples = samples;
  frame->pts = pts;
  // The buffer size follows from format, channel layout and sample count, so these must be set
  // before this call.
  av_frame_get_buffer(frame.get(), 0);
  for (int c = 0; c < channels; ++c) {
    for (int i = 0; i < samples; ++i) {
      // The phase counts from the start of the stream, so a frame with first = 960 continues one
      // that held samples 0 to 959 without a jump.
      const double v = amp * std::sin(2 * M_PI * hz * (c + 1) * static_cast<double>(first + i) / rate);
      if (format == AV_SAMPLE_FMT_S16) {
        reinterpret_cast<int16_t*>(frame->data[0])[i * channels + c] = static_cast<int16_t>(std::lrint(v));
      } else if (format == AV_SAMPLE_FMT_S16P) {
        reinterpret_cast<int16_t*>(frame->extended_data[c])[i] = static_cast<int16_t>(std::lrint(v));
      } else {
        // A format other than S16 and S16P is written as planar float; the default amplitude 8000
        // becomes about 0.244.
        reinterpret_cast<float*>(frame->extended_data[c])[i] = static_cast<float>(v / 32768.0);
      }
    }
  }
  return frame;
}

inline std::shared_ptr<MediaSample> ToneSample(int rate, int channels, int samples, int64_t first, int64_t pts,
                                               int format = AV_SAMPLE_FMT_S16) {
  return MakeFrameSample(Tone(rate, channels, samples, first, pts, format));
}

inline int64_t TotalSamples(const std::vector<std::shared_ptr<MediaSample>>& samples) {
  int64_t total = 0;
  for (const auto& s : samples) total += s->GetFrame()->nb_samples;
  return total;
}

}  // namespace test
}  // namespace kor
