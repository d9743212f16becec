/*
 * Turns plain numbers and channel masks into the text and option lists libavfilter expects, and a
 * configured sink back into text for the log. The functions keep no state; AbufferArgs serves the
 * source end of a graph, ConstrainSink and SinkInputDescription the sink end.
 */
#include "editor2/utils/private/filter_graph_utils.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include <cstdio>

namespace kor {
namespace filter_utils {

std::string AbufferArgs(int tb_num, int tb_den, int sample_rate, int sample_format, uint64_t channel_layout) {
  char args[512];
  // The lookup returns null for an unknown format. "none" keeps null away from %s and leaves the
  // rejection to the abuffer's creation.
  const char* name = av_get_sample_fmt_name(static_cast<AVSampleFormat>(sample_format));
  snprintf(args, sizeof args, "time_base=%d/%d:sample_rate=%d:sample_fmt=%s:channel_layout=0x%llx", tb_num, tb_den,
           sample_rate, name ? name : "none", static_cast<unsigned long long>(channel_layout));
  return args;
}

std::string LayoutString(uint64_t channel_layout) {
  AVChannelLayout layout;
  av_channel_layout_from_mask(&layout, channel_layout);
  char text[1024] = {};
  av_channel_layout_describe(&layout, text, sizeof text);
  av_channel_layout_uninit(&layout);
  return text;
}

int ConstrainSink(AVFilterContext* sink, int sample_format, uint64_t channel_layout, int sample_rate,
                  const char** what) {
  const int formats[] = {sample_format, -1};
  // The list ends at -1, so neither a format nor a rate of -1 can be passed. The options belong to
  // the sink's private context, which is why the child search flag is needed.
  int ret = av_opt_set_int_list(sink, "sample_fmts", formats, -1, AV_OPT_SEARCH_CHILDREN);
  if (ret < 0) {
    *what = "sample format";
    return ret;
  }
  // This option takes text rather than a mask, so 0x3 is passed as "stereo".
  ret = av_opt_set(sink, "ch_layouts", LayoutString(channel_layout).c_str(), AV_OPT_SEARCH_CHILDREN);
  if (ret < 0) {
    *what = "channel layouts";
    return ret;
  }
  const int rates[] = {sample_rate, -1};
  ret = av_opt_set_int_list(sink, "sample_rates", rates, -1, AV_OPT_SEARCH_CHILDREN);
  if (ret < 0) {
    *what = "sample rate";
    return ret;
  }
  return 0;
}

std::string SinkInputDescription(AVFilterContext* sink) {
  // The link exists only once the graph has been parsed; before that a fixed placeholder is
  // returned.
  if (!sink || sink->nb_inputs < 1 || !sink->inputs[0]) return "srate:0Hz fmt: ? chlayout:";
  const AVFilterLink* link = sink->inputs[0];
  const char* format = av_get_sample_fmt_name(static_cast<AVSampleFormat>(link->format));
  char layout[512] = {};
  av_channel_layout_describe(&link->ch_layout, layout, sizeof layout);
  return "srate:" + std::to_string(link->sample_rate) + "Hz fmt: " + (format ? format : "?") + " chlayout:" + layout;
}

}  // namespace filter_utils
}  // namespace kor
