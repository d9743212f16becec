#pragma once

// The CPU template blender for planar YUV 4:2:0 frames (type code 9):
// planes Y, U and V, the chroma planes at half size.

#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderImpl.h"

namespace kor {

class TemplateBlenderYUV420P : public TemplateBlenderImpl {
 public:
  // Logo planes Y, U and V at the logo's full size, all opaque.
  void setLogoImage(cv::InputArray logo) override;
};

}  // namespace kor
