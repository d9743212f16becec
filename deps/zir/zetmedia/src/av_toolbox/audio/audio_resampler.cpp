/*
 * Converts audio frames to one output format, layout and rate with libswresample, and can recut
 * the result into frames of a fixed size. Convert sets up a new context when the input's
 * parameters change, queues the converted samples in out_frames_, and lets Output move them to the
 * caller. template_ keeps the properties of the latest input, from which PushDelayed dates the
 * samples still held inside the context. A null input drains what is held, while Reset discards
 * it.
 */
#include "av_toolbox/audio/audio_resampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <atomic>
#include <cstring>

#include "av_toolbox/error.h"
#include "av_toolbox/frame_utils.h"
#include "llog/llog.h"

namespace kor {

// A layout that is not native is replaced by the default one for its channel count, so 2 channels
// without a mask count as stereo. The result is 0 when that count has no native default.
uint64_t FrameChannelLayout(const AVFrame* frame) {
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE) return frame->ch_layout.u.mask;
  AVChannelLayout layout;
  av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
  const uint64_t mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
  av_channel_layout_uninit(&layout);
  return mask;
}

namespace {

std::atomic<SwrConvertFunction> g_convert{nullptr};

int SwrConvert(SwrContext* swr, uint8_t** out, int out_count, const uint8_t** in, int in_count) {
  // Loaded once, so the pointer that is tested is also the one called, even if another thread
  // swaps it in between.
  const SwrConvertFunction convert = g_convert.load();
  return convert ? convert(swr, out, out_count, in, in_count) : swr_convert(swr, out, out_count, in, in_count);
}


void SetFrameLayout(AVFrame* frame, int channels, uint64_t mask) {
  av_channel_layout_uninit(&frame->ch_layout);
  // The mask is used only if it names exactly as many channels as the frame has: a stereo mask
  // with 6 channels falls back to the default 6-channel layout.
  if (mask != 0 && av_popcount64(mask) == channels) {
    av_channel_layout_from_mask(&frame->ch_layout, mask);
  } else {
    av_channel_layout_default(&frame->ch_layout, channels);
  }
}

}  // namespace

void SetSwrConvertForTesting(SwrConvertFunction function) { g_convert.store(function); }

// A unit of 1 selects microsecond timestamps; any other value selects milliseconds.
AudioResampler::AudioResampler(int unit) : timeBase_(unit == 1 ? AVRational{1, 1000000} : AVRational{1, 1000}) {
  template_ = NewAVFrame();
}

AudioResampler::AudioResampler(AVRational time_base) : timeBase_(time_base) { template_ = NewAVFrame(); }

AudioResampler::~AudioResampler() { swr_free(&swr_); }

int64_t AudioResampler::SamplesToTicks(int64_t samples, int rate) const {
  if (rate <= 0 || timeBase_.num == 0) return 0;
  // Rounds toward zero: 1024 samples at 48000 Hz in a 1/1000 time base are 1024000 / 48000 = 21
  // ticks.
  return samples * timeBase_.den / (static_cast<int64_t>(timeBase_.num) * rate);
}

std::shared_ptr<AVFrame> AudioResampler::NewOutputFrame(const AVFrame* props, int samples) const {
  auto frame = NewAVFrame();
  // This copies the timestamp as well, so callers set pts afterwards where the new frame starts at
  // another time.
  av_frame_copy_props(frame.get(), props);
  frame->format = outSampleFormat_;
  SetFrameLayout(frame.get(), outChannels_, outChannelLayout_);
  frame->sample_rate = outSampleRate_;
  frame->nb_samples = samples;
  // The buffer is sized from the format, layout and sample count, so those must be set first. A
  // frame of 0 samples gets no buffer.
  if (samples > 0) av_frame_get_buffer(frame.get(), 32);
  return frame;
}

