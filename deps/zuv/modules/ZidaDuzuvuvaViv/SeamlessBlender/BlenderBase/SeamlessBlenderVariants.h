#pragma once

// The CPU seamless blenders of each input format. The BGR one converts the
// frame to grey before the refinement; NV12 and YUV 4:2:0 refine on the luma
// plane as given; the raw one demosaics a 16-bit Bayer mosaic, refines on a
// tone-mapped grey image and blends in 16-bit colour.

#include "ZidaDuzuvuvaViv/SeamlessBlender/BlenderBase/SeamlessBlenderImpl.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/RawMosaicInput.h"

namespace kor {

class SeamlessBlenderBGR : public SeamlessBlenderImpl {
 public:
  void setLogoImage(cv::InputArray logo) override;
  // Prints the time it took to standard output. -1 when the image cannot be
  // converted to grey.
  int setImage(cv::InputArray image) override;
  int setFrame(cv::InputArray frame) override;
  using SeamlessBlenderImpl::setFrame;
  void createTemplateBlender() override;
};

class SeamlessBlenderNV12 : public SeamlessBlenderImpl {
 public:
  void setLogoImage(cv::InputArray logo) override;
  void createTemplateBlender() override;
};

class SeamlessBlenderYUV420P : public SeamlessBlenderImpl {
 public:
  void setLogoImage(cv::InputArray logo) override;
  void createTemplateBlender() override;
};

// The raw type and white level must come before the first blend: the
// demosaic is made once.
class SeamlessBlenderRaw : public RawMosaicInput<SeamlessBlenderImpl> {
 public:
  SeamlessBlenderRaw();
  ~SeamlessBlenderRaw() override;
  // `pano` must be a CV_16UC1 image of the output size, allocated by the
  // caller. 0 on success; -1 (output untouched) when nothing was blended.
  int blendImage(cv::InputArray image, cv::OutputArray pano) override;
  void createTemplateBlender() override;
};

}  // namespace kor
