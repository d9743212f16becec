/*
 * Turns each incoming sample into 48 kHz planar S16 frames of 1024 samples, splits them by channel
 * and gives every channel its own denoiser. A denoiser runs the Speex suppressor, sends the result
 * to mixer input 0 and to the rnnoise stage, and sends that stage's output to input 1. Receiving
 * takes one frame from each denoiser, joins them, converts back to the first sample's format and
 * attaches metadata by pts. Several stages hold audio back, so callers receive until nothing
 * comes, and SendEof must follow the last sample to release the rest.
 */
#include "editor2/utils/audio_denoise.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cstring>

#include "av_toolbox/audio/audio_resampler.h"
#include "av_toolbox/frame_utils.h"
#include "editor2/utils/audio_mixer.h"
#include "editor2/utils/private/rnnoise.h"
#include "llog/llog.h"

namespace kor {

namespace {

constexpr int kRate = 48000;
constexpr uint64_t kMono = AV_CH_FRONT_CENTER;
constexpr int kDenoiseErrorCode = 300;

// The fields have to be set before av_frame_get_buffer, which sizes the buffer from them. The
// samples are not initialised, so the caller fills them.
std::shared_ptr<AVFrame> NewMonoS16(int rate, int samples) {
  auto frame = NewAVFrame();
  frame->format = AV_SAMPLE_FMT_S16;
  av_channel_layout_from_mask(&frame->ch_layout, kMono);
  frame->sample_rate = rate;
  frame->nb_samples = samples;
  av_frame_get_buffer(frame.get(), 0);
  return frame;
}

}  // namespace

// ---- RnnDenoiseSync ---------------------------------------------------------

RnnDenoiseSync::RnnDenoiseSync() : state_(rnn::rnnoise_create()) {}

RnnDenoiseSync::~RnnDenoiseSync() { rnn::rnnoise_destroy(state_); }

// Keeps the frame by pointer and later overwrites its samples, so the caller must not need the
// originals. With 1024-sample frames A and B, A just waits. Sending B reads A 0-479 and discards
// that result, then reads A 480-959 and writes A 0-479, and so on. The fourth block completes A
// and fills B 0-415, while reading has reached B 896. Writing stays 480 samples behind reading, so
// no sample is overwritten before it is read.
void RnnDenoiseSync::SendFrame(const std::shared_ptr<AVFrame>& frame) {
  if (ended_) {
    LOG(ERROR) << "send frame after send eof";
    return;
  }
  if (!frame) {
    LOG(ERROR) << "empty audio frame";
    return;
  }
  // A shorter frame could not supply even one block.
  if (frame->nb_samples < rnn::kFrameSize) {
    LOG(ERROR) << "samples:" << frame->nb_samples << " < " << rnn::kFrameSize;
    return;
  }
  // The first frame has nothing to be completed with yet; its output appears after the next frame
  // or SendEof.
  if (!pending_) {
    pending_ = frame;
    return;
  }

  float block[rnn::kFrameSize];
  for (;;) {
    // Fill one block: the rest of the pending frame, then the new one.
    for (int i = 0; i < rnn::kFrameSize; ++i) {
      AVFrame* from = readInNew_ ? frame.get() : pending_.get();
      if (!readInNew_ && readPos_ >= from->nb_samples) {
        readPos_ = 0;
        readInNew_ = true;
        from = frame.get();
      }
      // Frames shorter than two blocks can run out: the rest is silence.
      block[i] = readPos_ < from->nb_samples ? reinterpret_cast<const int16_t*>(from->data[0])[readPos_++] : 0.f;
    }
    // Input and output share one buffer. The floats keep the 16-bit scale and are not normalised
    // to the range -1 to 1.
    rnn::rnnoise_process_frame(state_, block, block);
    // The first result is not written anywhere, which sets up the one-block lag between reading
    // and writing.
    if (firstBlock_) {
      firstBlock_ = false;
      continue;
    }
    for (int i = 0; i < rnn::kFrameSize; ++i) {
      // The old frame is full in the middle of a block, so writing moves on to the new one.
      // readPos_ is kept, because it already counts inside that frame; only the flag changes, as
      // the new frame is now the pending one.
      if (writePos_ >= pending_->nb_samples) {
        finished_.push_back(pending_);
        pending_ = frame;
        writePos_ = 0;
        readInNew_ = false;
      }
      reinterpret_cast<int16_t*>(pending_->data[0])[writePos_++] = static_cast<int16_t>(static_cast<int>(block[i]));
    }
    // The rest of the new frame needs samples from the next one, so it waits.
    if (pending_ == frame) return;
    // Here the block ended exactly on the frame's last sample, as with 960-sample frames after the
    // third block. Finishing it now avoids reading another block from the new frame first.
    if (writePos_ >= pending_->nb_samples) {
      finished_.push_back(pending_);
      pending_ = frame;
      writePos_ = 0;
      readInNew_ = false;
      return;
    }
  }
}

void RnnDenoiseSync::SendEof() {
  if (ended_) return;
  if (!pending_) {
    ended_ = true;
    return;
  }
  LOG(INFO) << "rnndenoisesync recv eof";
  // A silent frame of the same length pushes the last real frame through the blocks. That silence
  // then becomes pending_ and is thrown away.
  auto silent = NewSilentAudioAVFrame(kMono, pending_->sample_rate, pending_->nb_samples, pending_->format);
  SendFrame(silent);
  pending_.reset();
  // Set only after the silent frame is sent, because SendFrame refuses frames once ended_ is true.
  ended_ = true;
}

std::shared_ptr<AVFrame> RnnDenoiseSync::RecvFrame() {
  if (finished_.empty()) return nullptr;
  auto frame = finished_.front();
  finished_.pop_front();
  return frame;
}

// ---- AudioDenoise -------------------------------------------------------------

struct AudioDenoise::SpeexState {
  SpeexPreprocessState* state = nullptr;
  ~SpeexState() {
    if (state) speex_preprocess_state_destroy(state);
  }
};

AudioDenoise::AudioDenoise(AVRational time_base, float background_weight, float voice_weight)
    : speex_(new SpeexState) {
  speex_->state = speex_preprocess_state_init(kFrameSamples, kRate);
  int on = 1, off = 0;
  float zero = 0.f;
  // The control call takes pointers to its values, hence the named variables. Only denoising is
  // switched on.
  speex_preprocess_ctl(speex_->state, SPEEX_PREPROCESS_SET_DENOISE, &on);
  speex_preprocess_ctl(speex_->state, SPEEX_PREPROCESS_SET_AGC, &off);
  speex_preprocess_ctl(speex_->state, SPEEX_PREPROCESS_SET_DEREVERB, &off);
  speex_preprocess_ctl(speex_->state, SPEEX_PREPROCESS_SET_DEREVERB_LEVEL, &zero);
  speex_preprocess_ctl(speex_->state, SPEEX_PREPROCESS_SET_DEREVERB_DECAY, &zero);
  LOG(INFO) << "audio denoise bgm weight:" << background_weight << " voice weight:" << voice_weight;
  mixer_ = std::make_shared<AudioMixer>(kRate, AV_SAMPLE_FMT_S16, kMono);
  mixer_->SetOutputTimeBase(time_base);
  // Input 0 is the suppressed background and input 1 the voice; Mix and SendEof rely on these
  // numbers.
  mixer_->AddInput(0, time_base, kRate, AV_SAMPLE_FMT_S16, kMono, background_weight);
  mixer_->AddInput(1, time_base, kRate, AV_SAMPLE_FMT_S16, kMono, voice_weight);
}

// Defined here, where SpeexState is complete, because unique_ptr needs the full type to delete it.
AudioDenoise::~AudioDenoise() = default;

void AudioDenoise::SendFrame(const std::shared_ptr<AVFrame>& frame) {
  if (ended_) return;
  if (!frame) {
    LOG(ERROR) << "empty audio frame";
    return;
  }
  // The Speex state was created for exactly this frame size, so other lengths are refused.
  if (frame->nb_samples != kFrameSamples) {
    LOG(ERROR) << "audio samples:" << frame->nb_samples << " != " << kFrameSamples;
    return;
  }
  auto background = CloneAVFrame(frame);
  av_frame_make_writable(background.get());
  auto* samples = reinterpret_cast<int16_t*>(background->data[0]);
  // The cast drops the fraction: 10000 becomes 8500 and -101 becomes -85. A factor below 1 cannot
  // overflow 16 bits.
  for (int i = 0; i < kFrameSamples; ++i) samples[i] = static_cast<int16_t>(static_cast<int>(samples[i] * 0.85f));
  speex_preprocess_run(speex_->state, samples);
  // What came out belongs to the frame before: the first output is only the
  // preprocessor's start-up, and each later one takes the previous timing.
  std::shared_ptr<AVFrame> held = std::move(held_);
  held_ = frame;
  if (!held) return;
  // With input pts 0, 1024 and 2048, the second call sends out a frame with pts 0 and the third
  // one with pts 1024.
  av_frame_copy_props(background.get(), held.get());
  Mix(background);
}

// The background goes to the mixer at once, but the voice for the same stretch comes one frame
// later. The first call therefore yields no voice, and each later one finishes exactly one frame,
// so a single RecvFrame is enough and mixing is collected only then.
void AudioDenoise::Mix(const std::shared_ptr<AVFrame>& background) {
  mixer_->SendSample(0, MakeFrameSample(background));
  rnn_.SendFrame(CloneAVFrame(background));
  if (auto voice = rnn_.RecvFrame()) {
    mixer_->SendSample(1, MakeFrameSample(voice));
    CollectMixed();
  }
}

void AudioDenoise::SendEof() {
  if (ended_) return;
  // Set first so that a second call does nothing. Mix does not look at this flag, so the flushing
  // below still works.
  ended_ = true;
  if (held_) {
    // Push the held frame out of the preprocessor with one of silence.
    auto silent = NewSilentAudioAVFrame(kMono, kRate, kFrameSamples, AV_SAMPLE_FMT_S16);
    av_frame_make_writable(silent.get());
    speex_preprocess_run(speex_->state, reinterpret_cast<int16_t*>(silent->data[0]));
    av_frame_copy_props(silent.get(), held_.get());
    held_.reset();
    Mix(silent);
  }
  // The order follows the audio: Speex was emptied above, now the voice stage gives up its last
  // frame, and only then are both mixer inputs closed. Closing them earlier would leave that frame
  // out of the mix.
  rnn_.SendEof();
  if (auto voice = rnn_.RecvFrame()) mixer_->SendSample(1, MakeFrameSample(voice));
  mixer_->SendEOF(0);
  mixer_->SendEOF(1);
  CollectMixed();
}

// A mixer error is logged and not passed on; the caller just sees no new output.
void AudioDenoise::CollectMixed() {
  std::vector<std::shared_ptr<MixedAudioSample>> mixed;
  if (auto error = mixer_->RecvSamples(&mixed)) {
    LOG(ERROR) << "audio denoise mixer: " << error;
    return;
  }
  for (const auto& m : mixed) output_.push_back(m->sample->GetFrame());
}

std::shared_ptr<AVFrame> AudioDenoise::RecvFrame() {
  if (output_.empty()) return nullptr;
  auto frame = output_.front();
  output_.pop_front();
  return frame;
}

// ---- AudioSampleDenoise ---------------------------------------------------------

AudioSampleDenoise::AudioSampleDenoise(AVRational time_base, float background_weight, float voice_weight)
    : timeBase_(time_base), backgroundWeight_(background_weight), voiceWeight_(voice_weight) {}

AudioSampleDenoise::~AudioSampleDenoise() = default;

std::shared_ptr<Error> AudioSampleDenoise::SendSample(const std::shared_ptr<MediaSample>& sample) {
  AVFrame* frame = sample ? sample->GetFrame().get() : nullptr;
  if (!frame) return MakeError(kDenoiseErrorCode, kAudioDenoiseErrorDomain, "audio denoise empty sample");
  // Resampling changes where frames begin and end, so metadata cannot travel with them. It is
  // queued with its pts and matched again in RecvSample.
  pendingMeta_.push_back({frame->pts, sample->GetMeta()});

  // An empty denoiser list means this is the first sample. It fixes the channel count and the
  // format, rate and layout that come out at the end.
  if (denoisers_.empty()) {
    channelLayout_ = FrameChannelLayout(frame);
    channels_ = frame->ch_layout.nb_channels;
    inputRate_ = frame->sample_rate;
    inConverter_ = std::make_shared<AudioResampler>(timeBase_);
    // Planar output puts each channel in its own plane, which lets SendConverted copy channels one
    // by one.
    inConverter_->SetOutSampleFormat(AV_SAMPLE_FMT_S16P);
    inConverter_->SetOutSampleRate(kRate);
    inConverter_->SetOutChannelLayout(channels_, channelLayout_);
    inConverter_->SetOutFrameSize(AudioDenoise::kFrameSamples);
    outConverter_ = std::make_shared<AudioResampler>(timeBase_);
    outConverter_->SetOutSampleFormat(frame->format);
    outConverter_->SetOutSampleRate(frame->sample_rate);
    outConverter_->SetOutChannelLayout(channels_, channelLayout_);
    // Output frames are also 1024 samples long, but at the input's rate, so they need not line up
    // with the frames that came in.
    outConverter_->SetOutFrameSize(AudioDenoise::kFrameSamples);
    for (int i = 0; i < channels_; ++i) {
      denoisers_.push_back(std::make_shared<AudioDenoise>(timeBase_, backgroundWeight_, voiceWeight_));
    }
  }
  // Counted at the input rate; TrimToInput uses the total to find where real audio stops.
  if (!ended_) inputSamples_ += frame->nb_samples;

  std::vector<std::shared_ptr<AVFrame>> converted;
  const int r = inConverter_->Convert(frame, &converted);
  // Frames produced before a conversion failure are still passed on. If both steps fail, the
  // conversion error is the one returned.
  auto sent = SendConverted(converted);
  if (r < 0) {
    LOG(ERROR) << "audio denoise: input conversion failed: " << r;
    return MakeAVError(r, "audio denoise input conversion");
  }
  return sent;
}

std::shared_ptr<Error> AudioSampleDenoise::SendConverted(std::vector<std::shared_ptr<AVFrame>>& frames) {
  for (auto& frame : frames) {
    std::vector<std::shared_ptr<AVFrame>> parts;
    const int channels = frame->ch_layout.nb_channels;
    if (channels > 1) {
      for (int c = 0; c < channels; ++c) {
        auto part = NewMonoS16(frame->sample_rate, frame->nb_samples);
        av_frame_copy_props(part.get(), frame.get());
        // Two bytes per S16 sample, so 1024 samples are 2048 bytes. extended_data also reaches
        // channels beyond the eight pointers in data.
        std::memcpy(part->data[0], frame->extended_data[c], static_cast<size_t>(frame->nb_samples) * 2);
        parts.push_back(part);
      }
    } else {
      // With one channel, planar and packed S16 have the same memory layout, so the frame can be
      // used as it is.
      parts.push_back(frame);
    }
    // Checked before any denoiser receives a part, so a mismatch cannot put the channels out of
    // step.
    if (parts.size() != denoisers_.size()) {
      LOG(ERROR) << "audio denoise error! seperate channel:" << parts.size()
                 << "  denoise chanel:" << denoisers_.size();
      return MakeError(kDenoiseErrorCode, kAudioDenoiseErrorDomain, "audio denoise seperate channel error");
    }
    for (size_t i = 0; i < parts.size(); ++i) denoisers_[i]->SendFrame(parts[i]);
  }
  return nullptr;
}

void AudioSampleDenoise::SendEof() {
  // Without a first sample there is no input converter to flush, so this returns before touching
  // it. A repeated call ends here too.
  if (ended_ || denoisers_.empty()) {
    ended_ = true;
    for (auto& d : denoisers_) d->SendEof();
    return;
  }
  ended_ = true;
  // The input converter's last, short frame is padded to a whole block so
  // the denoisers take it; the padding is cut from the output.
  std::vector<std::shared_ptr<AVFrame>> rest;
  inConverter_->Flush(&rest);
  for (auto& frame : rest) {
    if (frame->nb_samples >= AudioDenoise::kFrameSamples || frame->nb_samples <= 0) continue;
    // A 3-second clip has 144000 samples at 48 kHz: 140 blocks and 640 samples over, so 384
    // samples of silence are added.
    auto padded = NewAVFrame();
    av_frame_copy_props(padded.get(), frame.get());
    padded->format = frame->format;
    av_channel_layout_copy(&padded->ch_layout, &frame->ch_layout);
    padded->sample_rate = frame->sample_rate;
    padded->nb_samples = AudioDenoise::kFrameSamples;
    av_frame_get_buffer(padded.get(), 0);
    // The whole block is silenced first, then the real samples are copied over its beginning.
    av_samples_set_silence(padded->extended_data, 0, padded->nb_samples, padded->ch_layout.nb_channels,
                           static_cast<AVSampleFormat>(padded->format));
    av_samples_copy(padded->extended_data, frame->extended_data, 0, 0, frame->nb_samples,
                    frame->ch_layout.nb_channels, static_cast<AVSampleFormat>(frame->format));
    frame = padded;
  }
  rest.erase(std::remove_if(rest.begin(), rest.end(), [](const auto& f) { return f->nb_samples <= 0; }), rest.end());
  SendConverted(rest);
  // Comes after the padded block, because a denoiser ignores frames once it has been ended.
  for (auto& d : denoisers_) d->SendEof();
}

// Takes at most one frame from each denoiser. consumed without produced means the output converter
// kept the audio for a later frame, so the caller should try again.
std::shared_ptr<Error> AudioSampleDenoise::JoinChannels(bool* produced, bool* consumed) {
  *produced = false;
  *consumed = false;
  std::vector<std::shared_ptr<AVFrame>> frames;
  for (auto& d : denoisers_) {
    if (auto f = d->RecvFrame()) frames.push_back(f);
  }
  std::vector<std::shared_ptr<AVFrame>> converted;
  if (frames.empty()) {
    // With nothing left to join, the output converter is flushed once, and only after the end of
    // input.
    if (!ended_ || outFlushed_ || !outConverter_) return nullptr;
    outFlushed_ = true;
    outConverter_->Flush(&converted);
  } else {
    *consumed = true;
    // Every denoiser was given the same number of frames, so they should deliver together; a
    // partial set cannot be joined.
    if (frames.size() < denoisers_.size()) {
      LOG(ERROR) << "audio denoise error! recv frame:" << frames.size() << "  denoise chanel:" << channels_;
      return MakeError(kDenoiseErrorCode, kAudioDenoiseErrorDomain, "audio denoise recv frame error");
    }
    std::shared_ptr<AVFrame> joined = frames[0];
    if (frames.size() >= 2) {
      joined = NewAVFrame();
      av_frame_copy_props(joined.get(), frames[0].get());
      joined->format = AV_SAMPLE_FMT_S16P;
      av_channel_layout_from_mask(&joined->ch_layout, channelLayout_);
      // If the stored mask does not describe channels_ channels, the default layout for that count
      // is used. The loop below needs one plane per channel.
      if (joined->ch_layout.nb_channels != channels_) {
        av_channel_layout_uninit(&joined->ch_layout);
        av_channel_layout_default(&joined->ch_layout, channels_);
      }
      joined->sample_rate = frames[0]->sample_rate;
      joined->nb_samples = frames[0]->nb_samples;
      av_frame_get_buffer(joined.get(), 0);
      for (size_t i = 0; i < frames.size(); ++i) {
        // The smaller length is copied, so a longer channel cannot write past the joined plane.
        std::memcpy(joined->extended_data[i], frames[i]->data[0],
                    static_cast<size_t>(std::min(frames[i]->nb_samples, joined->nb_samples)) * 2);
      }
    }
    const int r = outConverter_->Convert(joined.get(), &converted);
    if (r < 0) {
      LOG(ERROR) << "audio denoise: output conversion failed: " << r;
      return MakeAVError(r, "audio denoise output conversion");
    }
  }
  for (auto& frame : converted) {
    bool drop = false;
    TrimToInput(frame, &drop);
    if (drop) continue;
    outSamples_.push_back(MakeFrameSample(frame));
    *produced = true;
  }
  return nullptr;
}

// After the end of the input, output beyond the input's own length is the
// padding of the last block: cut it.
void AudioSampleDenoise::TrimToInput(std::shared_ptr<AVFrame>& frame, bool* drop) {
  *drop = false;
  // Before the end there is nothing to cut, and the samples are only counted. The output converter
  // has restored the input rate, so both totals use the same unit.
  if (!ended_) {
    outputSamples_ += frame->nb_samples;
    return;
  }
  // With 5000 samples in and 4096 already out, room is 904: a 1024-sample frame is shortened to
  // 904 and the next one is dropped.
  const int64_t room = inputSamples_ - outputSamples_;
  if (room <= 0) {
    *drop = true;
    return;
  }
  if (frame->nb_samples > room) frame->nb_samples = static_cast<int>(room);
  outputSamples_ += frame->nb_samples;
}

std::shared_ptr<Error> AudioSampleDenoise::RecvSample(std::shared_ptr<MediaSample>& sample) {
  sample.reset();
  // Repeats while frames are still moving through and stops when a round neither takes nor gives
  // anything, which is reported as a null sample.
  while (outSamples_.empty()) {
    bool produced = false, consumed = false;
    if (auto error = JoinChannels(&produced, &consumed)) return error;
    if (!produced && !consumed) return nullptr;
  }
  auto result = outSamples_.front();
  outSamples_.pop_front();
  const int64_t pts = result->GetFrame()->pts;

  auto used = pendingMeta_.end();
  // Searches from the newest entry for the last one that starts at or before the output. With
  // entries at 0, 1000 and 2000, an output at 1500 takes the one at 1000.
  for (auto it = pendingMeta_.end(); it != pendingMeta_.begin();) {
    --it;
    if (it->pts <= pts) {
      used = it;
      break;
    }
  }
  std::shared_ptr<MediaSampleMeta> meta;
  // The output starts before every queued entry, so the oldest one is used.
  if (used == pendingMeta_.end()) {
    LOG(WARNING) << "meta not found, pts: " << pts;
    if (!pendingMeta_.empty()) {
      used = pendingMeta_.begin();
      meta = used->meta;
    } else {
      meta = lastMeta_;
    }
  } else {
    meta = used->meta;
  }
  // Erases only what lies before the match. The match itself stays, since the next output may
  // start inside the same input sample.
  if (used != pendingMeta_.end()) pendingMeta_.erase(pendingMeta_.begin(), used);
  lastMeta_ = meta;
  // Copies the contents instead of sharing the pointer, so several outputs cut from one input each
  // have their own metadata object.
  if (meta) *result->GetMeta() = *meta;
  sample = result;
  return nullptr;
}

}  // namespace kor
