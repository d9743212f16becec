#pragma once

// zuv::CUMat: an image of OpenCV element type in pitched CUDA device memory.
//
//   zuv::CUMat m(frame);                 // allocate and upload a cv::Mat
//   zuv::CUMat roi = m(cv::Rect(...));   // view sharing m's memory
//   zuv::resize(m, dst, 0);              // bilinear into an existing dst
//   m.download(host);
//
// Nothing here throws or returns a status: refusals and CUDA failures are
// error lines of the program log, after which the operation has no effect.
// Without a CUDA build every runtime call fails with "CUDA is not available".

#include <cstddef>
#include <cstdint>
#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/core/cuda.hpp>

namespace zuv {

// Reports a failed CUDA runtime call (`code` != 0) as one error line
// "<text> in <file> at line <n>" and clears the runtime's last error.
void HandleError(int code, const char* file, int line);
#define ZUV_HANDLE_ERROR(code) ::zuv::HandleError(static_cast<int>(code), __FILE__, __LINE__)

// Bytes per channel of an OpenCV depth (low three bits of a type code).
size_t BytesPerChannel(int type);
// Channels × bytes per channel; only the low 12 bits of `type` count.
size_t ElementSize(int type);

class CUMatImpl {
 public:
  CUMatImpl() = default;
  // Owned pitched memory of rows × cols of `type`.
  CUMatImpl(int rows, int cols, int type);
  virtual ~CUMatImpl();
  CUMatImpl(const CUMatImpl&) = delete;
  CUMatImpl& operator=(const CUMatImpl&) = delete;

  // Device address of row y.
  virtual uint8_t* ptr(int y) const;

  // Sets cols, type and widthBytes together.
  void setShape(int rows, int cols, int type);

  int cols = 0;
  int rows = 0;
  bool borrowed = false;  // memory belongs to someone else: never freed here
  uint8_t* data = nullptr;
  int type = 0;
  uint64_t widthBytes = 0;
  uint64_t step = 0;
  // An adopted cv::cuda::GpuMat: holding it keeps its memory alive, and its
  // own release frees it through the allocator that made it.
  cv::cuda::GpuMat keeper;
};

// A rectangle of a parent's memory. It frees nothing and must not outlive
// the matrix whose memory it shows.
class CUMatImpl_roi : public CUMatImpl {
 public:
  CUMatImpl_roi(const CUMatImpl& parent, const cv::Rect& rect);

  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int64_t offset = 0;
};

class CUMat {
 public:
  CUMat() = default;
  CUMat(int rows, int cols, int type);
  explicit CUMat(const cv::Mat& m);
  // Wraps g's memory without copying; g must outlive this matrix.
  explicit CUMat(const cv::cuda::GpuMat& g);
  // Like wrapping, but a g that is the only holder of its memory (reference
  // count 1) is shared: the memory stays valid for as long as this matrix
  // lives, even after g is released. Any other g is borrowed.
  CUMat(const cv::cuda::GpuMat& g, bool adopt);
  // View of `rect` in `parent`; empty when the parent is empty or the
  // rectangle does not lie inside it.
  CUMat(const CUMat& parent, const cv::Rect& rect);
  ~CUMat();

  CUMat(CUMat&& other) noexcept;
  CUMat& operator=(CUMat&& other) noexcept;
  CUMat(const CUMat&) = delete;
  CUMat& operator=(const CUMat&) = delete;

  CUMat operator()(const cv::Rect& rect) const;
  CUMat view() const;
  void create(int rows, int cols, int type);
  void create(const cv::Size& size, int type);
  void release();
  CUMat clone() const;

  bool empty() const { return !impl_; }
  cv::Size size() const;
  int rows() const;
  int cols() const;
  int type() const;
  size_t step() const;
  uint8_t* data() const;
  uint64_t widthBytes() const;
  bool isContinuous() const;
  bool isBorrowed() const;
  CUMatImpl* impl() const { return impl_.get(); }

  // Host → device. An empty matrix takes m's shape; one with memory copies
  // only an m of exactly its shape and type.
  void copyFrom(const cv::Mat& m);
  void copyFrom(const cv::cuda::HostMem& h);
  void upload(const cv::Mat& m) { copyFrom(m); }
  // Device → host; (re)creates m unless it already has this shape and type.
  void copyTo(cv::Mat& m) const;
  void download(cv::Mat& m) const { copyTo(m); }
  cv::Mat toMat() const;
  // Device → device; an empty dst is allocated first.
  void copyTo(CUMat& dst) const;
  // Raw row copy into dst's memory; dst must be at least as large.
  void copyDataTo(CUMat& dst) const;
  // Header over the same memory: no copy, no reference count.
  cv::cuda::GpuMat toGpuMat() const;
  void copyChannelTo(CUMat& dst, int srcChannel, int dstChannel) const;

  // In-place arithmetic with an operand of this type and shape.
  CUMat& add(const CUMat& o);
  CUMat& subtract(const CUMat& o);
  CUMat& mul(const CUMat& o);
  CUMat& operator+=(const CUMat& o) { return add(o); }
  CUMat& operator-=(const CUMat& o) { return subtract(o); }
  CUMat& operator*=(const CUMat& o) { return mul(o); }

  // Depth conversion into dst of the same size and channel count.
  void convertTo(CUMat& dst) const;
  // 0 or 3: swap first and third channel; 1: grey from RGB; 2: grey from BGR.
  void cvtColorTo(CUMat& dst, int code) const;

  friend void swap(CUMat& a, CUMat& b);

 private:
  explicit CUMat(std::unique_ptr<CUMatImpl> impl) : impl_(std::move(impl)) {}
  std::unique_ptr<CUMatImpl> impl_;
};

void swap(CUMat& a, CUMat& b);

// dst = a + b, a − b, a × b (saturating for integer types).
void add(const CUMat& a, const CUMat& b, CUMat& dst);
void subtract(const CUMat& a, const CUMat& b, CUMat& dst);
void multiply(const CUMat& a, const CUMat& b, CUMat& dst);

// Resamples all of src onto all of dst. Interpolation: 0 bilinear,
// 1 nearest, 2 Lanczos, 4 super-sampling; other codes do nothing.
void resize(const CUMat& src, CUMat& dst, int interpolation);

// Fixed-mask Gaussian blur, square kernel 3, 5, …, 15 (others fall back to
// 5), replicated border. dst must have src's type and size.
void gaussian(const CUMat& src, CUMat& dst, int kernelSize);
// Separable Gaussian blur (odd kernel sizes; sigmaY 0 takes sigmaX). The
// pass along x writes `temp`, the pass along y reads it and writes dst.
void gaussian(const CUMat& src, CUMat& dst, CUMat& temp, const cv::Size& kernelSize, float sigmaX, float sigmaY);

}  // namespace zuv
