#pragma once

// The template-blending front: picks the blender for a type code and
// forwards every call to it.
//
//   auto front = std::make_shared<kor::TemplateBlender>(13);   // raw, CPU
//   front->init(offsetText);
//   front->setRawType(rawType);
//   front->setWhiteLevel(white - black);
//   front->blendImage(mosaic, panoramaMosaic);
//
// Codes: 0 BGR, 4 NV12, 9 YUV 4:2:0, 13 raw on the CPU; 1, 5, 10 on CUDA;
// 2, 7, 11, 15 on OpenCL (the CUDA one blends host images on the CPU and
// keeps device copies of its maps and alphas; the OpenCL ones blend device
// images with one kernel per plane). Any other code logs "not support blender type" and leaves the
// front without a blender: init() then returns false and the other calls
// do nothing (blends return -1).

#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderBase.h"

namespace kor {

class TemplateBlender {
 public:
  explicit TemplateBlender(int blenderType, int outputMode = 0);
  ~TemplateBlender();
  TemplateBlender(const TemplateBlender&) = delete;
  TemplateBlender& operator=(const TemplateBlender&) = delete;

  // True once a blender exists, whatever its own set-up reported.
  bool init(const std::string& offset);
  void setRotationMatrix(cv::InputArray rotation);
  void setAlpha(cv::InputArrayOfArrays alphas);
  void setBlendAngle(float degrees);
  void setBlendMethod(int method);
  void setLogoImage(cv::InputArray logo);
  void setUseColorAdjustment(bool on);
  void setColorAdjustMode(int mode);
  void setOutputSize(int width, int height);
  void setRawType(int type);
  void setWhiteLevel(int level);
  void setFisheye2SphereMap(cv::InputArray map);
  int stop();
  int blendImage(cv::InputArray images, cv::OutputArray pano);
  int blendImage(cv::InputArray left, cv::InputArray right, cv::OutputArray pano);
  void getLeftAlpha(cv::OutputArray out);
  void getRightAlpha(cv::OutputArray out);
  void getLeftMap(cv::OutputArray out);
  void getRightMap(cv::OutputArray out);
  void getLeftColorAdjustImage(cv::OutputArray out);
  void getRightColorAdjustImage(cv::OutputArray out);

  int blenderType() const { return blenderType_; }
  int outputMode() const { return outputMode_; }
  // Empty for an unsupported code.
  std::shared_ptr<TemplateBlenderBase> implementation() const { return impl_; }

  // Diagnostic device queries; nothing in the program calls them.
  static bool isCudaAvailable();
  static bool isOpenclAvailable();

 private:
  std::shared_ptr<TemplateBlenderBase> impl_;
  int blenderType_;
  int outputMode_;
};

}  // namespace kor
