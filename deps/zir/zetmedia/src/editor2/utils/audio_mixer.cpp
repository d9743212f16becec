/*
 * Converts each track's audio to that track's declared format, pushes it into one shared
 * libavfilter graph and queues the mixed frames. AddInput only records settings; the first
 * SendSample runs Init, which builds the whole graph from the inputs known by then, so inputs and
 * output settings must be in place before it. After that SendSample does the work in one go:
 * resample, push, Pull, attach metadata, queue. RecvSamples just empties the queue. The steps
 * share error_: once it is set, later sends do nothing and RecvSamples keeps returning it.
 */
#include "editor2/utils/audio_mixer.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <sstream>

#include "av_toolbox/audio/audio_resampler.h"
#include "av_toolbox/frame_utils.h"
#include "editor2/utils/private/filter_graph_utils.h"
#include "llog/llog.h"

namespace kor {

AudioMixer::AudioMixer(int sample_rate, int sample_format, uint64_t channel_layout)
    : outSampleRate_(sample_rate), outSampleFormat_(sample_format), outChannelLayout_(channel_layout) {}

// The graph owns the filter contexts created in it, so sinkCtx_ and the inputs' sourceCtx go with
// it. A mixer that never got a sample still has a null graph_, which avfilter_graph_free accepts.
AudioMixer::~AudioMixer() { avfilter_graph_free(&graph_); }

void AudioMixer::AddInput(int track_id, AVRational time_base, int sample_rate, int sample_format,
                          uint64_t channel_layout, double weight) {
  auto input = std::make_shared<Input>();
  input->trackId = track_id;
  input->timeBase = time_base;
  input->sampleRate = sample_rate;
  input->sampleFormat = sample_format;
  input->channelLayout = channel_layout;
  input->weight = static_cast<float>(weight);
  // Built from the position in inputs_, not from the track id: the first input is in0, the second
  // in1. Init and FilterDescription both use it as the pad label, which is how a source finds its
  // amix input.
  input->name = "in" + std::to_string(inputs_.size());
  input->resampler = std::make_shared<AudioResampler>(time_base);
  input->resampler->SetOutSampleFormat(sample_format);
  input->resampler->SetOutSampleRate(sample_rate);
  // The channel count is the number of bits set in the mask, so 0x3 gives 2. These output settings
  // repeat what Init declares to the abuffer, so that converted frames match their source.
  input->resampler->SetOutChannelLayout(av_popcount64(channel_layout), channel_layout);
  inputs_.push_back(input);
}

AudioMixer::Input& AudioMixer::GetInputOfTrack(int track_id) {
  auto itr = std::find_if(inputs_.begin(), inputs_.end(), [&](const auto& in) { return in->trackId == track_id; });
  // An id that was never added stops here. If an id was added twice, the first input gets all its
  // samples.
  CHECK(itr != inputs_.end());
  return **itr;
}

std::string AudioMixer::FilterDescription() const {
  std::ostringstream desc;
  for (const auto& input : inputs_) desc << "[" << input->name << "]";
  desc << "amix=inputs=" << inputs_.size();
  // -1 means unset: the option is left out and amix uses its own default. An empty duration_ works
  // the same way.
  if (dropoutTransition_ != -1) desc << ":dropout_transition=" << dropoutTransition_;
  if (!duration_.empty()) desc << ":duration=" << duration_;
  desc << ":weights=";
  // amix matches weights to its inputs by position, separated by spaces. Weights 1 and 0.5 with
  // the default settings give "[in0][in1]amix=inputs=2:duration=shortest:weights=1 0.5[out]".
  for (size_t i = 0; i < inputs_.size(); ++i) desc << (i ? " " : "") << inputs_[i]->weight;
  desc << "[out]";
  return desc.str();
}

void AudioMixer::Init() {
  CHECK(!inputs_.empty());
  // Set before anything can fail, so a failed build is not repeated on the next sample; error_
  // carries the result instead.
  initialized_ = true;
  // A zero numerator means no output time base was set. The first input's is then used, even when
  // the others differ, which is only logged.
  if (outTimeBase_.num == 0) {
    if (inputs_.size() >= 2) {
      for (const auto& input : inputs_) {
        if (av_cmp_q(input->timeBase, inputs_[0]->timeBase) != 0) {
          LOG(ERROR) << "must set output timebase, as input tracks have different timebase";
          break;
        }
      }
    }
    outTimeBase_ = inputs_[0]->timeBase;
  }

  graph_ = avfilter_graph_alloc();
  CHECK(graph_ != nullptr) << "alloc filter graph";
  AVFilterInOut* outputs = nullptr;  // one entry per input, in input order
  // Runs backwards because each entry is put at the head of the list: in1 goes in first, then in0
  // before it, which leaves in0, in1.
  for (auto it = inputs_.rbegin(); it != inputs_.rend(); ++it) {
    Input& input = **it;
    const std::string args = filter_utils::AbufferArgs(input.timeBase.num, input.timeBase.den, input.sampleRate,
                                                       input.sampleFormat, input.channelLayout);
    const int ret = avfilter_graph_create_filter(&input.sourceCtx, avfilter_get_by_name("abuffer"),
                                                 input.name.c_str(), args.c_str(), nullptr, graph_);
    if (ret < 0) {
      error_ = MakeAVError(ret, "AudioMixer create abuffer");
      avfilter_inout_free(&outputs);
      return;
    }
    AVFilterInOut* entry = avfilter_inout_alloc();
    CHECK(entry != nullptr);
    // avfilter_inout_free also frees the name, so the entry needs its own copy from FFmpeg's
    // allocator.
    entry->name = av_strdup(input.name.c_str());
    entry->filter_ctx = input.sourceCtx;
    entry->pad_idx = 0;
    entry->next = outputs;
    outputs = entry;
  }

  int ret = avfilter_graph_create_filter(&sinkCtx_, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                         graph_);
  if (ret < 0) {
    error_ = MakeAVError(ret, "AudioMixer create abuffersink");
    avfilter_inout_free(&outputs);
    return;
  }
  const char* what = "";
  // Must come before avfilter_graph_config, which negotiates the formats between the filters.
  ret = filter_utils::ConstrainSink(sinkCtx_, outSampleFormat_, outChannelLayout_, outSampleRate_, &what);
  if (ret < 0) {
    error_ = MakeAVError(ret, std::string("AudioMixer set sink ") + what);
    avfilter_inout_free(&outputs);
    return;
  }
  AVFilterInOut* inputs = avfilter_inout_alloc();
  CHECK(inputs != nullptr);
  inputs->name = av_strdup("out");
  inputs->filter_ctx = sinkCtx_;
  inputs->pad_idx = 0;
  inputs->next = nullptr;

  const std::string desc = FilterDescription();
  LOG(INFO) << "filter desc: " << desc;
  ret = avfilter_graph_parse_ptr(graph_, desc.c_str(), &inputs, &outputs, nullptr);
  if (ret < 0) {
    error_ = MakeAVError(ret, "AudioMixer graph parse");
  } else if ((ret = avfilter_graph_config(graph_, nullptr)) < 0) {
    error_ = MakeAVError(ret, "AudioMixer graph config");
  } else {
    LOG(INFO) << "AudioMixer Output: " << filter_utils::SinkInputDescription(sinkCtx_);
  }
  // Parsing leaves the pads it did not link in these lists, so both are freed after success and
  // failure alike.
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
}

void AudioMixer::SendSample(int track_id, const std::shared_ptr<MediaSample>& sample) {
  if (!initialized_) Init();
  if (error_) return;
  Input& input = GetInputOfTrack(track_id);

  std::vector<std::shared_ptr<AVFrame>> frames;
  std::vector<std::shared_ptr<MediaSample>> wrapped;
  if (sample) {
    const int ret = input.resampler->Convert(sample->GetFrame().get(), &frames);
    if (ret < 0) {
      error_ = MakeAVError(ret, "AudioMixer resample");
      return;
    }
    for (auto& frame : frames) {
      auto s = MakeFrameSample(frame);
      *s->GetMeta() = *sample->GetMeta();
      wrapped.push_back(s);
    }
    // Needed later for frames that Flush releases without a sample of their own, and for labelling
    // mixed frames with each running input.
    input.lastMeta = std::make_shared<MediaSampleMeta>(*sample->GetMeta());
  } else {
    input.ended = true;
    input.resampler->Flush(&frames);
    for (auto& frame : frames) {
      auto s = MakeFrameSample(frame);
      if (input.lastMeta) *s->GetMeta() = *input.lastMeta;
      wrapped.push_back(s);
    }
  }

  int ret = 0;
  for (const auto& s : wrapped) {
    ret = av_buffersrc_add_frame_flags(input.sourceCtx, s->GetFrame().get(), AV_BUFFERSRC_FLAG_KEEP_REF);
    if (ret < 0) break;
  }
  // A null frame marks the end of this source. It has to follow the flushed frames, since the
  // source takes nothing after it.
  if (ret >= 0 && !sample) ret = av_buffersrc_add_frame_flags(input.sourceCtx, nullptr, AV_BUFFERSRC_FLAG_KEEP_REF);
  if (ret < 0) {
    error_ = MakeAVError(ret, "AudioMixer add frame");
    return;
  }

  std::vector<std::shared_ptr<MediaSample>> pulled;
  error_ = Pull(&pulled);
  if (error_ || pulled.empty()) return;

  for (const auto& mixed : pulled) {
    std::vector<std::shared_ptr<MediaSampleMeta>> metas;
    for (const auto& in : inputs_) {
      if (in->ended || !in->lastMeta) continue;
      auto meta = std::make_shared<MediaSampleMeta>(*in->lastMeta);
      meta->sampleTimeMs = static_cast<double>(mixed->GetFrame()->pts);
      metas.push_back(meta);
    }
    // When the last running track ends, the loop above finds no input left, yet amix may still
    // release frames. They take the metadata of the track that just ended.
    if (metas.empty() && input.lastMeta) metas.push_back(std::make_shared<MediaSampleMeta>(*input.lastMeta));
    if (!metas.empty()) *mixed->GetMeta() = *metas.front();
    auto out = std::make_shared<MixedAudioSample>();
    out->sample = mixed;
    out->inputMetas = std::move(metas);
    outQueue_.push_back(out);
  }
}

void AudioMixer::SendEOF(int track_id) {
  LOG(INFO) << "send eof: " << track_id;
  SendSample(track_id, nullptr);
}

std::shared_ptr<Error> AudioMixer::Pull(std::vector<std::shared_ptr<MediaSample>>* out) {
  if (error_) return error_;
  if (!initialized_) Init();
  if (error_) return error_;
  const AVRational sinkBase = av_buffersink_get_time_base(sinkCtx_);
  for (;;) {
    auto frame = NewAVFrame();
    const int ret = av_buffersink_get_frame(sinkCtx_, frame.get());
    // EAGAIN means amix needs more input and EOF that it has finished; both simply end the loop.
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
    if (ret < 0) return MakeAVError(ret, "AudioMixer get frame");
    if (frame->pts != AV_NOPTS_VALUE) frame->pts = av_rescale_q(frame->pts, sinkBase, outTimeBase_);
    out->push_back(MakeFrameSample(frame));
  }
  return nullptr;
}

std::shared_ptr<Error> AudioMixer::RecvSamples(std::vector<std::shared_ptr<MixedAudioSample>>* out) {
  if (error_) return error_;
  out->insert(out->end(), outQueue_.begin(), outQueue_.end());
  outQueue_.clear();
  return nullptr;
}

}  // namespace kor
