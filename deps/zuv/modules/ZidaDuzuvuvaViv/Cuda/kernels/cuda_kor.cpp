/*
 * Checks a remap's images on the host, turns them into plain views for the kernel launcher, and
 * passes the launch status through the shared report.
 */
#include "ZidaDuzuvuvaViv/Cuda/kernels/cuda_kor.h"

#include <cstdio>

#include "ZidaDuzuvuvaViv/Cuda/kernels/private/launch.h"
#include "ZidaDuzuvuvaViv/Cuda/kernels/private/wrapper_util.h"
#include "llog/llog.h"

namespace kor {
namespace cuda_kor {

int mapImageNorm(const cv::cuda::GpuMat& src, cv::cuda::GpuMat& dst, const cv::cuda::GpuMat& map, float scale,
                 cuda::Stream stream) {
  const int depth = src.depth();
  const int channels = src.channels();
  // An empty default header has type 0, which reads as CV_8UC1, so it passes here and is refused
  // by the next check.
  if ((depth != CV_8U && depth != CV_16U) || channels > 3) {
    std::printf("not supported mapImageNorm type\n");
    std::fflush(stdout);
    return cuda::kRefused;
  }
  if (src.empty() || dst.empty() || map.empty() || map.type() != CV_32FC2 ||
      dst.type() != CV_MAKETYPE(CV_8U, channels)) {
    LOG(ERROR) << "kor::cuda_kor::mapImageNorm" << " needs a source, a " << channels
               << "-channel 8-bit destination and a CV_32FC2 map";
    return cuda::kRefused;
  }
  // Depth codes follow the launcher: a CV_16UC3 source goes in as depth 2 with 3 channels and
  // needs a CV_8UC3 destination.
  const int status = cuda_launch::MapImageNorm(depth == CV_8U ? 0 : 2, channels, detail::image(src),
                                               detail::image(dst), detail::image(map), scale, stream);
  return detail::report(status, "kor::cuda_kor::mapImageNorm");
}

}  // namespace cuda_kor
}  // namespace kor
