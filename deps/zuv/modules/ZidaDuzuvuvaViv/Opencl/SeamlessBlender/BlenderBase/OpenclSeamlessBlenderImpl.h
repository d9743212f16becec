#pragma once

// The OpenCL seamless blender: an OpenCL template blender of the same pixel
// format blends the frame, and every image or frame this class refines the
// template's stacked lens map inside the blend zone. Both lenses' seam belts
// are sampled on the device into 8-bit line images, the dynamic stitcher
// (stitch mode 4) or the belt optical flow measures their displacement on
// the host, and the device rewrites the blend-zone entries of the stacked
// map, which the template blender shares.
//
//   kor::OpenclSeamlessBlenderNV12 b;             // type code 7
//   b.setBlenderType(7); b.setStitchMode(4); b.setOutputSize(1920, 960);
//   if (b.init(offsetText) != 0) return;
//   b.initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7);
//   b.blendFrame(std::vector<cv::UMat>{y, uv}, panoPlanes);   // per frame
//
// Frames are device images (the BGR class takes host images too). Calls that
// do not fit (before init, the wrong number of images for the map mode,
// several channels where grey is wanted) return -1 after a log line and
// change nothing.

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "ZidaDuzuvuvaViv/DynamicStitcher/DynamicSticher.h"
#include "ZidaDuzuvuvaViv/OpticalFlow/OpticalFlow.h"
#include "ZidaDuzuvuvaViv/SeamlessBlender/BlenderBase/SeamlessBlenderBase.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/RawMosaicInput.h"

namespace kor {

class OpenclTemplateBlenderImpl;

// W + 1 entries mapping raw values 0..W to 16 bits through gamma 1/2.2 and,
// when `sCurve`, an S-curve. Empty for W = 0.
std::vector<uint16_t> makeRawToneLut(uint16_t whiteLevel, bool sCurve);

class OpenclSeamlessBlenderImpl : public SeamlessBlenderBase {
 public:
  OpenclSeamlessBlenderImpl();
  ~OpenclSeamlessBlenderImpl() override;

  // Kept for type codes 2 and 15 only.
  void setUseColorAdjustment(bool use) override;
  // 0 samples the belts at their size; anything else at full size, then
  // reduced by area (the default).
  void setBeltImgAccuracyLevel(int level) override { beltAccuracyLevel_ = level; }
  void setFisheye2SphereMap(cv::InputArray map) override;
  void setFisheye2SphereMapForSteadix(cv::InputArray map) override;
  void setLogoImage(cv::InputArray logo) override;
  void setRotationMatrix(cv::InputArray rotation) override;
  int init(const std::string& offset) override;
  void initDynamicStitcher(int a, int b, std::string name, bool excludeEdges, bool d, bool e, bool f, int segments,
                           int h) override;
  void resetDynamicStitcher() override;
  int blendImageWithNotSetImage(cv::InputArray image, cv::OutputArray pano) override;
  // The seam update (its result is logged, not returned), then the blend.
  int blendImage(cv::InputArray image, cv::OutputArray pano) override;
  int blendFrame(cv::InputArray frame, cv::OutputArray pano) override;
  int setImage(cv::InputArray image) override;
  int setFrame(cv::InputArray left, cv::InputArray right) override;
  int setFrame(cv::InputArray frame) override;
  using SeamlessBlenderBase::setFrame;
  void getLeftAlpha(cv::OutputArray out) override { out.assign(leftSphereAlpha_); }
  void getRightAlpha(cv::OutputArray out) override { out.assign(rightSphereAlpha_); }
  // Mode 1 and 2: a copy one column wider (the last repeats the first),
  // prepared for OpenGL; other modes: a view of the lens's band.
  void getLeftMap(cv::OutputArray out, int mode) override;
  void getLeftMap(cv::OutputArray out) override { getLeftMap(out, 0); }
  void getRightMap(cv::OutputArray out, int mode) override;
  void getRightMap(cv::OutputArray out) override { getRightMap(out, 0); }
  void getLeftTemplateAlpha(cv::OutputArray out, int mode) override;
  void getRightTemplateAlpha(cv::OutputArray out, int mode) override;
  int getAlphaIndex() override { return alphaIndex_; }
  void createTemplateBlender() override;

