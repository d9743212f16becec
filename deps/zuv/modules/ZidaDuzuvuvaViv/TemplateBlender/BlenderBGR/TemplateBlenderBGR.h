#pragma once

// The CPU template blender for BGR lens images (type code 0).

#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderImpl.h"

namespace kor {

class TemplateBlenderBGR : public TemplateBlenderImpl {
 public:
  // A 1-, 3- or 4-channel logo becomes one BGR logo plane; a fourth channel
  // is its alpha, else the alpha is opaque.
  void setLogoImage(cv::InputArray logo) override;
};

}  // namespace kor
