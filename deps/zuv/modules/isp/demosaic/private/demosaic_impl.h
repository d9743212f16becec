#pragma once

// The base of the demosaic algorithms: binds and checks the images of a
// call, picks the backend from their kind, runs the algorithm's steps and
// owns the mosaic operation on all three backends.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/core/cuda.hpp>

#include "llog/status.h"

class ThreadPool;

namespace zuv {
namespace isp {

class DemosaicImpl {
 public:
  enum Backend : int { kCpu = 0, kCuda = 1, kOpencl = 2 };

  DemosaicImpl();
  virtual ~DemosaicImpl();

  Status exec(cv::InputArray in, cv::OutputArray out);
  Status mosaic(cv::InputArray colour, cv::OutputArray cfa);

  void setRawType(int rawType);
  void setWhiteLevel(float whiteLevel) { whiteLevel_ = whiteLevel; }
  void setPixelFormat(int pixelFormat) { pixelFormat_ = pixelFormat; }
  int rawType() const { return rawType_; }
  float whiteLevel() const { return whiteLevel_; }
  uint32_t filter() const { return filter_; }
  int backend() const { return backend_; }

  // Runs fn(begin, end) for the rows [a, b) cut into four chunks a thread,
  // taken by the calling thread and the object's pool (one worker per
  // processor thread, at least eight) as they come free, and waits for all
  // of them.
  void forEachBand(int a, int b, const std::function<void(int, int)>& fn);

 protected:
  virtual Status mosaicOpencl(const cv::UMat& colour, cv::UMat& cfa);
  virtual Status mosaicCuda(const cv::cuda::GpuMat& colour, cv::cuda::GpuMat& cfa);
  virtual Status mosaicCpu(const cv::Mat& colour, cv::Mat& cfa);
  // Binds the images of the call and checks them; nothing is written.
  virtual Status preprocess(cv::InputArray in, cv::OutputArray out);
  // Writes the result into the bound output (created when it was empty).
  virtual Status postprocess(cv::OutputArray out) = 0;
  virtual Status demosaicCpu() = 0;
  virtual Status demosaicCuda() = 0;
  virtual Status demosaicOpencl() = 0;

  // The white level the samples are scaled by: 65535 while it is not set.
  float scale();

  int pixelFormat_ = 0;
  int rawType_ = 1;
  int backend_ = kCpu;
  float whiteLevel_ = 0;
  uint32_t filter_ = 0;
  int height_ = 0, width_ = 0;
  cv::Mat srcMat_;
  cv::cuda::GpuMat srcGpu_, dstGpu_;
  cv::UMat srcUMat_;
  int threadNum_ = std::max(8, int(std::thread::hardware_concurrency()));
  std::shared_ptr<ThreadPool> threadPool_;

 private:
  bool warnedWhite_ = false;
};

}  // namespace isp
}  // namespace zuv
