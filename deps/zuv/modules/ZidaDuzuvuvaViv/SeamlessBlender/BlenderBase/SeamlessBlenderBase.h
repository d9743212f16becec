#pragma once

// The interface of every seamless blender (CPU, CUDA, OpenCL) and the
// settings they share: the parsed lens offset, the belt geometry, the output
// size and the switches handed to the inner template blender at init.
// Setters only store; init() builds from what they stored. Operations an
// implementation does not provide write one info line and return 0 (-1 for
// getAlphaIndex), leaving outputs untouched.
//
// The belt is the band along the seam that both lenses are resampled into
// every frame: 9 pixels per degree at full resolution, its width covering
// the blend angle plus 4 degrees, its height a full turn (3240 rows).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ZidaDuzuvuvaViv/common/ThreadPool.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"

namespace kor {

class TemplateBlenderBase;

class SeamlessBlenderBase {
 public:
  SeamlessBlenderBase();
  virtual ~SeamlessBlenderBase();
  SeamlessBlenderBase(const SeamlessBlenderBase&) = delete;
  SeamlessBlenderBase& operator=(const SeamlessBlenderBase&) = delete;

  // Parses the text and copies out the per-lens lists; returns 1.
  virtual int setOffset(const std::string& offset);
  // 0: a third of the full belt, 1: half, anything else: full size.
  virtual void setScaleLevel(int level);
  virtual void setBlendAngle(float degrees);
  virtual void setOutputMode(int mode) { outputMode_ = mode; }
  virtual void setBlenderType(int type) { blenderType_ = type; }
  virtual void setInputLayout(int layout) { inputLayout_ = layout; }
  virtual void setKeepAllSegments(bool keep) { keepAllSegments_ = keep; }
  virtual void setGlContext(uint64_t context, uint64_t display) {}
  virtual void setRawType(int rawType) {}
  virtual void setWhiteLevel(int whiteLevel) {}
  // Clamped to [0, 1]; the template blender blends over angle x ratio.
  virtual void setBlendRatio(float ratio);
  virtual void setUseSeamFinder(bool use) { useSeamFinder_ = use; }
  // Kept for the CPU BGR and raw types (0, 13), false for the others.
  virtual void setUseColorAdjustment(bool use);
  virtual void setColorAdjustMode(int mode) { colorAdjustMode_ = mode; }
  virtual void setBlendMethod(int method) { blendMethod_ = method; }
  virtual void setStitchMode(int mode) { stitchMode_ = mode; }
  virtual void setOutputSize(int width, int height) {
    outputWidth_ = width;
    outputHeight_ = height;
  }
  virtual void setBeltImgAccuracyLevel(int level);
  // Sets the stop flag to -1 and returns its previous value.
  virtual int stop();
  virtual void setFisheye2SphereMap(cv::InputArray map);
  virtual void setFisheye2SphereMapForSteadix(cv::InputArray map);
  virtual bool prepareFisheye2SphereMapForSteadix(cv::Mat) { return false; }
  virtual void setTemplateAlpha(cv::InputArray alpha);
  virtual void setSmallestBlendAngle(float degrees);
  virtual void setLogoImage(cv::InputArray logo) {}
  virtual void setRotationMatrix(cv::InputArray rotation) = 0;
  // 0 when the blender is ready, -1 when the offset or settings cannot be used.
  virtual int init(const std::string& offset) = 0;
  virtual void initDynamicStitcher(int a, int b, std::string name, bool excludeEdges, bool d, bool e, bool f,
                                   int segments, int h);
  virtual void resetDynamicStitcher();
  // Records the same size for every lens (two when no offset is set yet).
  virtual void setInputImageSize(int width, int height);
  virtual int blendImageWithNotSetImage(cv::InputArray image, cv::OutputArray pano);
  virtual int blendImage(cv::InputArray image, cv::OutputArray pano);
  virtual int blendFrame(cv::InputArray left, cv::InputArray right, cv::OutputArray pano);
  virtual int blendFrame(cv::InputArray frame, cv::OutputArray pano);
  virtual int setImage(cv::InputArray image);
  virtual int setFrame(std::vector<cv::_InputArray> lenses);
  virtual int setFrame(cv::InputArray left, cv::InputArray right);
  virtual int setFrame(cv::InputArray frame);
  // A cv::Mat also converts to a list; this picks the one-frame form.
  int setFrame(const cv::Mat& frame) { return setFrame(cv::InputArray(frame)); }
  virtual void getLeftAlpha(cv::OutputArray out);
  virtual void getRightAlpha(cv::OutputArray out);
  virtual void getLeftMap(cv::OutputArray out, int form);
  virtual void getLeftMap(cv::OutputArray out);
  virtual void getRightMap(cv::OutputArray out, int form);
  virtual void getRightMap(cv::OutputArray out);
  virtual void getLeftTemplateAlpha(cv::OutputArray out, int form);
  virtual void getRightTemplateAlpha(cv::OutputArray out, int form);
  virtual int getAlphaIndex();
  virtual void calcFisheyeColorAdjustMap(cv::OutputArray map, int width, int height);
  virtual void createTemplateBlender() {}
  virtual void onInitDone() {}

