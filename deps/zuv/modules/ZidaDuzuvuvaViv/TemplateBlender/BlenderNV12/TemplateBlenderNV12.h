#pragma once

// The CPU template blender for NV12 frames (type code 4): plane 0 is the
// full-size Y plane, plane 1 the interleaved half-size UV plane.

#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderImpl.h"

namespace kor {

class TemplateBlenderNV12 : public TemplateBlenderImpl {
 public:
  // Logo planes Y and UV at the logo's full size, both opaque.
  void setLogoImage(cv::InputArray logo) override;
};

namespace detail {
// The logo as full-size Y, U and V planes (a fourth channel is dropped);
// false for 2 channels or more than 4 (logged with `who`).
bool logoToYuvPlanes(cv::InputArray logo, const char* who, std::vector<cv::Mat>& planes);
}  // namespace detail

}  // namespace kor
