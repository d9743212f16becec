/*
 * Samples a source image through a normalised table into a destination on the GPU. The destination
 * must be allocated beforehand: its type decides whether a kernel accepts it, and its size sets
 * the launch grid. mapImageNorm reports failure only in the log, while mapMaskImageNorm returns a
 * status.
 */
#include "ZidaDuzuvuvaViv/Opencl/Dewarp/OpenclDewarp.h"

#include "ZidaDuzuvuvaViv/Opencl/private/OclKernel.h"
#include "ZidaDuzuvuvaViv/opencl_programs.h"

namespace kor {
namespace opencl_kor {

using namespace ocl_detail;

void mapImageNorm(const cv::UMat& src, cv::UMat& dst, const cv::UMat& map) {
  if (dst.type() != CV_8UC1 && dst.type() != CV_8UC2) {
    LOG(ERROR) << "not supported mapImageNorm type";
    return;
  }
  cv::ocl::Kernel kernel = makeKernel("kernel_mapImageNorm", cl_programs::dewarp);
  if (kernel.empty()) return;
  if (setArgs(kernel, in(src), out(dst), in(map), src.cols, src.rows, dst.cols, dst.rows, map.cols, map.rows,
              dst.channels()) < 0)
    return;
  if (!run2d(kernel, dst.cols, dst.rows)) LOG(ERROR) << "Opencl Kernel Error :mapImage run error\n";
}

// The destination is passed as inout because pixels outside the mask must keep their old values;
// callers that want a clean background clear it first. The destination's type alone picks the
// kernel, so the source should have the same type.
int mapMaskImageNorm(const cv::UMat& src, cv::UMat& dst, const cv::UMat& map, const cv::UMat& mask, int index) {
  const char* name = nullptr;
  KernelLines lines;
  if (dst.type() == CV_8UC3) {
    name = "kernel_mapImageNorm_uchar3";
    lines = capitalLines(name);
    lines.create = "Opencl Kernel Error:kernel_mapImageNorm_uchar3  Create Kernel  error (empty)!";
  } else if (dst.type() == CV_16UC1) {
    name = "kernel_mapImageNorm_ushort";
    lines = capitalLines(name);
    lines.create = "Opencl Kernel Error:kernel_mapImageNorm_ushort  Create Kernel  error(empty)!";
  } else {
    LOG(ERROR) << "not supported mapImageNorm type :" << dst.type();
    return kUnsupported;
  }
  return launch(name, cl_programs::dewarp, lines, dst.cols, dst.rows, in(src), inout(dst), in(map), in(mask), src.cols,
                src.rows, dst.cols, dst.rows, mask.cols, mask.rows, index);
}

}  // namespace opencl_kor
}  // namespace kor
