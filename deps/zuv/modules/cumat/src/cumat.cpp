#include "cumat/cumat.h"

#include "cumat/private/log.h"
#include "cumat/private/util_cuda.h"

namespace zuv {

namespace {

// Header fields of a GpuMat, no copy.
std::unique_ptr<CUMatImpl> WrapGpuMat(const cv::cuda::GpuMat& g) {
  auto impl = std::make_unique<CUMatImpl>();
  impl->setShape(g.rows, g.cols, g.type());
  impl->data = g.data;
  impl->step = g.step;
  impl->borrowed = true;
  return impl;
}

// A view of `rect` in `parent`, or null (with an error line) when the
// rectangle does not lie inside the parent.
std::unique_ptr<CUMatImpl> MakeView(const CUMatImpl& parent, const cv::Rect& rect) {
  const bool inside = rect.x >= 0 && rect.y >= 0 && rect.width > 0 && rect.height > 0 &&
                      rect.width <= parent.cols - rect.x && rect.height <= parent.rows - rect.y;
  if (!inside) {
    CUMAT_ERROR("zuv::CUMat::roi") << "roi out of range. (" << rect.x << ", " << rect.y << ", " << rect.width << ", "
                                   << rect.height << ") in " << parent.cols << "x" << parent.rows;
    return nullptr;
  }
  return std::make_unique<CUMatImpl_roi>(parent, rect);
}

}  // namespace

CUMat::CUMat(int rows, int cols, int type) : impl_(std::make_unique<CUMatImpl>(rows, cols, type)) {}

CUMat::CUMat(const cv::Mat& m) { copyFrom(m); }

CUMat::CUMat(const cv::cuda::GpuMat& g) : impl_(WrapGpuMat(g)) {}

CUMat::CUMat(const cv::cuda::GpuMat& g, bool adopt) : impl_(WrapGpuMat(g)) {
  if (adopt && g.refcount && *g.refcount == 1) {
    // g is the only holder: share its reference, so the memory lives while
    // this matrix holds it and is freed by the last holder through g's own
    // allocator. A GpuMat shared further stays with its holders: borrowed.
    impl_->keeper = g;
    impl_->borrowed = false;
  }
}

CUMat::CUMat(const CUMat& parent, const cv::Rect& rect) {
  if (parent.impl_) impl_ = MakeView(*parent.impl_, rect);
}

CUMat::~CUMat() = default;

CUMat::CUMat(CUMat&& other) noexcept : impl_(std::move(other.impl_)) {}

CUMat& CUMat::operator=(CUMat&& other) noexcept {
  if (this != &other) impl_ = std::move(other.impl_);
  return *this;
}

CUMat CUMat::operator()(const cv::Rect& rect) const { return CUMat(*this, rect); }

CUMat CUMat::view() const {
  if (!impl_) return CUMat();
  return CUMat(std::make_unique<CUMatImpl_roi>(*impl_, cv::Rect(0, 0, impl_->cols, impl_->rows)));
}

void CUMat::create(int rows, int cols, int type) {
  auto fresh = std::make_unique<CUMatImpl>(rows, cols, type);
  impl_ = std::move(fresh);
}

void CUMat::create(const cv::Size& size, int type) { create(size.height, size.width, type); }

void CUMat::release() { impl_.reset(); }

CUMat CUMat::clone() const {
  if (!impl_) return CUMat();
  CUMat copy(impl_->rows, impl_->cols, impl_->type);
  if (copy.impl_->data && impl_->data) {
    ZUV_HANDLE_ERROR(rt::Memcpy2D(copy.impl_->data, copy.impl_->step, impl_->data, impl_->step, impl_->widthBytes,
                                  impl_->rows, rt::CopyKind::kDeviceToDevice));
  }
  return copy;
}

cv::Size CUMat::size() const { return cv::Size(impl_->cols, impl_->rows); }
int CUMat::rows() const { return impl_->rows; }
int CUMat::cols() const { return impl_->cols; }
int CUMat::type() const { return impl_->type; }
size_t CUMat::step() const { return impl_->step; }
uint8_t* CUMat::data() const { return impl_->data; }
uint64_t CUMat::widthBytes() const { return impl_->widthBytes; }
bool CUMat::isContinuous() const { return impl_->step == impl_->widthBytes; }
bool CUMat::isBorrowed() const { return impl_->borrowed; }

void swap(CUMat& a, CUMat& b) {
  if (a.impl_ && b.impl_ &&
      (a.impl_->rows != b.impl_->rows || a.impl_->cols != b.impl_->cols || a.impl_->type != b.impl_->type)) {
    CUMAT_ERROR("zuv::swap") << "swap size not matching. ";
  }
  std::swap(a.impl_, b.impl_);
}

}  // namespace zuv
