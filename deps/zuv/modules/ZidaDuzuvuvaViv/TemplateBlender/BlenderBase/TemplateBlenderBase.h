#pragma once

// The interface of every template blender (CPU, CUDA, OpenCL) and the
// configuration they share: the parsed lens offset, the output size, the
// blend angle, the switches of the optional stages and the stop flag.
// Setters only store; init() builds from what they stored. Operations an
// implementation does not provide write one info line and do nothing.

#include <atomic>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"

namespace kor {

class TemplateBlenderBase {
 public:
  TemplateBlenderBase() = default;
  virtual ~TemplateBlenderBase() = default;
  TemplateBlenderBase(const TemplateBlenderBase&) = delete;
  TemplateBlenderBase& operator=(const TemplateBlenderBase&) = delete;

  // Parses the text and copies out the per-lens lists; returns 1.
  virtual int setOffset(const std::string& offset);
  virtual void setBlendAngle(float degrees) { blendAngle_ = degrees; }
  virtual void setBlenderType(int code) { blenderType_ = code; }
  virtual void setInputLayout(int layout) { inputLayout_ = layout; }
  virtual void setOutputMode(int mode) { outputMode_ = mode; }
  virtual void setUseSeamFinder(bool on) { useSeamFinder_ = on; }
  // Kept for type codes 0 to 3 and 13 to 16, false for the others.
  virtual void setUseColorAdjustment(bool on);
  virtual void setColorAdjustMode(int mode) { colorAdjustMode_ = mode; }
  virtual void setBlendMethod(int method) { blendMethod_ = method; }
  virtual void setOutputSize(int width, int height) {
    mapWidth_ = width;
    mapHeight_ = height;
  }
  virtual void setRotationMatrix(cv::InputArray rotation) = 0;
  virtual void setLogoImage(cv::InputArray logo) {}
  virtual void setRawType(int type) {}
  virtual void setWhiteLevel(int level) {}
  virtual void getColorAdjustImage(cv::OutputArray out) {}
  virtual void getLeftColorAdjustImage(cv::OutputArray out) {}
  virtual void getRightColorAdjustImage(cv::OutputArray out) {}
  // Builds everything a frame needs; false when the offset cannot be used.
  virtual bool init(const std::string& offset) = 0;
  virtual void setAlpha(cv::InputArrayOfArrays alphas);
  virtual void setFisheye2SphereMap(cv::InputArray map);
  // Sets the stop flag to -1 and returns its previous value.
  virtual int stop();
  virtual int blendImage(cv::InputArray left, cv::InputArray right, cv::OutputArray pano);
  virtual int blendImage(cv::InputArray images, cv::OutputArray pano);
  virtual void getLeftAlpha(cv::OutputArray out);
  virtual void getRightAlpha(cv::OutputArray out);
  virtual void getLeftMap(cv::OutputArray out);
  virtual void getRightMap(cv::OutputArray out);
  virtual void onInitBegin(const std::string& offset) {}
  virtual void onInitDone() {}

  // Read access to the configuration.
  bool useSeamFinder() const { return useSeamFinder_; }
  bool useColorAdjustment() const { return useColorAdjustment_; }
  int blendMethod() const { return blendMethod_; }
  int outputMode() const { return outputMode_; }
  int blenderType() const { return blenderType_; }
  int inputLayout() const { return inputLayout_; }
  int colorAdjustMode() const { return colorAdjustMode_; }
  int outputWidth() const { return mapWidth_; }
  int outputHeight() const { return mapHeight_; }
  float blendAngle() const { return blendAngle_; }
  float minBlendAngle() const { return minBlendAngle_; }
  int lensCount() const { return circleNum_; }
  int offsetVersion() const { return offsetVersion_; }
  const std::vector<int>& lensTypes() const { return lensTypes_; }
  const std::vector<float>& lensFovs() const { return lensFovs_; }
  const std::string& offsetText() const { return offsetText_; }
  int stopFlag() const { return stopFlag_.load(); }

 protected:
  bool useSeamFinder_ = false;
  bool useColorAdjustment_ = false;
  int blendMethod_ = 0;
  int outputMode_ = 0;
  int blenderType_ = 4;
  int inputLayout_ = 1;
  int colorAdjustMode_ = 1;
  OffsetParams offsetParams_;
  std::string offsetText_;
  std::vector<int> lensTypes_;
  std::vector<float> lensFovs_;
  std::vector<float> circleX_, circleY_, circleR_;
  std::vector<float> rotX_, rotY_, rotZ_;
  std::vector<int> imageWidths_, imageHeights_;
  int offsetVersion_ = 0;
  int mapWidth_ = 800;
  int mapHeight_ = 400;
  int circleNum_ = 0;
  float blendAngle_ = 10.0f;
  float minBlendAngle_ = 2.0f;
  std::atomic<int> stopFlag_{0};
};

}  // namespace kor
