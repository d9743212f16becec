#pragma once

// The CPU template blender: fixed fisheye-to-sphere maps and alpha
// templates built once by init(), then every frame blended by inverse
// mapping into an equirectangular panorama of mapWidth x mapHeight.
//
//   kor::TemplateBlenderYUV420P blender;      // type code 9
//   blender.setOutputSize(3840, 1920);
//   if (!blender.init(offsetText)) return;
//   blender.blendImage(std::vector<cv::Mat>{y, u, v}, std::vector<cv::Mat>{py, pu, pv});
//
// Lens stacks (SphereMapVect, SphereAlpha) hold one H x W layer per lens,
// lens k in rows k*H .. (k+1)*H - 1. A map entry of (0, 0) means the lens does
// not see that direction. Frames go through gather tables built from the
// maps and alphas at the first frame of a geometry; blendReference() is the
// per-pixel form they agree with (within one level).

#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>

#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderBase.h"
#include "ZidaDuzuvuvaViv/common/ThreadPool.h"

namespace kor {

class ColorAdjust;
class ColorAdjustment;
class SeamFinder;

namespace detail {
class GatherCache;
struct GatherJob;
}

class TemplateBlenderImpl : public TemplateBlenderBase {
 public:
  TemplateBlenderImpl();
  ~TemplateBlenderImpl() override;

  // Interface.
  void setUseColorAdjustment(bool on) override;
  void setRotationMatrix(cv::InputArray rotation) override;
  void getColorAdjustImage(cv::OutputArray out) override;
  void getLeftColorAdjustImage(cv::OutputArray out) override;
  void getRightColorAdjustImage(cv::OutputArray out) override;
  bool init(const std::string& offset) override;
  void setAlpha(cv::InputArrayOfArrays alphas) override;
  void setFisheye2SphereMap(cv::InputArray map) override;
  int blendImage(cv::InputArray left, cv::InputArray right, cv::OutputArray pano) override;
  int blendImage(cv::InputArray images, cv::OutputArray pano) override;
  void getLeftAlpha(cv::OutputArray out) override;
  void getRightAlpha(cv::OutputArray out) override;
  void getLeftMap(cv::OutputArray out) override;
  void getRightMap(cv::OutputArray out) override;

  // Set-up steps.
  void buildMaps(int outputMode);
  void buildSphereMap(cv::Mat& dst);
  void flipLeftMap(cv::Mat& region, int bands);
  void convertMapForSplitInput();
  void rebuildMapsAndAlphas(int outputMode);
  void buildSphereAngleMap(cv::Mat& dst);
  static void flipMapTopBottom(cv::Mat& map);
  cv::Mat getSphereMap() const { return sphereMap_; }
  cv::Mat getMapStack() const { return SphereMapVect_; }
  cv::Mat getAlphaStack() const { return SphereAlpha_; }
  cv::Mat getAlphaIndexImage() const { return sphereAlphaIndex_; }
  cv::Mat getVR180Mask() const { return vr180Mask_; }
  const std::vector<cv::Rect>& lensRects() const { return lensRects_; }
  // Views of every lens's rectangle of the alpha and map stacks.
  std::vector<cv::Mat> alphaViews() const { return lensViews(SphereAlpha_); }
  std::vector<cv::Mat> mapViews() const { return lensViews(SphereMapVect_); }
  const cv::Mat& rotationMatrix() const { return rotation_; }
  // The optional stages set up by init(); empty when they are off.
  std::shared_ptr<SeamFinder> seamFinder() const { return seamFinder_; }
  std::shared_ptr<ColorAdjust> colorAdjust() const { return colorAdjust_; }
  std::shared_ptr<ColorAdjustment> colorAdjustment() const { return colorAdjustment_; }
  // True after a successful init().
  bool haveMaps() const;

  // Alpha templates and lens coverage.
  void buildAlphaTemplates(int outputMode, float blendAngle);
  void getLeftSphereAlpha(cv::Mat& alpha, float blendAngle, int lensIndex, int bands);
  void getLeftSphereAlpha2(cv::Mat& alpha, float blendAngle, float specificAngle, float sZ, float eZ, int lensIndex,
                           int bands);
  void buildAlphaIndex(const std::vector<cv::Mat>& alphas, cv::Mat& index, int bands);
  void getVR180MaskAlpha();
  void selectLevel(int index);
  int selectedLevel() const { return selectedTemplate_; }
  void getAlphaTemplates(std::vector<cv::Mat>& out) const { out = alphaTemplates_; }
  void setSpecificAngle(float degrees) { specificAngle_ = degrees; }
  int getImageIndex(float x, float y) const;

