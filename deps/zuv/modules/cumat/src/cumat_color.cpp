// Channel swap and grey conversion.

#include "cumat/cumat.h"
#include "cumat/private/dispatch.h"
#include "cumat/private/log.h"

namespace zuv {

// Codes 0 and 3 swap channels, 1 and 2 produce grey; other codes return without a message. dst
// must already be allocated.
void CUMat::cvtColorTo(CUMat& dst, int code) const {
  if (code < 0 || code > 3) return;
  if (!impl_ || !dst.impl_) {
    CUMAT_ERROR("zuv::CUMatImpl::cvtColorTo") << "Channels/Size not matching ";
    return;
  }
  const CUMatImpl& s = *impl_;
  const CUMatImpl& d = *dst.impl_;
  const bool swap = code == 0 || code == 3;
  // The source needs three channels. A swap keeps the type, while grey keeps the depth with one
  // channel: CV_16UC3 needs a CV_16UC1 destination.
  const bool ok = CV_MAT_CN(s.type) == 3 && s.cols == d.cols && s.rows == d.rows &&
                  (swap ? d.type == s.type : d.type == CV_MAKETYPE(CV_MAT_DEPTH(s.type), 1));
  if (!ok) {
    CUMAT_ERROR("zuv::CUMatImpl::cvtColorTo") << "Channels/Size not matching ";
    return;
  }
  const dispatch::Unary choice = swap ? dispatch::PickSwap(s.type) : dispatch::PickGray(s.type, code == 2);
  if (!choice.call) return;  // a depth without a primitive
  choice.call(s.data, static_cast<int>(s.step), d.data, static_cast<int>(d.step), npp::NppiSize{s.cols, s.rows});
}

}  // namespace zuv
