#pragma once

// The CUDA template blender (type codes 1, 5 and 10): the CPU template
// blender plus device copies of its sphere map, stacked lens maps and alpha
// levels, made once per init. Blending is the inherited CPU blend of host
// images; the getters hand out views of the device copies.
//
//   kor::CudaTemplateBlenderImpl b;
//   b.setOutputSize(1920, 960);
//   b.init(offsetText);              // host maps, then the uploads
//   cv::cuda::GpuMat left;
//   b.getLeftMap(left);              // band 0 of the device lens maps
//
// Device images are allocated through the CUDA runtime and handed out as
// cv::cuda::GpuMat headers, valid until the next init or the blender's
// destruction. Without a device init logs once and keeps only the host
// state; the getters then hand out empty images. A logo has no effect.

#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/cuda.hpp>

#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderImpl.h"

namespace kor {

class CudaTemplateBlenderImpl : public TemplateBlenderImpl {
 public:
  CudaTemplateBlenderImpl();
  ~CudaTemplateBlenderImpl() override;

  // Keeps the host rotation for the CPU blend and a device copy; a device
  // input is shared as it is (and read back for the CPU blend).
  void setRotationMatrix(cv::InputArray rotation) override;
  bool init(const std::string& offset) override;
  // Views of lens band 0 (left) or 1 (right) of the current alpha level and
  // of the lens maps, into a cv::cuda::GpuMat output; empty before a
  // successful upload or with fewer than two lenses. Other outputs are left
  // as they are.
  void getLeftAlpha(cv::OutputArray out) override;
  void getRightAlpha(cv::OutputArray out) override;
  void getLeftMap(cv::OutputArray out) override;
  void getRightMap(cv::OutputArray out) override;
  void setLogoImage(cv::InputArray) override {}

  std::vector<cv::cuda::GpuMat> getAlphaLevels() const;
  cv::cuda::GpuMat getMaps() const;
  cv::cuda::GpuMat getSphereMap() const;
  cv::cuda::GpuMat deviceRotation() const;
  // True when the last init put every lookup image on the device.
  bool deviceReady() const;

 private:
  struct Device;
  // 0, or the CUDA status of the first failed allocation or copy.
  int uploadMapsAndAlphas();
  void handOut(const cv::cuda::GpuMat& stack, int lens, cv::OutputArray out, const char* who) const;

  std::unique_ptr<Device> device_;
};

}  // namespace kor
