// Transfers between host and device, device copies and the channel copy.

#include "cumat/cumat.h"
#include "cumat/private/dispatch.h"
#include "cumat/private/launch.h"
#include "cumat/private/log.h"
#include "cumat/private/util_cuda.h"

namespace zuv {

namespace {

// Host → device into a matrix of m's shape; nothing when the allocation
// already failed (that was reported).
void Upload(CUMatImpl& impl, const void* host, size_t hostStep) {
  if (!impl.data) return;
  // Only widthBytes of each row are copied, so host and device rows may have different padding.
  ZUV_HANDLE_ERROR(rt::Memcpy2D(impl.data, impl.step, host, hostStep, impl.widthBytes, impl.rows,
                                rt::CopyKind::kHostToDevice));
}

}  // namespace

// An object without memory is allocated to fit m. One that has memory must match m exactly and is
// overwritten in place, so copying into a view changes its parent's pixels.
void CUMat::copyFrom(const cv::Mat& m) {
  if (m.dims > 2 || m.empty()) {
    CUMAT_ERROR("zuv::CUMatImpl::copyFrom") << "source empty or not two-dimensional";
    return;
  }
  if (!impl_ || !impl_->data) {
    // Also replaces a header whose earlier allocation failed, which allows another attempt.
    impl_ = std::make_unique<CUMatImpl>(m.rows, m.cols, m.type());
  } else if (impl_->rows != m.rows || impl_->cols != m.cols || impl_->type != (m.type() & 0xFFF)) {
    CUMAT_ERROR("zuv::CUMatImpl::copyFrom") << "Object not empty, copyFrom() denied";
    return;
  }
  // step[0] is the distance between host rows, which exceeds the row's pixel bytes when m is a
  // region of a wider image.
  Upload(*impl_, m.data, m.step[0]);
}

void CUMat::copyFrom(const cv::cuda::HostMem& h) {
  if (h.empty() || !h.data) {
    CUMAT_ERROR("zuv::CUMatImpl::copyFrom") << "source empty or not two-dimensional";
    return;
  }
  const int type = h.type();
  // Same rule as for cv::Mat: allocate when there is no memory, otherwise demand an equal shape.
  if (!impl_ || !impl_->data) {
    impl_ = std::make_unique<CUMatImpl>(h.rows, h.cols, type);
  } else if (impl_->rows != h.rows || impl_->cols != h.cols || impl_->type != (type & 0xFFF)) {
    CUMAT_ERROR("zuv::CUMatImpl::copyFrom") << "Object not empty, copyFrom() denied";
    return;
  }
  Upload(*impl_, h.data, h.step);
}

void CUMat::copyTo(cv::Mat& m) const {
  if (!impl_) {
    CUMAT_ERROR("zuv::CUMat::copyTo") << "empty";
    return;
  }
  // A Mat that already fits keeps its buffer, so a region of a larger image can be filled in
  // place. Otherwise create() gives m a buffer of the right shape.
  if (m.dims != 2 || m.rows != impl_->rows || m.cols != impl_->cols || m.type() != impl_->type || !m.data)
    m.create(impl_->rows, impl_->cols, impl_->type);
  ZUV_HANDLE_ERROR(rt::Memcpy2D(m.data, m.step[0], impl_->data, impl_->step, impl_->widthBytes, impl_->rows,
                                rt::CopyKind::kDeviceToHost));
}

cv::Mat CUMat::toMat() const {
  cv::Mat m;
  if (!impl_) return m;
  copyTo(m);
  return m;
}

// Allocates dst only when it has no header at all; an existing one is never reshaped.
void CUMat::copyTo(CUMat& dst) const {
  if (!impl_) {
    CUMAT_ERROR("zuv::CUMat::copyTo") << "empty";
    return;
  }
  if (!dst.impl_) {
    dst.impl_ = std::make_unique<CUMatImpl>(impl_->rows, impl_->cols, impl_->type);
    if (!dst.impl_->data) return;  // the failed allocation was reported
  }
  // Same bytes per row, and room for every row.
  if (dst.impl_->widthBytes != impl_->widthBytes || dst.impl_->rows < impl_->rows) {
    CUMAT_ERROR("zuv::CUMatImpl::copyTo") << "copyTo: size not match";
    return;
  }
  // Both start at the same address, as with a full view of the same matrix, so there is nothing to
  // move.
  if (dst.impl_->data == impl_->data) return;
  ZUV_HANDLE_ERROR(rt::Memcpy2D(dst.impl_->data, dst.impl_->step, impl_->data, impl_->step, impl_->widthBytes,
                                impl_->rows, rt::CopyKind::kDeviceToDevice));
}

// Looser than copyTo: dst may have longer rows, and the bytes to the right and below keep their
// values. dst must already exist, since nothing is allocated here.
void CUMat::copyDataTo(CUMat& dst) const {
  if (!impl_ || !dst.impl_) {
    CUMAT_ERROR("zuv::CUMat::copyDataTo") << "empty";
    return;
  }
  // Every row must fit into dst's rows, and there must be as many rows.
  if (dst.impl_->widthBytes < impl_->widthBytes || dst.impl_->rows < impl_->rows) {
    CUMAT_ERROR("zuv::CUMat::copyDataTo") << "copyDataTo: destination too small";
    return;
  }
  ZUV_HANDLE_ERROR(rt::Memcpy2D(dst.impl_->data, dst.impl_->step, impl_->data, impl_->step, impl_->widthBytes,
                                impl_->rows, rt::CopyKind::kDeviceToDevice));
}

// The result is a header over this matrix's memory without a reference count. It does not keep the
// memory alive, so it must not be used after the owner is released.
cv::cuda::GpuMat CUMat::toGpuMat() const {
  if (!impl_) return cv::cuda::GpuMat();
  return cv::cuda::GpuMat(impl_->rows, impl_->cols, impl_->type, impl_->data, impl_->step);
}

void CUMat::copyChannelTo(CUMat& dst, int srcChannel, int dstChannel) const {
  if (!impl_ || !dst.impl_) {
    CUMAT_ERROR("zuv::CUMat::copyChannelTo") << "empty";
    return;
  }
  const CUMatImpl& s = *impl_;
  CUMatImpl& d = *dst.impl_;
  // The channel counts may differ, so one channel of a three-channel image can go to or come from
  // a single-channel one. The depth must agree because channel values are copied, not converted.
  if (s.cols != d.cols || s.rows != d.rows || CV_MAT_DEPTH(s.type) != CV_MAT_DEPTH(d.type)) {
    CUMAT_ERROR("zuv::CUMatImpl::copyTo") << "size or depth not matching. ";
    return;
  }
  const int srcChannels = CV_MAT_CN(s.type);
  const int dstChannels = CV_MAT_CN(d.type);
  // Channel numbers start at 0: a three-channel matrix accepts 0 to 2.
  if (srcChannel < 0 || srcChannel >= srcChannels || dstChannel < 0 || dstChannel >= dstChannels) {
    CUMAT_ERROR("zuv::CUMatImpl::copyTo") << "incorrect channel ID. ";
    return;
  }
  launch::CopyChannel(static_cast<int>(BytesPerChannel(s.type)), s.data, s.step, static_cast<uint8_t>(srcChannels),
                      d.data, d.step, static_cast<uint8_t>(dstChannels), s.cols, s.rows, srcChannel, dstChannel);
  // The launch hands back no code here, so its failure is picked up from the runtime's last error.
  ZUV_HANDLE_ERROR(rt::GetLastError());
}

// Changes the depth only. dst's own type selects the target depth, so it must be allocated
// beforehand with the same size and channel count.
void CUMat::convertTo(CUMat& dst) const {
  if (!impl_ || !dst.impl_) {
    CUMAT_ERROR("zuv::CUMatImpl::convertTo") << "empty";
    return;
  }
  const CUMatImpl& s = *impl_;
  CUMatImpl& d = *dst.impl_;
  if (s.cols != d.cols || s.rows != d.rows || CV_MAT_CN(s.type) != CV_MAT_CN(d.type)) {
    CUMAT_ERROR("zuv::CUMatImpl::convertTo") << "channels/size not matching";
    return;
  }
  const dispatch::Unary choice = dispatch::PickConvert(s.type, d.type);
  // The channel counts were found equal above, so equal depth means equal types and a plain row
  // copy is enough.
  if (choice.sameDepth) {
    // Equal types: the destination gets the source's pixels.
    if (d.data != s.data)
      ZUV_HANDLE_ERROR(rt::Memcpy2D(d.data, d.step, s.data, s.step, s.widthBytes, s.rows,
                                    rt::CopyKind::kDeviceToDevice));
    return;
  }
  if (!choice.call) {
    CUMAT_ERROR("zuv::CUMatImpl::convertTo") << "unsupported depth" << CV_MAT_DEPTH(s.type);
    return;
  }
  choice.call(s.data, static_cast<int>(s.step), d.data, static_cast<int>(d.step), npp::NppiSize{s.cols, s.rows});
}

}  // namespace zuv
