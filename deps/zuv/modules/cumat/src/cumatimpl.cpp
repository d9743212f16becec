/*
 * Allocates, describes and frees the device memory behind a matrix, and builds views into it. Both
 * constructors go through setShape, which derives the row size from columns and type; then either
 * the runtime's pitch or the parent's step replaces the packed step. The borrowed flag and keeper
 * decide at destruction who frees the memory. A view holds only an address, so its parent's memory
 * must outlive it.
 */
#include "cumat/cumat.h"
#include "cumat/private/util_cuda.h"

namespace zuv {

CUMatImpl::CUMatImpl(int rows_, int cols_, int type_) {
  // Must run first: the allocation below uses the rows and widthBytes it sets.
  setShape(rows_, cols_, type_);
  borrowed = false;
  void* memory = nullptr;
  size_t pitch = widthBytes;
  const int code = rt::MallocPitch(&memory, &pitch, widthBytes, static_cast<size_t>(rows));
  ZUV_HANDLE_ERROR(code);
  if (code == rt::kSuccess) {
    data = static_cast<uint8_t*>(memory);
    step = pitch;
  }
}

CUMatImpl::~CUMatImpl() {
  if (!borrowed && data && keeper.empty()) ZUV_HANDLE_ERROR(rt::Free(data));
  // An adopted GpuMat's memory goes back through its own release.
}

uint8_t* CUMatImpl::ptr(int y) const {
  return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(data) + static_cast<uint64_t>(y) * step);
}

void CUMatImpl::setShape(int rows_, int cols_, int type_) {
  rows = rows_;
  cols = cols_;
  // Keeps only the depth and channel bits of an OpenCV type.
  type = type_ & 0xFFF;
  widthBytes = static_cast<uint64_t>(cols) * ElementSize(type);
  step = widthBytes;
}

CUMatImpl_roi::CUMatImpl_roi(const CUMatImpl& parent, const cv::Rect& rect) {
  const size_t e = ElementSize(parent.type);
  x = rect.x;
  y = rect.y;
  width = rect.width;
  height = rect.height;
  // For x = 2, y = 3, a step of 512 and 3-byte pixels the offset is 3 * 512 + 2 * 3 = 1542 bytes.
  offset = static_cast<int64_t>(y) * static_cast<int64_t>(parent.step) + static_cast<int64_t>(x) * static_cast<int64_t>(e);
  setShape(height, width, parent.type);
  // Replaces the packed step from setShape, because the view's rows lie as far apart as the
  // parent's.
  step = parent.step;
  // Address arithmetic as integers: the parent may have no memory.
  data = parent.data ? reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(parent.data) + offset) : nullptr;
  borrowed = true;
}

}  // namespace zuv
