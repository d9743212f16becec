// The launches of a build without CUDA: nothing runs.

#include "cumat/private/util_cuda.h"
#include "isp/demosaic/private/launch.h"

namespace zuv {
namespace isp {
namespace rcd_launch {

int Mosaic(const Plane&, const Plane&, uint32_t) { return rt::kCudaNotAvailable; }
int Normalise(const Plane&, const Buffers&, float) { return rt::kCudaNotAvailable; }
int Rcd(const Buffers&, int, int, uint32_t, float, float, bool) { return rt::kCudaNotAvailable; }
int Store(const Buffers&, const Plane&, float) { return rt::kCudaNotAvailable; }

}  // namespace rcd_launch
}  // namespace isp
}  // namespace zuv
