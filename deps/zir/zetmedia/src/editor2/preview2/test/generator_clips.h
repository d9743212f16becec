#pragma once

// The generator's clips for the reader tests (their paths come in the test
// environment), the frame code stamped into their pictures, and a count of
// log lines.

#include <cstdlib>
#include <string>

extern "C" {
#include <libavutil/frame.h>
}

#include <opencv2/core.hpp>

#include "av_toolbox/media_sample.h"
#include "generator/scene.h"

namespace kor {
namespace test {

// The path in environment variable `name`, empty when unset.
inline std::string Fixture(const char* name) {
  const char* path = std::getenv(name);
  return path ? path : "";
}

// 2 s, 30 fps, 320 x 160 with 48 kHz stereo tones.
inline std::string Clip30() { return Fixture("KOR_PREVIEW_CLIP_30"); }

// The frame code off the luma plane.
inline int FrameCode(const MediaSample& sample) {
  const AVFrame& f = *sample.GetFrame();
  cv::Mat y(f.height, f.width, CV_8UC1, f.data[0], f.linesize[0]);
  return korv::ReadFrameCode(y, korv::FrameCodeCell(f.height));
}

inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace test
}  // namespace kor
