#pragma once

// The CPU seamless blender. It keeps an inner template blender that blends
// the lenses through fisheye-to-sphere maps and alphas, and every frame
// corrects those maps inside the blend zone: both lenses are resampled into
// co-registered belts along the seam, the dynamic stitcher (stitch mode 4)
// or the belt optical flow (other modes) measures how far the belts disagree,
// and each lens is pulled towards the other by (1 - its weight) of that
// displacement.
//
//   kor::SeamlessBlenderNV12 b;                 // type code 4
//   b.setBlenderType(4); b.setStitchMode(4); b.setScaleLevel(0);
//   b.setOutputSize(1920, 960);
//   b.init(offsetText);
//   b.initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7);
//   for (each frame) { b.setFrame(luma); b.getLeftMap(left, 0); ... }
//
// The map stack, sphere map and template alphas are shared with the
// template blender (no copies): after a refinement it blends through the
// corrected maps.

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "ZidaDuzuvuvaViv/DynamicStitcher/DynamicSticher.h"
#include "ZidaDuzuvuvaViv/OpticalFlow/OpticalFlow.h"
#include "ZidaDuzuvuvaViv/SeamlessBlender/BlenderBase/SeamlessBlenderBase.h"

namespace kor {

class TemplateBlenderImpl;

class SeamlessBlenderImpl : public SeamlessBlenderBase {
 public:
  SeamlessBlenderImpl();
  ~SeamlessBlenderImpl() override;

  void setBeltImgAccuracyLevel(int level) override { beltAccuracyLevel_ = level; }
  int stop() override;
  void setFisheye2SphereMap(cv::InputArray map) override;
  void setFisheye2SphereMapForSteadix(cv::InputArray map) override;
  bool prepareFisheye2SphereMapForSteadix(cv::Mat map) override;
  void setTemplateAlpha(cv::InputArray alpha) override;
  void setSmallestBlendAngle(float degrees) override { smallestBlendAngle_ = degrees; }
  void setLogoImage(cv::InputArray logo) override;
  void setRotationMatrix(cv::InputArray rotation) override;
  int init(const std::string& offset) override;
  void initDynamicStitcher(int a, int b, std::string name, bool excludeEdges, bool d, bool e, bool f, int segments,
                           int h) override;
  void resetDynamicStitcher() override { dynamicStitcher_.reset(); }
  int blendImageWithNotSetImage(cv::InputArray image, cv::OutputArray pano) override;
  int blendImage(cv::InputArray image, cv::OutputArray pano) override;
  int blendFrame(cv::InputArray left, cv::InputArray right, cv::OutputArray pano) override;
  int blendFrame(cv::InputArray frame, cv::OutputArray pano) override;
  int setImage(cv::InputArray image) override;
  int setFrame(std::vector<cv::_InputArray> lenses) override;
  int setFrame(cv::InputArray left, cv::InputArray right) override;
  int setFrame(cv::InputArray frame) override;
  using SeamlessBlenderBase::setFrame;
  void getLeftAlpha(cv::OutputArray out) override { out.assign(leftAlpha_); }
  void getRightAlpha(cv::OutputArray out) override { out.assign(rightAlpha_); }
  // Form 0: a view of the lens's region of the stack. Form 1: a copy with
  // half an input pixel added and a wrap column; form 2 also stretches the
  // lens's half of a side-by-side frame onto 0..1.
  void getLeftMap(cv::OutputArray out, int form) override;
  void getLeftMap(cv::OutputArray out) override;
  void getRightMap(cv::OutputArray out, int form) override;
  void getRightMap(cv::OutputArray out) override;
  // Forms 1 and 2 add a wrap column. A list output gets one entry per alpha
  // template (entry 1: lens 0 of the second template).
  void getLeftTemplateAlpha(cv::OutputArray out, int form) override;
  void getRightTemplateAlpha(cv::OutputArray out, int form) override;
  int getAlphaIndex() override { return alphaIndex_; }
  void calcFisheyeColorAdjustMap(cv::OutputArray map, int width, int height) override;
  void createTemplateBlender() override;

  // Per-frame steps: belts, measurement, map correction of both lenses.
  void refineSeam(cv::InputArray lenses, cv::Mat& mapStack, bool history);
  // Moves the blend-zone entries of `out` by (1 - alpha) of the flow at
  // their belt position and reads them back from the fisheye-to-line map.
  void refineLensMap(const cv::Mat& fisheye2Line, const cv::Mat& flow, const cv::Mat& alpha,
                     const cv::Mat& line2Sphere, cv::Mat out, int bands);
  // Its rows begin .. end - 1 (one band).
  void refineLensMapRows(const cv::Mat& fisheye2Line, const cv::Mat& flow, const cv::Mat& alpha,
                         const cv::Mat& line2Sphere, cv::Mat& out, int begin, int end) const;

