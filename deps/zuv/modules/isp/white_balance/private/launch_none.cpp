// The launch of a build without CUDA: nothing runs.

#include "cumat/private/util_cuda.h"
#include "isp/white_balance/private/launch.h"

namespace zuv {
namespace isp {
namespace wb_launch {

int WhiteBalance(bool, const Plane&, const Plane&, uint32_t, float, float, const float[3]) {
  return rt::kCudaNotAvailable;
}

}  // namespace wb_launch
}  // namespace isp
}  // namespace zuv
