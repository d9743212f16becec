// The launchers of a build without CUDA: nothing runs.

#include "ZidaDuzuvuvaViv/Cuda/kernels/private/launch.h"
#include "cumat/private/util_cuda.h"

namespace kor {
namespace cuda_launch {

// Matching the signatures in launch.h lets the wrappers link unchanged; their argument checks
// still run first, so bad input gets kRefused rather than this status.
int MapImageNorm(int, int, const Image&, const Image&, const Image&, float, void*) {
  return zuv::rt::kCudaNotAvailable;
}
int MapMerge(const Image&, const Image&, const Image&, int, int, int, int) { return zuv::rt::kCudaNotAvailable; }
int FilterFisheye2LineMaps(const Image&, const Image&, int, int, int, float) { return zuv::rt::kCudaNotAvailable; }
// The stream is ignored and pano keeps its entries, so callers must look at the status.
int LineSphereMap(const Image&, const Image&, const Image&, const Image&, const Image&, int, int, int, int, void*) {
  return zuv::rt::kCudaNotAvailable;
}
int SideBySide(const Image&) { return zuv::rt::kCudaNotAvailable; }

}  // namespace cuda_launch
}  // namespace kor
