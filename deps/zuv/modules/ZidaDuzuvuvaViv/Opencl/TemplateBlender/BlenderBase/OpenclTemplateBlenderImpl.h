#pragma once

// The OpenCL template blender: init() builds the sphere map, the stacked lens
// maps and the alpha levels once as device images; every frame is one blend
// kernel per output plane. Four classes, one per input pixel format, differ
// only in how a logo is prepared and, for raw Bayer input, in the frame path.
//
//   kor::OpenclTemplateBlenderNV12 blender;     // type code 7
//   blender.setBlenderType(7);
//   blender.setOutputSize(1920, 960);
//   if (!blender.init(offsetText)) return;
//   std::vector<cv::UMat> frame{y, uv}, pano{panoY, panoUV};  // pano allocated
//   blender.blendImage(frame, pano);
//
// Frames and outputs are device images (cv::UMat), the outputs allocated by
// the caller at the plane's size and type. Calls that do not fit (no init,
// one lens, a missing source, an unknown level) return -1 after an error line
// and change nothing.

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/RawMosaicInput.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderBase.h"

namespace kor {

class ColorAdjust;
class OpenclColorAdjustment;

class OpenclTemplateBlenderImpl : public TemplateBlenderBase {
 public:
  OpenclTemplateBlenderImpl();
  ~OpenclTemplateBlenderImpl() override;

  // Kept for type codes 2 and 15 only; set the type first.
  void setUseColorAdjustment(bool on) override;
  // A 3 x 3 CV_32F rotation, kept shared; anything else is refused.
  void setRotationMatrix(cv::InputArray rotation) override;
  bool init(const std::string& offset) override;
  // Lens i's alpha (one float channel, any size) resized into band i of the
  // current level.
  void setAlpha(cv::InputArrayOfArrays alphas) override;
  // The stacked lens maps from now on (shared, used as given).
  void setFisheye2SphereMap(cv::InputArray map) override;
  int blendImage(cv::InputArray left, cv::InputArray right, cv::OutputArray pano) override;
  int blendImage(cv::InputArray images, cv::OutputArray pano) override;
  void getLeftAlpha(cv::OutputArray out) override;
  void getRightAlpha(cv::OutputArray out) override;
  void getLeftMap(cv::OutputArray out) override;
  void getRightMap(cv::OutputArray out) override;
  void getColorAdjustImage(cv::OutputArray out) override { out.assign(colorAdjustImage_); }

  // One plane: `source` one device image holding both lenses or a list with
  // one per lens; `out` a device image of the plane's size and type.
  // 0, or -1 when nothing was blended (a failing kernel leaves `out` as it was).
  int blend(cv::InputArray source, cv::UMat& out, int plane);

  // 0, or -1 (nothing changed) for a level init did not build.
  int selectLevel(int level);
  int selectedLevel() const { return currentLevel_; }
  void getAlphaLevels(std::vector<cv::UMat>& out) const { out = alphaLevels_; }
  const std::vector<cv::UMat>& alphaIndexLevels() const { return alphaIndexLevels_; }
  cv::UMat getSphereMap() const { return sphereMap_; }
  cv::UMat getMaps() const { return maps_; }
  cv::UMat currentAlpha() const { return currentAlpha_; }
  cv::UMat currentAlphaIndex() const { return currentAlphaIndex_; }
  cv::UMat vr180Mask() const { return vr180Mask_; }
  const std::vector<cv::Rect>& bands() const { return bands_; }
  std::shared_ptr<OpenclColorAdjustment> colorAdjustment() const { return colorAdjustment_; }
  void setSpecificAngle(float degrees) { specificAngle_ = degrees; }

  // Deep copies, one image and one 8-bit alpha per output plane; lists of
  // unequal length are refused.
  void setLogoImages(const std::vector<cv::Mat>& images, const std::vector<cv::Mat>& alphas);
  const std::vector<cv::UMat>& logoImages() const { return logoImages_; }
  const std::vector<cv::UMat>& logoAlphas() const { return logoAlphas_; }

  // True after a successful init().
  bool ready() const { return ready_; }

 protected:
  void buildMaps(int mode);
  void buildAlphas(int mode, float angle);

  float specificAngle_ = 2.0f;
  int currentLevel_ = 0;
  std::vector<cv::UMat> logoImages_;
  std::vector<cv::UMat> logoAlphas_;
  cv::UMat rotation_;
  cv::UMat sphereMap_;
  cv::UMat currentAlphaIndex_;
  cv::UMat currentAlpha_;
  std::vector<cv::UMat> alphaLevels_;
  std::vector<cv::UMat> alphaIndexLevels_;
  cv::UMat leftAlpha_, rightAlpha_;
  cv::UMat maps_;
  std::vector<cv::Rect> bands_;
  std::shared_ptr<OpenclColorAdjustment> colorAdjustment_;
  std::shared_ptr<ColorAdjust> colorAdjust_;
  cv::UMat colorAdjustImage_;
  cv::UMat vr180Mask_;
  bool rotationSet_ = false;
  bool ready_ = false;
};

// Type code 2: 8-bit BGR frames.
class OpenclTemplateBlenderBGR : public OpenclTemplateBlenderImpl {
 public:
  // 1, 3 or 4 channels (the fourth is the alpha).
  void setLogoImage(cv::InputArray logo) override;
};

// Type code 7: NV12 frames as plane lists (Y, interleaved UV).
class OpenclTemplateBlenderNV12 : public OpenclTemplateBlenderImpl {
 public:
  void setLogoImage(cv::InputArray logo) override;
};

// Type code 11: planar YUV 4:2:0 frames as plane lists (Y, U, V).
class OpenclTemplateBlenderYUV420P : public OpenclTemplateBlenderImpl {
 public:
  void setLogoImage(cv::InputArray logo) override;
};

// Type code 15: one 16-bit Bayer mosaic, lens 0 in its top half and lens 1 in
// its bottom half; demosaiced side by side, blended in 16-bit BGR and
// mosaicked back into the output (a CV_16UC1 device image of the output size).
class OpenclTemplateBlenderRaw : public RawMosaicInput<OpenclTemplateBlenderImpl> {
 public:
  OpenclTemplateBlenderRaw();
  ~OpenclTemplateBlenderRaw() override;

  // 0, or -1 with the output cleared when nothing was blended.
  int blendImage(cv::InputArray images, cv::OutputArray pano) override;
  using OpenclTemplateBlenderImpl::blendImage;
};

}  // namespace kor
