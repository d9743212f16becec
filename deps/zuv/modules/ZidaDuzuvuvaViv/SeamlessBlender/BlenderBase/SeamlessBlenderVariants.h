#pragma once

// The CPU seamless blenders of each input format. The BGR one converts the
// frame to grey before the refinement; NV12 and YUV 4:2:0 refine on the luma
// plane as given; the raw one demosaics a 16-bit Bayer mosaic, refines on a
// tone-mapped grey image and blends in 16-bit colour.

#include <memory>

#include "ZidaDuzuvuvaViv/SeamlessBlender/BlenderBase/SeamlessBlenderImpl.h"

namespace zuv {
namespace isp {
class Demosaic;
}
}  // namespace zuv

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

class SeamlessBlenderRaw : public SeamlessBlenderImpl {
 public:
  SeamlessBlenderRaw();
  ~SeamlessBlenderRaw() override;
  // Both must come before the first blend: the demosaic is made once.
  void setRawType(int rawType) override { rawType_ = rawType; }
  void setWhiteLevel(int whiteLevel) override { whiteLevel_ = whiteLevel; }
  // `pano` must be a CV_16UC1 image of the output size, allocated by the
  // caller. 0 on success; -1 (output untouched) when nothing was blended.
  int blendImage(cv::InputArray image, cv::OutputArray pano) override;
  void createTemplateBlender() override;

  int rawType() const { return rawType_; }
  int whiteLevel() const { return whiteLevel_; }

 private:
  int rawType_ = 2;
  int whiteLevel_ = 0;
  std::shared_ptr<zuv::isp::Demosaic> demosaic_;
};

}  // namespace kor
