// Kernel launchers of a build without CUDA: nothing is launched.

#include "cumat/private/launch.h"
#include "cumat/private/util_cuda.h"

namespace zuv {
namespace launch {

// These launchers have no result, and the destination keeps its old content. A caller learns of
// the failure from rt::GetLastError, which fails in this build.
void CopyChannel(int, const void*, uint64_t, uint8_t, void*, uint64_t, uint8_t, int, int, int, int) {}
void GaussianPass(bool, int, int, const void*, int, void*, int, const float*, int, int, int) {}
void BGRToNV12(bool, const void*, size_t, uint8_t*, uint8_t*, int, int, int, void*) {}
void BGRToYUV420P(bool, bool, const Plane&, const Plane&, const Plane&, const Plane&, void*) {}

// Fails without looking at the arguments; the NPP-shaped calls turn this code into
// NPP_CUDA_KERNEL_EXECUTION_ERROR.
int Arith(int, int, int, const void*, int, const void*, int, void*, int, int, int, int) {
  return rt::kCudaNotAvailable;
}
int Convert(int, int, int, const void*, int, void*, int, int, int, int) { return rt::kCudaNotAvailable; }
// As a parameter, const int* is the same type as the header's const int order[3], so this defines
// that very function. The same holds for the coefficients of ColorToGray.
int SwapChannels(int, const void*, int, void*, int, int, int, const int*) { return rt::kCudaNotAvailable; }
int ColorToGray(int, const void*, int, void*, int, int, int, const float*) { return rt::kCudaNotAvailable; }
int Resize(int, int, const void*, int, const px::Rect&, void*, int, const px::Rect&, int) {
  return rt::kCudaNotAvailable;
}
int FilterMask(int, int, const void*, int, int, int, int, int, void*, int, int, int, const px::Mask&) {
  return rt::kCudaNotAvailable;
}

}  // namespace launch
}  // namespace zuv
