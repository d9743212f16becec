// Resizing.

#include "cumat/cumat.h"
#include "cumat/private/dispatch.h"
#include "cumat/private/log.h"

namespace zuv {

void resize(const CUMat& src, CUMat& dst, int interpolation) {
  if (src.empty() || dst.empty() || src.type() != dst.type()) {
    CUMAT_ERROR("zuv::resize") << "src and dst type not matching. ";
    return;
  }
  const dispatch::Resize choice = dispatch::PickResize(src.type());
  if (!choice.call) return;
  // An unknown interpolation code reaches the primitive as an invalid mode,
  // which leaves dst unchanged.
  choice.call(src.data(), static_cast<int>(src.step()), npp::NppiSize{src.cols(), src.rows()}, dst.data(),
              static_cast<int>(dst.step()), npp::NppiSize{dst.cols(), dst.rows()},
              dispatch::InterpolationMode(interpolation));
}

}  // namespace zuv