int AudioResampler::Convert(const AVFrame* input, std::vector<std::shared_ptr<AVFrame>>* out) {
  if (!input) {
    PushDelayed();
    Output(out, true);
    return 0;
  }

  // Output settings still unset are taken from this input and then stay, so later input in another
  // format is converted to them.
  if (outSampleFormat_ == -1) outSampleFormat_ = input->format;
  if (outChannels_ == 0 || outChannelLayout_ == 0) {
    outChannels_ = input->ch_layout.nb_channels;
    outChannelLayout_ = FrameChannelLayout(input);
  }
  if (outSampleRate_ == 0) outSampleRate_ = input->sample_rate;

  const uint64_t inLayout = FrameChannelLayout(input);
  if (!swr_ || input->format != lastSampleFormat_ || inLayout != lastChannelLayout_ ||
      input->sample_rate != lastSampleRate_) {
    // Drain the old context while the template still describes the input
    // it converted, so the drained samples end where that input ended.
    PushDelayed();
    swr_free(&swr_);
    AVChannelLayout outLayout{}, inputLayout{};  // copy() frees what the target holds: start empty
    av_channel_layout_from_mask(&outLayout, outChannelLayout_);
    // A mask of 0 or one that does not fit the channel count gives way to the default layout for
    // that count.
    if (outLayout.nb_channels != outChannels_) {
      av_channel_layout_uninit(&outLayout);
      av_channel_layout_default(&outLayout, outChannels_);
    }
    av_channel_layout_copy(&inputLayout, &input->ch_layout);
    if (inputLayout.order == AV_CHANNEL_ORDER_UNSPEC) {
      av_channel_layout_uninit(&inputLayout);
      av_channel_layout_default(&inputLayout, input->ch_layout.nb_channels);
    }
    swr_alloc_set_opts2(&swr_, &outLayout, static_cast<AVSampleFormat>(outSampleFormat_), outSampleRate_,
                        &inputLayout, static_cast<AVSampleFormat>(input->format), input->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    av_channel_layout_uninit(&inputLayout);
    if (swr_ && !swr_is_initialized(swr_)) swr_init(swr_);
  }
  lastSampleFormat_ = input->format;
  lastChannelLayout_ = inLayout;
  lastSampleRate_ = input->sample_rate;

  // Recorded only after the old context has been drained, and used by the next PushDelayed to work
  // out where this input ends.
  av_frame_copy_props(template_.get(), input);
  template_->format = input->format;
  template_->sample_rate = input->sample_rate;
  av_channel_layout_uninit(&template_->ch_layout);
  av_channel_layout_copy(&template_->ch_layout, &input->ch_layout);
  template_->nb_samples = input->nb_samples;

  if (!swr_ || !swr_is_initialized(swr_)) {
    LOG(ERROR) << "audio resampler: conversion context could not be set up";
    return AVERROR(EINVAL);
  }

  int64_t pts = input->pts;
  const int64_t delay = swr_get_delay(swr_, outSampleRate_);
  // Samples held back from earlier input come out first, so the output starts before this input
  // does. With 480 samples of delay at 48000 Hz and a pts of 1000 ms, the frame gets 990.
  if (delay > 0 && pts != AV_NOPTS_VALUE) pts -= SamplesToTicks(delay, outSampleRate_);

  // An upper bound that includes the samples held in the context; nb_samples is cut to the real
  // number after the conversion.
  const int capacity = swr_get_out_samples(swr_, input->nb_samples);
  auto frame = NewOutputFrame(input, std::max(capacity, 0));
  const int outSamples =
      SwrConvert(swr_, frame->extended_data, std::max(capacity, 0),
                  const_cast<const uint8_t**>(input->extended_data), input->nb_samples);
  if (outSamples < 0) {
    LOG(ERROR) << "audio resampler: swr_convert failed: " << AVErrorStr(outSamples);
    // Frames queued earlier, such as those drained from the previous context, still reach the
    // caller when this conversion fails.
    Output(out, false);
    return outSamples;
  }
  CHECK_OP(outSamples, frame->nb_samples, <=);
  frame->nb_samples = outSamples;
  frame->pts = pts;
  out_frames_.push_back({frame, 0});
  Output(out, false);
  return 0;
}

int AudioResampler::PushDelayed() {
  if (!swr_ || template_->sample_rate <= 0 || template_->nb_samples <= 0) return 0;
  const int64_t delay = swr_get_delay(swr_, outSampleRate_);
  if (delay <= 0) return 0;
  auto frame = NewOutputFrame(template_.get(), static_cast<int>(delay));
  // Null input tells swresample to give out what it still holds; the delay, counted at the output
  // rate, serves as the room for it.
  const int outSamples = SwrConvert(swr_, frame->extended_data, static_cast<int>(delay), nullptr, 0);
  if (outSamples < 0) {
    LOG(ERROR) << "audio resampler: draining failed: " << AVErrorStr(outSamples);
    return outSamples;
  }
  CHECK_OP(outSamples, frame->nb_samples, <=);
  frame->nb_samples = outSamples;
  if (template_->pts != AV_NOPTS_VALUE) {
    // The drained samples end where the last input ended. If that had pts 1000 ms and 960 samples
    // at 48000 Hz, it ended at 1020, so 480 drained samples start at 1010.
    frame->pts = template_->pts + SamplesToTicks(template_->nb_samples, template_->sample_rate) -
                 SamplesToTicks(outSamples, outSampleRate_);
  }
  if (outSamples > 0) out_frames_.push_back({frame, 0});
  return 0;
}

// Without a frame size, queued frames pass through as they are. Otherwise they are recut: with
// size 1024 and frames of 1500 and 1000 samples, two frames of 1024 go out, the second joining 476
// and 548 samples. The remaining 452 wait for more input, or go out as a short frame on flush.
void AudioResampler::Output(std::vector<std::shared_ptr<AVFrame>>* out, bool flush) {
  if (outFrameSize_ <= 0) {
    for (auto& pending : out_frames_) out->push_back(pending.frame);
    out_frames_.clear();
    return;
  }
  auto available = [this] {
    int64_t total = 0;
    for (const auto& pending : out_frames_) total += pending.frame->nb_samples - pending.consumed;
    return total;
  };
  const int bytesPerSample =
      av_samples_get_buffer_size(nullptr, outChannels_, 1, static_cast<AVSampleFormat>(outSampleFormat_), 1);
  // With one channel, planar and packed data look the same, so the single copy below serves both.
  const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(outSampleFormat_)) && outChannels_ > 1;
  for (int64_t a = available(); a >= outFrameSize_ || (flush && a > 0); a = available()) {
    const int m = static_cast<int>(std::min<int64_t>(a, outFrameSize_));
    Pending& head = out_frames_.front();
    auto frame = NewOutputFrame(head.frame.get(), m);
    // Properties and pts are read before the copying, which may pop the head and end the life of
    // this reference.
    if (head.frame->pts != AV_NOPTS_VALUE) frame->pts = head.frame->pts + SamplesToTicks(head.consumed, outSampleRate_);
    int written = 0;
    while (written < m) {
      CHECK_EQ(out_frames_.empty(), false);
      Pending& entry = out_frames_.front();
      const int k = std::min(entry.frame->nb_samples - entry.consumed, m - written);
      if (planar) {
        // bytesPerSample covers one sample of all channels, while each plane holds a single
        // channel.
        const int bytes = bytesPerSample / outChannels_;
        for (int c = 0; c < outChannels_; ++c) {
          std::memcpy(frame->extended_data[c] + static_cast<size_t>(written) * bytes,
                      entry.frame->extended_data[c] + static_cast<size_t>(entry.consumed) * bytes,
                      static_cast<size_t>(k) * bytes);
        }
      } else {
        std::memcpy(frame->extended_data[0] + static_cast<size_t>(written) * bytesPerSample,
                    entry.frame->extended_data[0] + static_cast<size_t>(entry.consumed) * bytesPerSample,
                    static_cast<size_t>(k) * bytesPerSample);
      }
      entry.consumed += k;
      written += k;
      if (entry.consumed >= entry.frame->nb_samples) out_frames_.pop_front();
    }
    out->push_back(frame);
  }
  // Frames emptied by the copies (or converted to nothing) are done.
  while (!out_frames_.empty() && out_frames_.front().consumed >= out_frames_.front().frame->nb_samples &&
         out_frames_.front().frame->nb_samples == 0)
    out_frames_.pop_front();
}

// Counts what the context holds, not the samples waiting in out_frames_ for a full frame.
int AudioResampler::GetDelayMs() const { return swr_ ? static_cast<int>(swr_get_delay(swr_, 1000)) : 0; }

// Drops queued and delayed samples without giving them out. The output settings stay, and the null
// context makes the next Convert set up a new one.
void AudioResampler::Reset() {
  out_frames_.clear();
  swr_free(&swr_);
  lastSampleFormat_ = 0;
  lastSampleRate_ = 0;
  lastChannelLayout_ = 0;
  template_ = NewAVFrame();
}

}  // namespace kor
