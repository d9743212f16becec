#pragma once

// Where the per-pixel steps of the CUDA seam fusion run: on a CUDA device
// (memory through CUMat, the kernels of seam_kernels.cu) or on the host
// (the same per-pixel functions over the same launch grid).

#include <memory>

#include <opencv2/core.hpp>

#include "cumat/cumat.h"
#include "fusion/private/seam_kernels.h"
#include "llog/status.h"

namespace zuv {
namespace detail {

// An image of either device; only the backend's own member is used.
struct DeviceBuffer {
  cv::Mat host;
  CUMat device;
  bool empty() const { return host.empty() && device.empty(); }
};

class FusionDevice {
 public:
  virtual ~FusionDevice() = default;
  // Whether the device can run at all (a CUDA driver and device).
  virtual Status ready() = 0;
  virtual Status allocate(DeviceBuffer& b, int rows, int cols, int type) = 0;
  // Into b, (re)allocated unless it already has m's shape and type.
  virtual Status upload(const cv::Mat& m, DeviceBuffer& b) = 0;
  virtual Status download(const DeviceBuffer& b, cv::Mat& m) = 0;
  // dst must have src's shape.
  virtual Status copy(const DeviceBuffer& src, DeviceBuffer& dst) = 0;
  virtual seam::View view(const DeviceBuffer& b) const = 0;
  virtual Status launch(seam::Kernel k, seam::Dim grid, seam::Dim block, const seam::Args& args) = 0;
  // A header over the caller's input (no copy).
  virtual Status takeInput(cv::InputArray in, DeviceBuffer& b) = 0;
  // Points `target` at the caller's output, made rows x cols of `type`;
  // `own` is this object's buffer for outputs it cannot allocate in place.
  virtual Status bindOutput(cv::OutputArray out, DeviceBuffer& own, DeviceBuffer& target, int rows, int cols,
                            int type) = 0;
};

std::unique_ptr<FusionDevice> makeHostDevice();
std::unique_ptr<FusionDevice> makeCudaDevice();

// Shape of an input of either kind, read without touching device memory.
struct InputShape {
  bool empty = true;
  int cols = 0;
  int rows = 0;
  int type = 0;
};
InputShape describeInput(cv::InputArray in);

}  // namespace detail
}  // namespace zuv
