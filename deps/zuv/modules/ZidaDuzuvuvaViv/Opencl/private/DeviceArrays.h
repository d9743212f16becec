#pragma once

// Array proxies of the OpenCL blenders' entry points as device images: host
// inputs are uploaded, and a host output plane is blended on the device and
// copied back only when the blend succeeded.

#include <vector>

#include <opencv2/core.hpp>

namespace kor {
namespace ocl_device {

// One image (device or host) or a list of them; false for other kinds.
bool toDeviceList(cv::InputArray in, std::vector<cv::UMat>& out);

// One plane of an output proxy: the image itself, or entry `index` of a
// list. A host plane is worked on through a device copy.
class PlaneOutput {
 public:
  PlaneOutput(cv::OutputArray out, int index);
  static bool isList(cv::OutputArray out);
  bool ok() const { return ok_; }
  cv::UMat& plane() { return device_ ? *device_ : copy_; }
  // Passes `status` on; copies a host plane back when it is 0.
  int finish(int status);

 private:
  bool ok_ = false;
  cv::UMat* device_ = nullptr;
  cv::Mat* host_ = nullptr;
  cv::UMat copy_;
};

}  // namespace ocl_device
}  // namespace kor
