#pragma once

// The CPU template blender for raw Bayer photos (type code 13): the 16-bit
// mosaic holds lens 0 in its top half and lens 1 in its bottom half; the
// blend demosaics the two halves side by side, blends a 16-bit colour
// panorama and re-mosaics it into the output.

#include <memory>

#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderImpl.h"

namespace zuv {
namespace isp {
class Demosaic;
}
}  // namespace zuv

namespace kor {

class TemplateBlenderRaw : public TemplateBlenderImpl {
 public:
  TemplateBlenderRaw();
  ~TemplateBlenderRaw() override;

  void setRawType(int type) override { rawType_ = type; }
  void setWhiteLevel(int level) override { whiteLevel_ = level; }
  // `pano` must be a CV_16UC1 image of the output size, allocated by the
  // caller. 0 on success; -1 (output untouched) when nothing was blended.
  int blendImage(cv::InputArray images, cv::OutputArray pano) override;
  using TemplateBlenderImpl::blendImage;

  int rawType() const { return rawType_; }
  int whiteLevel() const { return whiteLevel_; }

 private:
  int rawType_ = 2;
  int whiteLevel_ = 0;
  // Made at the first blend with the raw type and white level of that time.
  std::shared_ptr<zuv::isp::Demosaic> demosaic_;
};

}  // namespace kor
