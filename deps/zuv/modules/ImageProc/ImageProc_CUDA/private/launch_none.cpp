// The launches of a build without CUDA: nothing runs.

#include "ImageProc/ImageProc_CUDA/private/launch.h"
#include "cumat/private/util_cuda.h"

namespace zuv {
namespace cudaImageProc {
namespace launch {

namespace {
// Callers compare a launch's result with rt::kSuccess, so this code sends them down their failure
// path, where it is logged and becomes -1.
constexpr int kNone = rt::kCudaNotAvailable;
}

int brightnessConstrast8u(const Image&, const Image&, float, float) { return kNone; }
int brightnessConstrast16u(const Image&, const Image&, float, float) { return kNone; }
int colortTintAndTemperature(const Image&, const Image&, float, float) { return kNone; }
int highlightAndShadow(const Image&, const Image&, const Image&) { return kNone; }
int saturation(const Image&, const Image&, float) { return kNone; }
int gaussianBlurX(const Image&, const Image&, const Image&) { return kNone; }
int gaussianBlurY(const Image&, const Image&, const Image&) { return kNone; }
int dilateErode(const Image&, const Image&, const Image&, int, int) { return kNone; }
int clarity8u(const Image&, const Image&, const Image&, const Image&, const Image&, float, int) { return kNone; }
int clarity16u(const Image&, const Image&, const Image&, const Image&, const Image&, float, int) { return kNone; }
int unsharp(const Image&, const Image&, const Image&, const Image&, const Image&, float, int) { return kNone; }

}  // namespace launch
}  // namespace cudaImageProc
}  // namespace zuv
