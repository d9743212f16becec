#pragma once

// The CPU template blender for raw Bayer photos (type code 13): the 16-bit
// mosaic holds lens 0 in its top half and lens 1 in its bottom half; the
// blend demosaics the two halves side by side, blends a 16-bit colour
// panorama and re-mosaics it into the output.

#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/RawMosaicInput.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderImpl.h"

namespace kor {

class TemplateBlenderRaw : public RawMosaicInput<TemplateBlenderImpl> {
 public:
  TemplateBlenderRaw();
  ~TemplateBlenderRaw() override;

  // `pano` must be a CV_16UC1 image of the output size, allocated by the
  // caller. 0 on success; -1 (output untouched) when nothing was blended.
  int blendImage(cv::InputArray images, cv::OutputArray pano) override;
  using TemplateBlenderImpl::blendImage;
};

}  // namespace kor
