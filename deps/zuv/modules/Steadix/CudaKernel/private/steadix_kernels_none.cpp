// Kernel launches of a build without CUDA: nothing is launched.

#include "Steadix/CudaKernel/private/steadix_kernels.h"
#include "cumat/private/util_cuda.h"

namespace steadix {
namespace cuda {

int launch(Kernel, Dim, Dim, const Args&) { return zuv::rt::kCudaNotAvailable; }

}  // namespace cuda
}  // namespace steadix
