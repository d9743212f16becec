/*
 * Owns a pitched block of CUDA memory and copies pixels between such blocks and host images. An
 * upload allocates first, then copies through the same header that gpu gives to callers. A null
 * data_ is what marks an image as empty, so step_ and type_ may hold old values after a release.
 */
#include "ZidaDuzuvuvaViv/Cuda/kernels/DeviceImage.h"

#include "ZidaDuzuvuvaViv/Cuda/kernels/cuda_kor.h"
#include "cumat/private/util_cuda.h"

namespace kor {
namespace cuda {

namespace rt = zuv::rt;

DeviceImage& DeviceImage::operator=(DeviceImage&& other) noexcept {
  // Without this test a self-move would free the block and then lose its pointer.
  if (this != &other) {
    release();
    data_ = other.data_;
    step_ = other.step_;
    rows_ = other.rows_;
    cols_ = other.cols_;
    type_ = other.type_;
    // Two owners of one pointer would free it twice; the source's leftover sizes do no harm, since
    // gpu looks at data_ first.
    other.data_ = nullptr;
  }
  return *this;
}

int DeviceImage::create(int rows, int cols, int type) {
  // The old block goes before the size check, so even a refused create invalidates headers handed
  // out earlier.
  release();
  if (rows < 1 || cols < 1) return kRefused;
  void* memory = nullptr;
  size_t pitch = 0;
  // Bytes per row without padding: 1920 columns of CV_32FC2 give 1920 * 8 = 15360. The runtime may
  // choose a larger pitch, which becomes step_.
  const size_t widthBytes = static_cast<size_t>(cols) * CV_ELEM_SIZE(type);
  const int status = rt::MallocPitch(&memory, &pitch, widthBytes, static_cast<size_t>(rows));
  if (status != rt::kSuccess || !memory) {
    rt::GetLastError();
    // A null pointer with a success status still becomes an error, so 0 always means there is
    // memory.
    return status != rt::kSuccess ? status : rt::kCudaNotAvailable;
  }
  data_ = memory;
  step_ = pitch;
  rows_ = rows;
  cols_ = cols;
  type_ = type;
  return rt::kSuccess;
}

int DeviceImage::upload(const cv::Mat& host) {
  int status = create(host.rows, host.cols, host.type());
  if (status == rt::kSuccess) status = uploadInto(host, gpu());
  if (status != rt::kSuccess) release();
  return status;
}

void DeviceImage::release() {
  if (data_) rt::Free(data_);
  data_ = nullptr;
  rows_ = cols_ = 0;
}

cv::cuda::GpuMat DeviceImage::gpu() const {
  if (!data_) return cv::cuda::GpuMat();
  return cv::cuda::GpuMat(rows_, cols_, type_, data_, step_);
}

int uploadInto(const cv::Mat& host, const cv::cuda::GpuMat& dev) {
  if (host.empty() || dev.empty() || host.size() != dev.size() || host.type() != dev.type()) return kRefused;
  // Each side keeps its own row step and the width counts pixel bytes alone, so padding is not
  // copied.
  const int status = rt::Memcpy2D(dev.data, dev.step, host.data, host.step[0], host.cols * host.elemSize(),
                                  static_cast<size_t>(host.rows), rt::CopyKind::kHostToDevice);
  if (status != rt::kSuccess) rt::GetLastError();
  return status;
}

int downloadFrom(const cv::cuda::GpuMat& dev, cv::Mat& host) {
  if (dev.empty()) return kRefused;
  host.create(dev.rows, dev.cols, dev.type());
  const int status = rt::Memcpy2D(host.data, host.step[0], dev.data, dev.step, dev.cols * dev.elemSize(),
                                  static_cast<size_t>(dev.rows), rt::CopyKind::kDeviceToHost);
  if (status != rt::kSuccess) rt::GetLastError();
  return status;
}

}  // namespace cuda
}  // namespace kor
