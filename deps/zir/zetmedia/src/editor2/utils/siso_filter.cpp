/*
 * Pushes audio samples through a libavfilter graph whose middle part comes from the subclass's
 * GenFilterDesc. Filter is the entry point: it calls Init for each real sample, which builds or
 * rebuilds the graph only when needed, then pushes the frame and collects what is ready. A null
 * sample drains the graph and frees it, so a null graph_ means either not started or finished. The
 * denoising filter replaces this path with its own denoiser, and the chain feeds one filter's
 * output to the next.
 */
#include "editor2/utils/siso_filter.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <sstream>

#include "av_toolbox/audio/audio_resampler.h"
#include "av_toolbox/frame_utils.h"
#include "editor2/utils/audio_denoise.h"
#include "editor2/utils/private/filter_graph_utils.h"
#include "llog/llog.h"

namespace kor {

namespace {

const char* SampleFormatName(int format) {
  const char* name = av_get_sample_fmt_name(static_cast<AVSampleFormat>(format));
  return name ? name : "?";
}

}  // namespace

SisoFilter::SisoFilter(AVRational time_base) : timeBase_(time_base) {}

SisoFilter::~SisoFilter() { FreeGraph(); }

// The graph owns both contexts, so their pointers are cleared with it. avfilter_graph_free also
// sets graph_ to null, which Init and Filter test.
void SisoFilter::FreeGraph() {
  avfilter_graph_free(&graph_);
  sourceCtx_ = nullptr;
  sinkCtx_ = nullptr;
}

void SisoFilter::Init(int sample_rate, uint64_t channel_layout, int sample_format,
                      std::vector<std::shared_ptr<MediaSample>>* output) {
  if (error_) return;
  if (graph_) {
    if (sample_rate == lastSampleRate_ && channel_layout == inChannelLayout_ && sample_format == lastSampleFormat_)
      return;
    // A null input never reaches Init, so this goes only one level deep. meta_ and the last format
    // are still the old ones here, so the drained samples keep the metadata of the audio they came
    // from.
    error_ = Filter(nullptr, output);  // drain the old graph first
    if (error_) return;
    FreeGraph();
    LOG(INFO) << "sample format changed, re-create filtersamplerate: " << lastSampleRate_
              << ", channel layout: " << filter_utils::LayoutString(inChannelLayout_)
              << SampleFormatName(lastSampleFormat_) << " -> " << "samplerate: " << sample_rate
              << ", channel layout: " << filter_utils::LayoutString(channel_layout) << SampleFormatName(sample_format);
  }

  initialized_ = true;
  lastSampleRate_ = sample_rate;
  lastSampleFormat_ = sample_format;
  inChannelLayout_ = channel_layout;
  // Fixed by the first sample and kept across rebuilds: if 44100 Hz input is followed by 48000 Hz,
  // the output stays at 44100. The channel layout is not pinned this way and follows the current
  // input.
  if (outSampleRate_ == 0) outSampleRate_ = sample_rate;
  if (outSampleFormat_ == -1) outSampleFormat_ = sample_format;

  graph_ = avfilter_graph_alloc();
  CHECK(graph_ != nullptr) << "alloc filter graph";
  const std::string args =
      filter_utils::AbufferArgs(timeBase_.num, timeBase_.den, sample_rate, sample_format, channel_layout);
  int ret = avfilter_graph_create_filter(&sourceCtx_, avfilter_get_by_name("abuffer"), "in", args.c_str(), nullptr,
                                         graph_);
  if (ret < 0) {
    error_ = MakeAVError(ret, "SisoFilter create abuffer");
    return;
  }
  ret = avfilter_graph_create_filter(&sinkCtx_, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, graph_);
  if (ret < 0) {
    error_ = MakeAVError(ret, "SisoFilter create abuffersink");
    return;
  }
  const char* what = "";
  ret = filter_utils::ConstrainSink(sinkCtx_, outSampleFormat_, channel_layout, outSampleRate_, &what);
  if (ret < 0) {
    error_ = MakeAVError(ret, std::string("SisoFilter set sink ") + what);
    return;
  }

  // The names are seen from the description's side: the source's output pad feeds its open input
  // "in", and its open output "out" feeds the sink.
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  CHECK(outputs && inputs) << "alloc filter in/out";
  outputs->name = av_strdup("in");
  outputs->filter_ctx = sourceCtx_;
  outputs->pad_idx = 0;
  outputs->next = nullptr;
  inputs->name = av_strdup("out");
  inputs->filter_ctx = sinkCtx_;
  inputs->pad_idx = 0;
  inputs->next = nullptr;

  const std::string desc = GenFilterDesc();
  LOG(INFO) << "filter desc: " << desc;
  ret = avfilter_graph_parse_ptr(graph_, desc.c_str(), &inputs, &outputs, nullptr);
  if (ret < 0) {
    error_ = MakeAVError(ret, "SisoFilter graph parse");
  } else if ((ret = avfilter_graph_config(graph_, nullptr)) < 0) {
    error_ = MakeAVError(ret, "SisoFilter graph config");
  } else {
    LOG(INFO) << "SisoFilter Output: " << filter_utils::SinkInputDescription(sinkCtx_);
  }
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
}

std::shared_ptr<Error> SisoFilter::Filter(const std::shared_ptr<MediaSample>& input,
                                          std::vector<std::shared_ptr<MediaSample>>* output) {
  AVFrame* frame = input ? input->GetFrame().get() : nullptr;
  // Ending a stream that never started is a success with no output.
  if (!input && !initialized_) return nullptr;
  if (input) {
    if (!frame) return error_ = MakeError(-1, "com.korvani.zir.SisoFilter", "sample without a frame");
    Init(frame->sample_rate, FrameChannelLayout(frame), frame->format, output);
  }
  // Catches an earlier failure as well as one that Init has just stored.
  if (error_) return error_;
  if (!graph_) return nullptr;  // drained already

  // Must stay after Init, which may still be draining samples that belong to the previous
  // metadata.
  if (input) meta_ = *input->GetMeta();
  // With a null frame this signals the end of the stream. KEEP_REF leaves the caller's frame
  // intact.
  int ret = av_buffersrc_add_frame_flags(sourceCtx_, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
  if (ret < 0) return error_ = MakeAVError(ret, "SisoFilter send frame");

  const AVRational sinkBase = av_buffersink_get_time_base(sinkCtx_);
  for (;;) {
    auto out = NewAVFrame();
    ret = av_buffersink_get_frame(sinkCtx_, out.get());
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
    if (ret < 0) return error_ = MakeAVError(ret, "SisoFilter get frame");
    // With a sink base of 1/48000, a pts of 96000 becomes 2000 ms.
    if (out->pts != AV_NOPTS_VALUE) out->pts = av_rescale_q(out->pts, sinkBase, AVRational{1, 1000});
    auto sample = MakeFrameSample(out);
    *sample->GetMeta() = meta_;
    output->push_back(sample);
  }
  // A second null then returns early, while a new sample builds a fresh graph.
  if (!input) FreeGraph();  // end of stream: nothing more comes out of it
  return nullptr;
}

std::string AudioVolume::GenFilterDesc() {
  std::ostringstream desc;
  desc << "volume=" << volume_;
  return desc.str();
}

std::string AFadeFilter::GenFilterDesc() {
  LOG(INFO) << "input start time: " << start_;
  const int64_t length = end_ - start_;
  const int64_t fadeIn = std::max<int64_t>(0, std::min(length, fadeIn_));
  // The fade-in is served first and the fade-out gets what is left, so they never overlap. For a
  // clip from 1000 to 4000 with both fades at 2000, the fade-in keeps 2000 and the fade-out
  // shrinks to 1000, giving "afade=t=in:st=1:d=2,afade=t=out:st=3:d=1". An end at or before the
  // start makes both zero.
  const int64_t fadeOut = std::max<int64_t>(0, std::min(length - fadeIn, fadeOut_));
  std::ostringstream desc;
  if (fadeIn > 0) desc << "afade=t=in:st=" << start_ / 1000.0 << ":d=" << fadeIn / 1000.0;
  if (fadeOut > 0) {
    if (fadeIn > 0) desc << ",";
    desc << "afade=t=out:st=" << (end_ - fadeOut) / 1000.0 << ":d=" << fadeOut / 1000.0;
  }
  if (fadeIn <= 0 && fadeOut <= 0) {
    LOG(WARNING) << "both fade in and fade out duration are zero, fallback to acopy filter";
    // The graph still needs a filter between source and sink, and acopy passes the audio through
    // unchanged.
    return "acopy";
  }
  return desc.str();
}

RnnDenoiseFilter::RnnDenoiseFilter(float background_weight, float voice_weight, AVRational time_base)
    : SisoFilter(time_base),
      denoise_(std::make_shared<AudioSampleDenoise>(time_base, background_weight, voice_weight)) {}

std::shared_ptr<Error> RnnDenoiseFilter::Filter(const std::shared_ptr<MediaSample>& input,
                                                std::vector<std::shared_ptr<MediaSample>>* output) {
  if (input) {
    denoise_->SendSample(input);
  } else {
    denoise_->SendEof();
  }
  // One input may release several samples or none, so this reads until the denoiser returns no
  // sample.
  for (;;) {
    std::shared_ptr<MediaSample> sample;
    auto error = denoise_->RecvSample(sample);
    if (error) return error;
    if (!sample) return nullptr;
    output->push_back(sample);
  }
}

std::shared_ptr<Error> SisoFilterChain::Filter(const std::shared_ptr<MediaSample>& input,
                                               std::vector<std::shared_ptr<MediaSample>>* output) {
  if (error_) return error_;
  // A null input travels through the batch as an end marker. With no filters the input comes out
  // as it went in.
  std::vector<std::shared_ptr<MediaSample>> batch{input};
  for (const auto& filter : filters_) {
    std::vector<std::shared_ptr<MediaSample>> next;
    for (const auto& sample : batch) {
      error_ = filter->Filter(sample, &next);
      if (error_) return error_;
      // Puts the marker behind everything the filter released while draining. If it held a and b,
      // the next filter receives a, b, then null, so it handles the late samples before it is
      // drained itself.
      if (!sample) next.push_back(nullptr);
    }
    batch.swap(next);
  }
  if (!input) {
    CHECK(!batch.empty() && batch.back() == nullptr);
    // The marker is internal, so the caller gets only real samples.
    batch.pop_back();
  }
  // Reached only when every filter succeeded; after a failure nothing of this call is added to
  // output.
  output->insert(output->end(), batch.begin(), batch.end());
  return nullptr;
}

}  // namespace kor
