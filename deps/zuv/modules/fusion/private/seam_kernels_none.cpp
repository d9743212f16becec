// Kernel launches of a build without CUDA: nothing is launched.

#include "cumat/private/util_cuda.h"
#include "fusion/private/seam_kernels.h"

namespace zuv {
namespace seam {

int launchCuda(Kernel, Dim, Dim, const Args&) { return rt::kCudaNotAvailable; }

}  // namespace seam
}  // namespace zuv
