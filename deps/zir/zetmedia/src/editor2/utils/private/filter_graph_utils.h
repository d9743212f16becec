#pragma once

// Small helpers shared by the filter-graph users of this folder.

#include <cstdint>
#include <string>

struct AVFilterContext;

namespace kor {
namespace filter_utils {

// "time_base=1/1000:sample_rate=48000:sample_fmt=s16:channel_layout=0x3"
std::string AbufferArgs(int tb_num, int tb_den, int sample_rate, int sample_format, uint64_t channel_layout);

// Constrains an abuffersink to one format, layout and rate. Returns 0 or
// the failing FFmpeg code, with the failing option's name in `*what`.
int ConstrainSink(AVFilterContext* sink, int sample_format, uint64_t channel_layout, int sample_rate,
                  const char** what);

// The layout's description ("stereo", "mono", "0 channels").
std::string LayoutString(uint64_t channel_layout);

// "srate:<rate>Hz fmt: <name> chlayout:<layout>" of the link feeding `sink`.
std::string SinkInputDescription(AVFilterContext* sink);

}  // namespace filter_utils
}  // namespace kor