  // Read access for the tests and the other blenders.
  const std::shared_ptr<OpenclTemplateBlenderImpl>& templateBlender() const { return templateBlender_; }
  const cv::UMat& stackedMap() const { return fisheye2SphereMap_; }
  const cv::UMat& sphereMap() const { return sphereMap_; }
  const cv::UMat& line2SphereMap() const { return line2SphereMap_; }
  const cv::UMat& leftFisheye2LineMap() const { return leftFisheye2LineMap_; }
  const cv::UMat& rightFisheye2LineMap() const { return rightFisheye2LineMap_; }
  const cv::UMat& leftSphere2LineMap() const { return leftSphere2LineMap_; }
  const cv::Mat& leftLineImage() const { return leftLineImageHost_; }
  const cv::Mat& rightLineImage() const { return rightLineImageHost_; }
  const cv::Mat& rightBeltFlow() const { return rightBeltFlow_; }
  const cv::Mat& leftBeltFlow() const { return leftBeltFlow_; }
  const DynamicSticher& dynamicStitcher() const { return dynamicStitcher_; }
  bool ready() const { return templateBlender_ != nullptr && !leftFisheye2LineMap_.empty(); }

 protected:
  // The seam update of one image (map mode 1) or one pair (map mode 0):
  // 0, or -1 when it could not run (nothing changed).
  int processFrame(const std::vector<cv::UMat>& images, bool isFrame, const char* who);
  // Fills rightBeltFlow_ and leftBeltFlow_ (applied to lens 1 and lens 0)
  // from the two host line images: the dynamic stitcher in stitch mode 4,
  // the belt optical flow otherwise.
  virtual void matchBelts(bool isFrame);
  // The one device image of a single-image entry point; false (logged
  // "wrong input") for other kinds.
  bool singleDeviceImage(cv::InputArray in, const char* who, cv::UMat& out) const;
  bool readyFor(const char* who) const;
  void buildSeamMaps(int sectorShift);
  void cleanLineMaps(int taskCount);
  void refreshLineMaps();
  void computeMatchParams();
  void replaceMap(cv::InputArray map, bool forSteadix);
  void getMapWithMode(cv::OutputArray out, int mode, int lens);

  int alphaIndex_ = 0;
  cv::Mat leftLineImageHost_, rightLineImageHost_;
  cv::UMat leftLineImage_, rightLineImage_;
  cv::UMat leftLineImageFull_, rightLineImageFull_;
  cv::UMat sphereMap_;
  cv::UMat line2SphereMap_;
  cv::UMat leftFisheye2LineMap_, rightFisheye2LineMap_;
  cv::UMat leftSphere2LineMap_, rightSphere2LineMap_;
  cv::Mat rightBeltFlow_, leftBeltFlow_;
  cv::UMat rightBeltFlowDevice_, leftBeltFlowDevice_;
  std::vector<cv::Rect> lensRects_;
  BeltFlowHistory beltFlowHistory_;
  DynamicSticher dynamicStitcher_;
  std::shared_ptr<OpenclTemplateBlenderImpl> templateBlender_;
  cv::UMat fisheye2SphereMap_;
  cv::UMat leftSphereAlpha_, rightSphereAlpha_;
  cv::UMat leftTemplateAlpha_, rightTemplateAlpha_;
  std::vector<cv::UMat> templateAlphaLevels_;
  int beltAccuracyLevel_ = 1;
  bool dynamicStitcherReady_ = false;
};

// Type code 2: BGR frames, host or device; the update runs on their grey.
class OpenclSeamlessBlenderBGR : public OpenclSeamlessBlenderImpl {
 public:
  int setImage(cv::InputArray image) override;
  int setFrame(cv::InputArray frame) override;
  using OpenclSeamlessBlenderImpl::setFrame;
  void createTemplateBlender() override;

 private:
  int greyUpdate(cv::InputArray image, bool isFrame, const char* who);
};

// Type code 7: NV12 plane lists; the update runs on the Y plane.
class OpenclSeamlessBlenderNV12 : public OpenclSeamlessBlenderImpl {
 public:
  void createTemplateBlender() override;
};

// Type code 11: planar YUV 4:2:0 plane lists; the update runs on Y.
class OpenclSeamlessBlenderYUV420P : public OpenclSeamlessBlenderImpl {
 public:
  void createTemplateBlender() override;
};

// Type code 15: one 16-bit Bayer mosaic, lens 0 above lens 1. The update runs
// on its tone-mapped 8-bit grey; the blend is 16-bit colour mosaicked back.
class OpenclSeamlessBlenderRaw : public RawMosaicInput<OpenclSeamlessBlenderImpl> {
 public:
  OpenclSeamlessBlenderRaw();
  ~OpenclSeamlessBlenderRaw() override;
  // Clamped to 0..65535.
  void setWhiteLevel(int level) override;
  // `pano` a CV_16UC1 image of the output size. 0, or -1 (the output left
  // as it was) for an unfit input or a white level of 0.
  int blendImage(cv::InputArray image, cv::OutputArray pano) override;
  void createTemplateBlender() override;
  int bayerPattern() const { return rawType_; }
};

}  // namespace kor
