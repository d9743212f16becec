/*
 * Builds kernels from program text, runs them over a 2-D grid and words the error lines that the
 * launch templates log when a step fails.
 */
#include "ZidaDuzuvuvaViv/Opencl/private/OclKernel.h"

namespace kor {
namespace ocl_detail {

cv::ocl::Kernel makeKernel(const char* name, const std::string& source) {
  // launchGrid reads the empty kernel as a failed creation and returns kNoKernel.
  if (!cv::ocl::useOpenCL()) return cv::ocl::Kernel();
  return cv::ocl::Kernel(name, cv::ocl::ProgramSource(source), "");
}

bool run2d(cv::ocl::Kernel& kernel, size_t width, size_t height, size_t localWidth, size_t localHeight) {
  if (width == 0 || height == 0) return true;
  size_t global[2] = {width, height};
  size_t local[2] = {localWidth, localHeight};
  // OpenCV rounds the global size up to a multiple of the local one, so a 40 x 16 grid runs as 48
  // x 16 and kernels must check their bounds.
  return kernel.run(2, global, local, true);
}

bool isEmpty(const cv::UMat& m) { return m.empty() || m.dims == 0 || m.total() == 0; }

KernelLines lowercaseLines(const std::string& name) {
  return {"Opencl Kernel Error:" + name + "  Create Kernel  error!", "Opencl Kernel Error:" + name + "  set arg  error!",
          "Opencl Kernel Error :" + name + " run error\n"};
}

KernelLines capitalLines(const std::string& name) {
  return {"Opencl Kernel Error:" + name + "  Create Kernel  error!", "Opencl Kernel Error:" + name + "  SetArg  error!",
          "Opencl Kernel Error :" + name + " Run error\n"};
}

}  // namespace ocl_detail
}  // namespace kor
