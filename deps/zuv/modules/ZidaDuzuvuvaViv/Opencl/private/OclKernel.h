#pragma once

// The steps every kernel wrapper of the GPU blenders shares: build the kernel
// from program text (OpenCV's program cache compiles each text once), set its
// arguments in order, run it synchronously over a 2-D grid in 16 x 16 groups.

#include <string>

#include <opencv2/core/ocl.hpp>

#include "llog/llog.h"

namespace kor {
namespace ocl_detail {

// Result codes of the wrappers.
constexpr int kOk = 0;
constexpr int kNoKernel = -2;
constexpr int kBadArgument = -3;
constexpr int kRunFailed = -4;
constexpr int kUnsupported = -5;

// Empty when the program does not build or does not hold `name`.
cv::ocl::Kernel makeKernel(const char* name, const std::string& source);

inline cv::ocl::KernelArg in(const cv::UMat& m) { return cv::ocl::KernelArg::PtrReadOnly(m); }
inline cv::ocl::KernelArg out(const cv::UMat& m) { return cv::ocl::KernelArg::PtrWriteOnly(m); }
inline cv::ocl::KernelArg inout(const cv::UMat& m) { return cv::ocl::KernelArg::PtrReadWrite(m); }

// Sets the arguments in order; the index after the last one, or a negative
// value when any of them failed.
template <typename... Args>
int setArgs(cv::ocl::Kernel& kernel, const Args&... args) {
  int index = 0;
  ((index = index < 0 ? index : kernel.set(index, args)), ...);
  return index;
}

bool run2d(cv::ocl::Kernel& kernel, size_t width, size_t height, size_t localWidth = 16, size_t localHeight = 16);

// An empty image stands for a null pointer argument of the kernels.
bool isEmpty(const cv::UMat& m);

// The error lines of one wrapper.
struct KernelLines {
  std::string create, setArg, run;
};
// "Opencl Kernel Error:<name>  Create Kernel  error!", "...  set arg  error!",
// "Opencl Kernel Error :<name> run error\n".
KernelLines lowercaseLines(const std::string& name);
// The same with "SetArg" and "Run error".
KernelLines capitalLines(const std::string& name);

// Builds, sets and runs over width x height in groups of local sizes; logs
// the failing step's line and returns its code.
template <typename... Args>
int launchGrid(const char* name, const std::string& source, const KernelLines& lines, size_t width, size_t height,
               size_t localWidth, size_t localHeight, const Args&... args) {
  cv::ocl::Kernel kernel = makeKernel(name, source);
  if (kernel.empty()) {
    LOG(ERROR) << lines.create;
    return kNoKernel;
  }
  if (setArgs(kernel, args...) < 0) {
    LOG(ERROR) << lines.setArg;
    return kBadArgument;
  }
  if (!run2d(kernel, width, height, localWidth, localHeight)) {
    LOG(ERROR) << lines.run;
    return kRunFailed;
  }
  return kOk;
}

// The same in 16 x 16 groups.
template <typename... Args>
int launch(const char* name, const std::string& source, const KernelLines& lines, size_t width, size_t height,
           const Args&... args) {
  return launchGrid(name, source, lines, width, height, 16, 16, args...);
}

}  // namespace ocl_detail
}  // namespace kor
