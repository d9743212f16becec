/*
 * Describes a mixing graph as text, has libavfilter build it, and runs audio through it. Inputs,
 * volumes, fades and options have to be set before Init, because the text is built and parsed only
 * there. After that, SendSample pushes a sample through its input's resampler into the graph and
 * at once drains the sink into output_, where the mixed samples wait for ReceiveSamples. SendEOF
 * flushes and ends the inputs, then drains the sink one last time.
 */
#include "audio/audio_sample_mixer.h"

#include <cinttypes>
#include <cstdio>
#include <locale>
#include <sstream>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include "av_toolbox/audio/audio_resampler.h"
#include "av_toolbox/frame_utils.h"
#include "llog/llog.h"

namespace kor {

namespace {

constexpr int kMixFrameSamples = 1024;

// Numbers as a default stream writes them (0.5, 1, 0.333333), whatever the
// user's locale.
std::ostringstream ClassicStream() {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  return out;
}

// Returns 0 for a mask FFmpeg rejects; the stereo mask 0x3 gives 2.
int ChannelCount(uint64_t layout) {
  AVChannelLayout l;
  if (av_channel_layout_from_mask(&l, layout) < 0) return 0;
  const int n = l.nb_channels;
  av_channel_layout_uninit(&l);
  return n;
}

}  // namespace

AudioSampleMixer::AudioSampleMixer(int sampleRate, int sampleFormat, uint64_t channelLayout, AVRational timeBase)
    : sampleRate_(sampleRate), sampleFormat_(sampleFormat), channelLayout_(channelLayout), timeBase_(timeBase) {}

// The source and sink contexts belong to the graph and go with it, so they are not freed one by
// one.
AudioSampleMixer::~AudioSampleMixer() {
  FreeInOuts();
  avfilter_graph_free(&graph_);
}

void AudioSampleMixer::FreeInOuts() {
  // The input entries form one list from input 0; the sink's stands alone.
  if (!inputs_.empty() && inputs_.front()->inOut) avfilter_inout_free(&inputs_.front()->inOut);
  // The free call above clears only the front pointer. The other inputs pointed into the same list
  // and would be left dangling.
  for (auto& input : inputs_) input->inOut = nullptr;
  avfilter_inout_free(&sinkInOut_);
}

int AudioSampleMixer::AddInput(int sampleRate, int sampleFormat, uint64_t channelLayout, AVRational timeBase,
                               double weight) {
  auto input = std::make_shared<Input>();
  // The name serves twice, as the filter's name in Init and as its label in the description, so
  // both must come from this one string.
  input->name = "input" + std::to_string(inputs_.size());
  input->sampleRate = sampleRate;
  input->sampleFormat = sampleFormat;
  input->channelLayout = channelLayout;
  input->timeBase = timeBase;
  input->weight = weight;
  input->resampler = std::make_shared<AudioResampler>(1);
  // The resampler's output has to match what Init declares for this input's abuffer, so both use
  // the same values.
  input->resampler->SetOutSampleFormat(sampleFormat);
  input->resampler->SetOutSampleRate(sampleRate);
  input->resampler->SetOutChannelLayout(ChannelCount(channelLayout), channelLayout);
  input->resampler->SetOutFrameSize(kMixFrameSamples);
  inputs_.push_back(input);
  return static_cast<int>(inputs_.size()) - 1;
}

// Half a second of fade-in from the start gives "afade=t=in:st=0:d=0.5:curve=tri". Sample counts
// are cut to whole numbers, as ss and ns take integers.
std::string AudioSampleMixer::FadeText(const AfadeValue& fade) {
  auto out = ClassicStream();
  out << (fade.fadeOut ? "afade=t=out" : "afade=t=in");
  if (fade.bySamples) {
    out << ":ss=" << static_cast<int64_t>(fade.start) << ":ns=" << static_cast<int64_t>(fade.length);
  } else {
    out << ":st=" << fade.start << ":d=" << fade.length;
  }
  out << ":curve=tri";
  return out.str();
}

std::string AudioSampleMixer::BuildFilterDesc() const {
  auto out = ClassicStream();
  // If an index occurs twice in volumes_, the first entry wins.
  auto firstVolume = [&](int index) -> const VolumeValue* {
    for (const auto& v : volumes_) {
      if (v.index == index) return &v;
    }
    return nullptr;
  };
  if (inputs_.empty()) return "";
  // A single input needs no amix, so its weight, the duration and the dropout transition play no
  // part, and neither do the input fades.
  if (inputs_.size() == 1) {
    out << "[" << inputs_[0]->name << "]";
    const VolumeValue* volume = firstVolume(0);
    if (volume) out << "volume=volume=" << volume->volume;
    if (outputFade_) {
      if (volume) out << ", ";
      out << FadeText(*outputFade_);
    }
    // There must be some filter between the two labels, so a volume of 1 stands in when nothing
    // else is set.
    if (!volume && !outputFade_) out << "volume=volume=" << 1;
    out << "[" << outputName_ << "]";
    return out.str();
  }
  std::vector<std::string> labels;
  for (size_t i = 0; i < inputs_.size(); ++i) {
    const std::string& name = inputs_[i]->name;
    std::string label = "[" + name + "]";
    bool wrote = false;
    if (const VolumeValue* volume = firstVolume(static_cast<int>(i))) {
      out << label << "volume=volume=" << volume->volume;
      wrote = true;
    }
    for (const auto& fade : inputFades_) {
      if (fade.index != static_cast<int>(i)) continue;
      // The first filter of a branch writes the input label; a further one is chained on with a
      // comma. Volume therefore comes before the fade.
      out << (wrote ? ", " : label) << FadeText(fade);
      wrote = true;
      break;
    }
    // Only a branch that wrote a filter gets a new label and a closing semicolon; an untouched
    // input goes into amix under its own name.
    if (wrote) {
      label = "[" + name + "Volume]";
      out << label << ";";
    }
    labels.push_back(label);
  }
  for (const auto& label : labels) out << label;
  out << "amix=inputs=" << inputs_.size();
  // -1 means not set, which leaves amix its own default.
  if (dropoutTransition_ != -1) out << ":dropout_transition=" << dropoutTransition_;
  if (duration_) out << ":duration=" << *duration_;
  out << ":weights=";
  // amix matches weights to inputs by position, so this loop must keep the order in which the
  // labels were written.
  for (size_t i = 0; i < inputs_.size(); ++i) out << (i ? " " : "") << inputs_[i]->weight;
  if (outputFade_) out << ", " << FadeText(*outputFade_);
  out << "[" << outputName_ << "]";
  return out.str();
}

// Creates the sources and the sink, links them by parsing the description, then configures the
// graph. ready_ is set only at the very end, so after a failure SendSample and SendEOF return an
// error instead of touching a half-built graph.
std::shared_ptr<Error> AudioSampleMixer::Init() {
  if (inputs_.empty()) return MakeAVError(AVERROR(EINVAL), "AudioMixer create abuffer");
  graph_ = avfilter_graph_alloc();
  if (!graph_) return MakeAVError(AVERROR(ENOMEM), "AudioMixer graph alloc");

  const AVFilter* abuffer = avfilter_get_by_name("abuffer");
  AVFilterInOut* next = nullptr;
  // Going backwards lets each new entry point to the one made before it. With three inputs, 2 ends
  // the list, 1 points to 2 and 0 to 1, so input 0 holds the head that parsing and FreeInOuts
  // start from.
  for (size_t i = inputs_.size(); i-- > 0;) {
    Input& input = *inputs_[i];
    char args[512];
    const char* format = av_get_sample_fmt_name(static_cast<AVSampleFormat>(input.sampleFormat));
    std::snprintf(args, sizeof(args), "time_base=%d/%d:sample_rate=%d:sample_fmt=%s:channel_layout=0x%llx",
                  input.timeBase.num, input.timeBase.den, input.sampleRate, format ? format : "none",
                  static_cast<unsigned long long>(input.channelLayout));
    const int r = avfilter_graph_create_filter(&input.source, abuffer, input.name.c_str(), args, nullptr, graph_);
    if (r < 0) {
      // next heads every entry made so far, so this frees them all; the inputs' pointers are then
      // cleared so that the destructor does not free them again.
      avfilter_inout_free(&next);
      for (auto& made : inputs_) made->inOut = nullptr;
      return MakeAVError(r, "AudioMixer create abuffer");
    }
    input.inOut = avfilter_inout_alloc();
    input.inOut->name = av_strdup(input.name.c_str());
    input.inOut->filter_ctx = input.source;
    input.inOut->pad_idx = 0;
    input.inOut->next = next;
    next = input.inOut;
  }

  int r = avfilter_graph_create_filter(&sink_, avfilter_get_by_name("abuffersink"), outputName_.c_str(), nullptr,
                                       nullptr, graph_);
  if (r < 0) return MakeAVError(r, "AudioMixer create abuffersink");
  // The -1 closes the list. Naming a single format here, and a single layout and rate below, makes
  // the graph deliver exactly the mixer's output format.
  const int formats[] = {sampleFormat_, -1};
  r = av_opt_set_int_list(sink_, "sample_fmts", formats, -1, AV_OPT_SEARCH_CHILDREN);
  if (r < 0) return MakeAVError(r, "AudioMixer set sink sample format");
  {
    AVChannelLayout layout;
    av_channel_layout_from_mask(&layout, channelLayout_);
    char text[512];
    av_channel_layout_describe(&layout, text, sizeof(text));
    av_channel_layout_uninit(&layout);
    r = av_opt_set(sink_, "ch_layouts", text, AV_OPT_SEARCH_CHILDREN);
  }
  if (r < 0) return MakeAVError(r, "AudioMixer set sink channel layouts");
  const int rates[] = {sampleRate_, -1};
  r = av_opt_set_int_list(sink_, "sample_rates", rates, -1, AV_OPT_SEARCH_CHILDREN);
  if (r < 0) return MakeAVError(r, "AudioMixer set sink sample rate");

  sinkInOut_ = avfilter_inout_alloc();
  sinkInOut_->name = av_strdup(outputName_.c_str());
  sinkInOut_->filter_ctx = sink_;
  sinkInOut_->pad_idx = 0;
  sinkInOut_->next = nullptr;

  const std::string description = BuildFilterDesc();
  LOG(INFO) << "filter desc: " << description;
  // Parsing takes over what it links and leaves the rest in the lists.
  AVFilterInOut* openInputs = sinkInOut_;
  // The lists are named from the side of the parsed text: the sources are outputs that feed its
  // [input0], [input1] labels, and the sink is the input that takes its [out].
  AVFilterInOut* openOutputs = inputs_.front()->inOut;
  r = avfilter_graph_parse_ptr(graph_, description.c_str(), &openInputs, &openOutputs, nullptr);
  sinkInOut_ = openInputs;
  // Parsing may have freed entries these pointers refer to, so they are all dropped and only the
  // heads it handed back are kept for FreeInOuts.
  for (auto& input : inputs_) input->inOut = nullptr;
  if (!inputs_.empty()) inputs_.front()->inOut = openOutputs;
  if (r < 0) {
    FreeInOuts();
    return MakeAVError(r, "AudioMixer graph parse");
  }
  // This checks the links and settles the formats between filters, and has to succeed before a
  // frame can go in.
  r = avfilter_graph_config(graph_, nullptr);
  if (r < 0) {
    FreeInOuts();
    return MakeAVError(r, "AudioMixer graph config");
  }
  {
    AVChannelLayout layout;
    av_buffersink_get_ch_layout(sink_, &layout);
    char text[512] = "";
    av_channel_layout_describe(&layout, text, sizeof(text));
    av_channel_layout_uninit(&layout);
    const char* format = av_get_sample_fmt_name(static_cast<AVSampleFormat>(av_buffersink_get_format(sink_)));
    LOG(INFO) << "AudioMixer Output: srate:" << av_buffersink_get_sample_rate(sink_) << "Hz fmt: "
              << (format ? format : "?") << " chlayout:" << text;
  }
  if (char* dump = avfilter_graph_dump(graph_, nullptr)) {
    LOG(INFO) << "AudioMixer graph dump: \n" << dump;
    av_free(dump);
  }
  FreeInOuts();
  ready_ = true;
  return nullptr;
}

// KEEP_REF makes the graph take its own reference, so the caller's frames stay valid. On an error,
// the frames before the failing one are already in the graph.
std::shared_ptr<Error> AudioSampleMixer::AddFrames(Input& input, const std::vector<std::shared_ptr<AVFrame>>& frames) {
  for (const auto& frame : frames) {
    auto wrapped = MakeFrameSample(frame);
    const int r = av_buffersrc_add_frame_flags(input.source, wrapped->GetFrame().get(), AV_BUFFERSRC_FLAG_KEEP_REF);
    if (r < 0) {
      LOG(ERROR) << "AudioSampleMixer  error";
      return MakeAVError(r, "AudioMixer add frame");
    }
  }
  return nullptr;
}

// Output frames have a fixed size, so a rest can wait in the resampler: 2500 samples at an
// unchanged rate make two frames of 1024 and leave 452. The source stays open afterwards; EndInput
// closes it.
std::shared_ptr<Error> AudioSampleMixer::FlushInput(int index) {
  Input& input = *inputs_[index];
  std::vector<std::shared_ptr<AVFrame>> frames;
  input.resampler->Flush(&frames);
  LOG(INFO) << this << "  resample input index:" << index << " send EOF output frame " << frames.size();
  return AddFrames(input, frames);
}

// A null frame is how an abuffer source is told that its stream has ended.
std::shared_ptr<Error> AudioSampleMixer::EndInput(int index) {
  const int r = av_buffersrc_add_frame_flags(inputs_[index]->source, nullptr, AV_BUFFERSRC_FLAG_KEEP_REF);
  if (r < 0) {
    LOG(ERROR) << "AudioSampleMixer  error";
    return MakeAVError(r, "AudioMixer add frame");
  }
  return nullptr;
}

std::shared_ptr<Error> AudioSampleMixer::SendSample(int index, const std::shared_ptr<MediaSample>& sample) {
  if (index < 0 || index >= static_cast<int>(inputs_.size())) {
    return MakeAVError(AVERROR(EINVAL), "AudioMixer add frame");
  }
  if (!ready_) return MakeAVError(AVERROR(EINVAL), "AudioMixer add frame");
  Input& input = *inputs_[index];
  // A sample without a frame counts as the end, just like a null one. The rest is flushed before
  // the source is closed, since a closed source takes no more frames.
  if (sample && sample->GetFrame()) {
    std::vector<std::shared_ptr<AVFrame>> frames;
    const int r = input.resampler->Convert(sample->GetFrame().get(), &frames);
    if (r < 0) return MakeAVError(r, "AudioMixer resample");
    if (auto error = AddFrames(input, frames)) return error;
  } else {
    if (auto error = FlushInput(index)) return error;
    if (auto error = EndInput(index)) return error;
  }
  return PullMixed();
}

// Takes frames until the sink has none left. EAGAIN only means that more input is needed and EOF
// that the mix is over, so both count as success.
std::shared_ptr<Error> AudioSampleMixer::PullMixed() {
  const AVRational sinkTimeBase = av_buffersink_get_time_base(sink_);
  for (;;) {
    auto frame = NewAVFrame();
    const int r = av_buffersink_get_frame(sink_, frame.get());
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return nullptr;
    if (r < 0) return MakeAVError(r, "AudioMixer get frame");
    // For a sink counting in 1/48000 and a timeBase_ of microseconds, pts 1024 becomes 21333.
    if (frame->pts != AV_NOPTS_VALUE) frame->pts = av_rescale_q(frame->pts, sinkTimeBase, timeBase_);
    output_.push_back(MakeFrameSample(frame));
  }
}

void AudioSampleMixer::ReceiveSamples(std::vector<std::shared_ptr<MediaSample>>* samples) {
  samples->insert(samples->end(), output_.begin(), output_.end());
  output_.clear();
}

std::shared_ptr<Error> AudioSampleMixer::SendEOF() {
  if (!ready_) return MakeAVError(AVERROR(EINVAL), "AudioMixer add frame");
  // Every input's last, partial frame goes in before any input ends: with
  // "shortest", ending one input first would cut the others' tails.
  for (size_t i = 0; i < inputs_.size(); ++i) {
    if (auto error = FlushInput(static_cast<int>(i))) {
      LOG(ERROR) << "AudioSampleMixer send EOF error!";
      return error;
    }
  }
  for (size_t i = 0; i < inputs_.size(); ++i) {
    if (auto error = EndInput(static_cast<int>(i))) {
      LOG(ERROR) << "AudioSampleMixer send EOF error!";
      return error;
    }
  }
  // With the inputs closed, the filters give out what they still held. It stays in output_ until
  // ReceiveSamples is called.
  if (auto error = PullMixed()) {
    LOG(ERROR) << "AudioSampleMixer send EOF error!";
    return error;
  }
  return nullptr;
}

}  // namespace kor