  // Set-up steps.
  void prepareMaps();
  void computeSeamAlpha(cv::Mat& alpha, int placement, int bands);
  void buildLeftSphere2LineMap(cv::Mat& map, int bands);
  void buildRightSphere2LineMap(cv::Mat& map, int bands);
  void buildLine2SphereMap(cv::Mat& map, const cv::Mat& alpha, int placement, int bands);
  // The lens-1 counterpart: belt positions of the blend-zone pixels seen
  // through the right belt mapping (co-registered: it matches the left one).
  void buildRightLine2SphereMap(cv::Mat& map, const cv::Mat& alpha, int placement, int bands);
  // Cross-fades the belt rows of the first 40 degrees with the rows one
  // turn later, so that a belt map runs on smoothly across its overlap.
  void blendBeltWrap(cv::Mat& beltMap) const;
  void buildSphereMaps();
  // The lens maps composed from `stack` (both lenses' halves) into `left`
  // and `right`, each row clipped as soon as it is made.
  void composeSphereMaps(const cv::Mat& stack, cv::Mat& left, cv::Mat& right);
  void clipFisheye2LineMaps();
  // Its rows begin .. end - 1 of the left and of the right map.
  void clipLeftRows(int begin, int end) { clipLeftRows(leftFisheye2Line_, begin, end); }
  void clipRightRows(int begin, int end) { clipRightRows(rightFisheye2Line_, begin, end); }
  void clipLeftRows(cv::Mat& map, int begin, int end) const;
  void clipRightRows(cv::Mat& map, int begin, int end) const;
  void convertMapToSideBySide(cv::Mat& map, int bands);
  void tuneStitcherForLensType33();

  // Read access for the GPU blenders and the tests.
  const std::shared_ptr<TemplateBlenderImpl>& templateBlender() const { return templateBlender_; }
  const DynamicSticher& dynamicStitcher() const { return dynamicStitcher_; }
  const cv::Mat& sphereMap() const { return sphereMap_; }
  const cv::Mat& mapStack() const { return mapStack_; }
  const cv::Mat& line2SphereMap() const { return line2Sphere_; }
  const cv::Mat& leftFisheye2LineMap() const { return leftFisheye2Line_; }
  const cv::Mat& rightFisheye2LineMap() const { return rightFisheye2Line_; }
  const cv::Mat& leftSphere2LineMap() const { return leftSphere2Line_; }
  const cv::Mat& rightSphere2LineMap() const { return rightSphere2Line_; }
  const cv::Mat& leftLineImage() const { return leftLine_; }
  const cv::Mat& rightLineImage() const { return rightLine_; }
  const cv::Mat& leftFullLineImage() const { return leftFullLine_; }
  const cv::Mat& rightFullLineImage() const { return rightFullLine_; }
  const cv::Mat& leftToRightFlow() const { return leftToRightFlow_; }
  const cv::Mat& rightToLeftFlow() const { return rightToLeftFlow_; }
  const std::vector<cv::Mat>& alphaTemplates() const { return alphaTemplates_; }
  float smallestBlendAngle() const { return smallestBlendAngle_; }
  int beltAccuracyLevel() const { return beltAccuracyLevel_; }
  // Degrees per belt row and belt pixels per radian across the seam.
  float addAngle() const;
  float cylinderRadius() const;

 protected:
  void replaceMapStack(cv::InputArray map, bool sideBySide);
  void getMap(cv::OutputArray out, int form, int lens);
  void templateAlphaWithForm(const cv::Mat& alpha, cv::Mat& dst, int form) const;
  int frameEntry(cv::InputArray image, bool history, const char* name);
  // False (logged) before init created the template blender.
  bool readyToBlend(const char* name) const;

  int alphaIndex_ = 0;
  float smallestBlendAngle_ = 2.0f;
  cv::Mat sphereMap_;
  cv::Mat line2Sphere_;
  cv::Mat leftFisheye2Line_, rightFisheye2Line_;
  cv::Mat leftSphere2Line_, rightSphere2Line_;
  cv::Mat leftLine_, rightLine_;
  cv::Mat leftFullLine_, rightFullLine_;
  cv::Mat leftToRightFlow_, rightToLeftFlow_;
  std::vector<cv::Rect> lensRegions_;
  BeltFlowHistory beltFlowHistory_;
  DynamicSticher dynamicStitcher_;
  std::shared_ptr<TemplateBlenderImpl> templateBlender_;
  cv::Mat mapStack_;
  // the map prepareFisheye2SphereMapForSteadix made ahead (in its
  // side-by-side form) and the lens maps composed from it
  const uchar* preparedMap_ = nullptr;
  cv::Mat preparedLeft_, preparedRight_;
  cv::Mat leftAlpha_, rightAlpha_;
  cv::Mat leftTemplateAlpha_, rightTemplateAlpha_;
  std::vector<cv::Mat> alphaTemplates_;
  int beltAccuracyLevel_ = 0;
  bool dynamicStitcherReady_ = false;
};

}  // namespace kor
