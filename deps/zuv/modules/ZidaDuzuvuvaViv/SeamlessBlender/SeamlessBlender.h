#pragma once

// The seamless-blending front: picks the implementation for a blender type
// code and forwards every call to it.
//
//   kor::SeamlessBlender b(4, 0);              // NV12 on the CPU, panorama
//   b.setStitchMode(4); b.setScaleLevel(0); b.setOutputSize(1920, 960);
//   b.init(offsetText);
//   b.initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7);
//   b.setFrame(luma);  b.getLeftMap(left, 0);  int k = b.getAlphaIndex();
//
// Codes: 0, 4, 9, 13 BGR, NV12, YUV 4:2:0 and raw on the CPU; 1, 5, 10 CUDA;
// 2, 7, 11, 15 OpenCL; 17 OpenCL 2 with shared virtual memory. A front made
// for another code holds no implementation: its calls log an error and do
// nothing (-1 where a result is returned).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace kor {

class SeamlessBlenderBase;

class SeamlessBlender {
 public:
  SeamlessBlender(int type, int outputMode);
  ~SeamlessBlender();

  static bool isCudaAvailable();
  static bool isOpenclAvailable();
  static bool isOpencl2Available();

  // The implementation (null for an unsupported code).
  const std::shared_ptr<SeamlessBlenderBase>& implementation() const { return impl_; }
  int blenderType() const { return type_; }
  int outputMode() const { return outputMode_; }

  void setScaleLevel(int level);
  void setBlendAngle(float degrees);
  void setInputLayout(int layout);
  void setKeepAllSegments(bool keep);
  void setGlContext(uint64_t context, uint64_t display);
  void setRawType(int rawType);
  void setWhiteLevel(int whiteLevel);
  void setBlendRatio(float ratio);
  void setUseSeamFinder(bool use);
  void setUseColorAdjustment(bool use);
  void setColorAdjustMode(int mode);
  void setBlendMethod(int method);
  void setStitchMode(int mode);
  void setOutputSize(int width, int height);
  void setBeltImgAccuracyLevel(int level);
  int stop();
  void setFisheye2SphereMap(cv::InputArray map);
  void setFisheye2SphereMapForSteadix(cv::InputArray map);
  // Ahead of setFisheye2SphereMapForSteadix(map) with this same map, while
  // the blender still works on the frame before, on one other thread: the
  // map's side-by-side form and the lens maps composed from it are made
  // now, into buffers of their own, and the set then takes them. Nothing
  // else may re-make the blender meanwhile. False where the blender does
  // not make them ahead (the set then does it all).
  bool prepareFisheye2SphereMapForSteadix(cv::Mat map);
  void setTemplateAlpha(cv::InputArray alpha);
  void setSmallestBlendAngle(float degrees);
  void setLogoImage(cv::InputArray logo);
  void setRotationMatrix(cv::InputArray rotation);
  // The implementation's answer: 0 once it is set up, -1 when it could not
  // be (its template blender refused the offset or the output size, or the
  // offset has fewer than two lenses); -1 without an implementation.
  int init(const std::string& offset);
  void initDynamicStitcher(int a, int b, std::string name, bool excludeEdges, bool d, bool e, bool f, int segments,
                           int h);
  void resetDynamicStitcher();
  void setInputImageSize(int width, int height);
  int blendImageWithNotSetImage(cv::InputArray image, cv::OutputArray pano);
  int blendImage(cv::InputArray image, cv::OutputArray pano);
  int blendFrame(cv::InputArray left, cv::InputArray right, cv::OutputArray pano);
  int blendFrame(cv::InputArray frame, cv::OutputArray pano);
  int setImage(cv::InputArray image);
  void setFrame(std::vector<cv::_InputArray> lenses);
  int setFrame(cv::InputArray left, cv::InputArray right);
  int setFrame(cv::InputArray frame);
  // A cv::Mat also converts to a list; this picks the one-frame form.
  int setFrame(const cv::Mat& frame) { return setFrame(cv::InputArray(frame)); }
  void getLeftAlpha(cv::OutputArray out);
  void getRightAlpha(cv::OutputArray out);
  void getLeftMap(cv::OutputArray out, int form);
  void getLeftMap(cv::OutputArray out);
  void getRightMap(cv::OutputArray out, int form);
  void getRightMap(cv::OutputArray out);
  void getLeftTemplateAlpha(cv::OutputArray out, int form);
  void getRightTemplateAlpha(cv::OutputArray out, int form);
  int getAlphaIndex();
  void calcFisheyeColorAdjustMap(cv::OutputArray map, int width, int height);

 private:
  // The implementation, or null after logging that there is none.
  SeamlessBlenderBase* target(const char* name) const;

  std::shared_ptr<SeamlessBlenderBase> impl_;
  int type_;
  int outputMode_;
};

}  // namespace kor