  // Logos, one entry per image plane; lists of unequal length are refused.
  void setLogoImages(const std::vector<cv::Mat>& images, const std::vector<cv::Mat>& alphas);
  void setLogoImagesWithAlpha(const std::vector<cv::Mat>& images);
  const std::vector<cv::Mat>& logoImages() const { return logoImages_; }
  const std::vector<cv::Mat>& logoAlphas() const { return logoAlphas_; }

  // Per-frame blending of one plane; 0, or -1 when nothing was written.
  int blend(cv::InputArray images, cv::Mat out, int plane);
  int alphaBlend(const std::vector<cv::Mat>& images, cv::Mat& out, int tasks, uint8_t fill = 0);
  int alphaBlend(const std::vector<cv::Mat>& images, cv::Mat& out, const std::vector<cv::Vec3b>& lut0,
                 const std::vector<cv::Vec3b>& lut1, int tasks);
  int alphaBlend_withMLP(const std::vector<cv::Mat>& images, cv::Mat& out, const cv::Mat& mlpMap, int tasks);
  int alphaBlend_withfsmask(const std::vector<cv::Mat>& images, cv::Mat& out, int tasks);
  // Gains (lens-stacked CV_32FC3) per lens and channel, and a logo over the
  // bottom of the template; CV_8UC3 or CV_16UC3 (without the logo).
  int alphaBlendLogo(const std::vector<cv::Mat>& images, cv::Mat& out, const cv::Mat& gains,
                     const cv::Mat& logoImage, const cv::Mat& logoAlpha, int tasks);
  // Side-by-side VR180: mode 7 lens 0 left, mode 9 lens 1 left; 8-bit planes
  // fade to blackVal outside the VR180 mask, 16-bit ones take the lens pixel.
  int alphaBlend3d_PanoLeftRight(const std::vector<cv::Mat>& images, cv::Mat& out, int blackVal, int outputMode,
                                 int tasks);
  // Top/bottom stereo: lens 0 on top (layout 4: at the bottom).
  int alphaBlend3d(const std::vector<cv::Mat>& images, cv::Mat& out, int tasks, int layout);
  // 3 x 2 cube faces with the logo; runs to the end even after stop().
  int alphaCubeBlendLogo(const std::vector<cv::Mat>& images, cv::Mat& out, const cv::Mat& logoImage,
                         const cv::Mat& logoAlpha, int tasks);
  void cube2SphereCoord(float column, float row, int faceWidth, int W, int H, float& x, float& y) const;
  void rotationCoord(float& x, float& y) const;
  cv::Vec2f sampleAngleMapWrapped(float x, float y) const;
  void setFisheyeMasks(const cv::Mat& lens0, const cv::Mat& lens1) {
    fisheyeMask0_ = lens0;
    fisheyeMask1_ = lens1;
  }
  void setAngleMap(const cv::Mat& angleMap) { angleMap_ = angleMap; }

  // Frames through the per-pixel reference instead of the gather tables.
  void setUseReferenceBlend(bool on) { useReference_ = on; }
  // Drops the gather tables; call after rewriting maps or alphas in place.
  void invalidateGather();
  // Bytes held by the gather tables built so far.
  size_t gatherTableBytes() const;

 protected:
  std::vector<cv::Mat> lensViews(const cv::Mat& stack) const;
  // Fill value of uncovered pixels of a plane: 128 on chroma planes.
  uint8_t fillValue(int plane) const;

  float specificAngle_ = 2.0f;
  std::vector<cv::Mat> logoImages_;
  std::vector<cv::Mat> logoAlphas_;
  cv::Mat rotation_;
  cv::Mat sphereMap_;
  cv::Mat angleMap_;
  cv::Mat sphereAlphaIndex_;
  cv::Mat SphereAlpha_;
  int selectedTemplate_ = 0;
  std::vector<cv::Mat> alphaTemplates_;
  std::vector<cv::Mat> alphaIndexes_;
  cv::Mat leftAlpha_, rightAlpha_;
  cv::Mat SphereMapVect_;
  std::vector<cv::Rect> lensRects_;
  std::shared_ptr<SeamFinder> seamFinder_;
  std::shared_ptr<ColorAdjustment> colorAdjustment_;
  std::shared_ptr<ColorAdjust> colorAdjust_;
  cv::Mat colorAdjustImage_;
  cv::Mat vr180Mask_;
  cv::Mat fisheyeMask0_, fisheyeMask1_;
  int workerCount_ = 16;
  std::shared_ptr<ThreadPool> pool_;
  bool useReference_ = false;
  class FrameBatch;
  // Set while the planes of one frame are collected.
  std::vector<std::shared_ptr<detail::GatherJob>>* batch_ = nullptr;
  std::unique_ptr<detail::GatherCache> gather_;
};

}  // namespace kor
