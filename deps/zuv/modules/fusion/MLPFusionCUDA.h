#pragma once

// The CUDA Poisson seam fusion: two W x H BGR panoramas in, one CV_32FC3
// gain map per panorama out (applied as (c + 255) * m - 255).
//
// The per-pixel steps run as CUDA kernels; the DCT solve runs on the host.
// The same steps run on the host instead with Device::kHost (inputs and
// outputs are then cv::Mat), which is how the pipeline is exercised on a
// machine without a CUDA device.
//
//   zuv::MLPFusionCUDA fusion;
//   fusion.init(3840, 1920);
//   zuv::Status s = fusion.fuse(gpuLeft, gpuRight, gpuGain1, gpuGain2);
//
// With the CUDA device, outputs that are not already H x W CV_32FC3 device
// matrices are pointed at buffers of this object, valid until the next
// init or its destruction.

#include <memory>

#include <opencv2/core.hpp>

#include "fusion/ImageFusionBase.h"

namespace zuv {

namespace detail {
class FusionDevice;
}

class MLPFusionCUDA : public ImageFusionBase {
 public:
  enum class Device { kCuda, kHost };

  explicit MLPFusionCUDA(Device device = Device::kCuda);
  ~MLPFusionCUDA() override;

  // -10 "input image size invalid" below 2 x 2; a device failure (no
  // driver, no memory) returns its CUDA error text.
  Status init(int width, int height) override;
  // Statuses, outputs untouched: "input image empty", "input image size
  // invalid", "input image channel invalid", "input image depth invalid"
  // (code -10, checked in that order); a failed copy or launch returns a
  // status with the CUDA error text.
  Status fuse(cv::InputArray src1, cv::InputArray src2, cv::OutputArray gain1, cv::OutputArray gain2) override;

  int width() const { return m_width; }
  int height() const { return m_height; }
  int extWidth() const { return m_extWidth; }
  int pad() const { return (m_extWidth - m_width) / 2; }
  int side() const { return static_cast<int>(0.1f * m_width); }
  int fadeRows() const { return m_height / 4; }
  float lambda() const { return m_lambda; }
  const cv::Mat& denominator() const { return m_denominatorHost; }

 private:
  struct Buffers;

  Status solvePoisson();

  int m_width = 200;
  int m_height = 100;
  int m_extWidth = 240;
  float m_lambda = 1e-4f;
  cv::Mat m_denominatorHost;
  std::unique_ptr<detail::FusionDevice> m_device;
  std::unique_ptr<Buffers> m_buffers;
};

}  // namespace zuv