  // Read access to the settings.
  int blendMethod() const { return blendMethod_; }
  int outputMode() const { return outputMode_; }
  int blenderType() const { return blenderType_; }
  int scaleLevel() const { return scaleLevel_; }
  int inputLayout() const { return inputLayout_; }
  bool keepAllSegments() const { return keepAllSegments_; }
  int colorAdjustMode() const { return colorAdjustMode_; }
  float blendRatio() const { return blendRatio_; }
  float blendAngle() const { return blendAngle_; }
  int outputWidth() const { return outputWidth_; }
  int outputHeight() const { return outputHeight_; }
  int beltWidth() const { return beltWidth_; }
  int beltHeight() const { return beltHeight_; }
  int fullBeltWidth() const { return fullBeltWidth_; }
  int fullBeltHeight() const { return fullBeltHeight_; }
  int stitchMode() const { return stitchMode_; }
  bool useSeamFinder() const { return useSeamFinder_; }
  bool useColorAdjustment() const { return useColorAdjustment_; }
  int lensCount() const { return lensCount_; }
  const std::vector<int>& lensTypes() const { return lensTypes_; }
  const std::vector<float>& lensFovs() const { return lensFovs_; }
  const std::vector<int>& inputWidths() const { return inputWidths_; }
  const std::vector<int>& inputHeights() const { return inputHeights_; }
  int stopFlag() const { return stopFlag_.load(); }

 protected:
  // Hands the settings every inner template blender takes to `blender`:
  // type, output mode and size, blend angle x ratio, blend method, colour
  // adjustment, seam finder and input layout.
  void configureTemplateBlender(TemplateBlenderBase& blender) const;

  int blendMethod_ = 0;
  int outputMode_ = 0;
  int blenderType_ = 0;
  int scaleLevel_ = 0;
  int inputLayout_ = 1;
  bool keepAllSegments_ = false;
  int colorAdjustMode_ = 1;
  std::string offsetText_;
  OffsetParams offsetParams_;
  std::vector<int> lensTypes_;
  int offsetVersion_ = 0;
  std::vector<float> lensFovs_;
  std::vector<float> circleX_, circleY_, circleR_;
  std::vector<float> rotX_, rotY_, rotZ_;
  std::vector<int> offsetWidths_, offsetHeights_;
  std::vector<int> inputWidths_, inputHeights_;
  float blendRatio_ = 1.0f;
  int outputWidth_ = 800;
  int outputHeight_ = 400;
  int lensCount_ = 0;
  int beltWidth_ = 180;
  int beltHeight_ = 3240;
  int fullBeltWidth_ = 180;
  int fullBeltHeight_ = 3240;
  float blendAngle_ = 16.0f;
  const float narrowBlendAngle_ = 2.0f;
  const float sTheta_ = -200.0f;
  const float eTheta_ = 200.0f;
  int stitchMode_ = 0;
  bool useSeamFinder_ = false;
  bool useColorAdjustment_ = false;
  std::atomic<int> stopFlag_{0};
  // Declared last so it is destroyed (stopped and joined) first.
  std::unique_ptr<ThreadPool> pool_;
};

}  // namespace kor
