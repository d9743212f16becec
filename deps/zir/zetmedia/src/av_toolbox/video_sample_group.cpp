/*
 * Builds a one-line log description of a sample group from the first sample of each list and the
 * list sizes.
 */
#include "av_toolbox/video_sample_group.h"

#include <iomanip>
#include <ostream>
#include <sstream>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace zetrender {

namespace {

// The list must not be empty, since front() is taken unchecked. A null sample, or missing
// metadata, prints as -1, and a missing frame or unnamed pixel format as "none".
void DescribeFirst(std::ostream& out, const char* prefix, const std::vector<std::shared_ptr<kor::MediaSample>>& list) {
  const auto& sample = list.front();
  const kor::MediaSampleMeta* meta = sample ? sample->GetMeta().get() : nullptr;
  const AVFrame* frame = (sample && sample->GetFrame()) ? sample->GetFrame().get() : nullptr;
  const char* format = frame ? av_get_pix_fmt_name(AVPixelFormat(frame->format)) : nullptr;
  out << prefix << "sample time: " << (meta ? meta->sampleTimeMs : -1.0) << ", clip: " << (meta ? meta->clipIndex : -1)
      << ", src: " << (meta ? meta->srcTimeMs : -1.0) << ", format: " << (format ? format : "none")
      << ", part count: " << list.size();
}

}  // namespace

std::string FormatSampleGroup(const std::shared_ptr<kor::VideoSampleGroup>& group) {
  std::ostringstream out;
  // Times print with six decimals, so 40 ms reads 40.000000.
  out << std::fixed << std::setprecision(6);
  const auto samples = group ? group->GetSamples() : std::vector<std::shared_ptr<kor::MediaSample>>();
  const auto cutscene = group ? group->GetCutsceneSamples() : std::vector<std::shared_ptr<kor::MediaSample>>();
  // A null group also ends here. With no samples but two cutscene samples the text is "part count:
  // 0, cs part count: 2".
  if (samples.empty()) {
    // nothing to describe: the counts only
    out << "part count: 0, cs part count: " << cutscene.size();
    return out.str();
  }
  DescribeFirst(out, "", samples);
  if (!cutscene.empty()) {
    DescribeFirst(out, ", cs ", cutscene);
  }
  return out.str();
}

}  // namespace zetrender
