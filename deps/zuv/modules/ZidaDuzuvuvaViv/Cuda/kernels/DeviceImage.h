#pragma once

// One image in device memory owned by a blender, allocated through the CUDA
// runtime (OpenCV's GPU allocator is not available here) and handed out as
// cv::cuda::GpuMat headers, valid while the DeviceImage keeps the memory.
// Operations answer the CUDA status (0 success); after a failed create or
// upload the image is empty.

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/cuda.hpp>

namespace kor {
namespace cuda {

class DeviceImage {
 public:
  DeviceImage() = default;
  ~DeviceImage() { release(); }
  DeviceImage(DeviceImage&& other) noexcept { *this = std::move(other); }
  DeviceImage& operator=(DeviceImage&& other) noexcept;
  DeviceImage(const DeviceImage&) = delete;
  DeviceImage& operator=(const DeviceImage&) = delete;

  // Allocates rows x cols of `type` (uninitialised).
  int create(int rows, int cols, int type);
  // Allocates the host image's shape and copies it over (blocking).
  int upload(const cv::Mat& host);
  void release();
  bool empty() const { return data_ == nullptr; }
  // A header over the memory, without a reference count.
  cv::cuda::GpuMat gpu() const;

 private:
  void* data_ = nullptr;
  size_t step_ = 0;
  int rows_ = 0;
  int cols_ = 0;
  int type_ = 0;
};

// The GPU matrix an argument of kind CUDA_GPU_MAT refers to (OpenCV's own
// getter throws in a build without CUDA), and the list of one of kind
// STD_VECTOR_CUDA_GPU_MAT.
inline const cv::cuda::GpuMat& gpuMatOf(cv::InputArray in) {
  return *static_cast<const cv::cuda::GpuMat*>(in.getObj());
}
inline const std::vector<cv::cuda::GpuMat>& gpuMatListOf(cv::InputArray in) {
  return *static_cast<const std::vector<cv::cuda::GpuMat>*>(in.getObj());
}

// Blocking copies between a host image and a device image of its shape and
// type; the download (re)creates the host image.
int uploadInto(const cv::Mat& host, const cv::cuda::GpuMat& dev);
int downloadFrom(const cv::cuda::GpuMat& dev, cv::Mat& host);

}  // namespace cuda
}  // namespace kor
