/*
 * Provides NPP-shaped image calls on top of the module's own kernel launchers. Macros stamp out
 * one function per operation, sample type and channel count. Arithmetic, conversion, resizing and
 * Gaussian calls forward to shared templates, while swap and grey do their checks inside the
 * macro. Arguments are checked before the launch, so a refused call touches no pixels; then the
 * sample type becomes a depth code and the launcher's CUDA code becomes an NPP status. Gaussian
 * weights are computed on the host by GaussMask and handed over with the launch.
 */
#include "cumat/private/npp_lite.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "cumat/private/launch.h"

namespace zuv {
namespace npp {
namespace {

// Every nonzero CUDA code becomes the same status, so the exact cause is lost to callers of the
// NPP-shaped functions.
NppStatus FromCuda(int code) { return code == 0 ? NPP_SUCCESS : NPP_CUDA_KERNEL_EXECUTION_ERROR; }

// Zero counts as bad too: an empty image is reported as an error instead of being a launch with
// nothing to do.
bool BadSize(NppiSize s) { return s.width <= 0 || s.height <= 0; }

// Depth codes as the launchers take them.
constexpr int k8U = 0;
// The gaps are deliberate: the values equal OpenCV's depth numbers, where 1 is 8S and 4 is 32S,
// neither of which is served here.
constexpr int k16U = 2;
constexpr int k16S = 3;
constexpr int k32F = 5;

// The general template has no body, so using a sample type without a specialisation breaks the
// build instead of sending a wrong depth to a kernel.
template <typename T>
constexpr int DepthOf();
template <>
constexpr int DepthOf<Npp8u>() { return k8U; }
template <>
constexpr int DepthOf<Npp16u>() { return k16U; }
template <>
constexpr int DepthOf<Npp16s>() { return k16S; }
template <>
constexpr int DepthOf<Npp32f>() { return k32F; }

// Serves both the three-image and the in-place functions; in place, b and dst are the same
// pointer. Of several bad arguments the first check decides the status: null pointer, then size,
// then step.
template <typename T>
NppStatus Arith(int op, int channels, const T* a, int aStep, const T* b, int bStep, T* dst, int dstStep,
                NppiSize size, int scale) {
  if (!a || !b || !dst) return NPP_NULL_POINTER_ERROR;
  if (BadSize(size)) return NPP_SIZE_ERROR;
  // Steps are in bytes and only their sign is checked. The caller must make sure each covers a
  // full row, for example at least 1920 for 640 pixels of 8-bit, three-channel data.
  if (aStep <= 0 || bStep <= 0 || dstStep <= 0) return NPP_STEP_ERROR;
  return FromCuda(launch::Arith(op, DepthOf<T>(), channels, a, aStep, b, bStep, dst, dstStep, size.width,
                                size.height, scale));
}

// Source and destination sample types are independent, and each gives its own depth code.
// Functions without a rounding parameter pass NPP_RND_NEAR; they start from integers, so there is
// no fraction to round.
template <typename S, typename D>
NppStatus Convert(int channels, const S* src, int srcStep, D* dst, int dstStep, NppiSize size, int round) {
  if (!src || !dst) return NPP_NULL_POINTER_ERROR;
  if (BadSize(size)) return NPP_SIZE_ERROR;
  if (srcStep <= 0 || dstStep <= 0) return NPP_STEP_ERROR;
  return FromCuda(launch::Convert(DepthOf<S>(), DepthOf<D>(), channels, src, srcStep, dst, dstStep, size.width,
                                  size.height, round));
}

// Works on a region of each image. Only the regions, after cutting, reach the launcher; the full
// sizes serve for the checks and the cut.
template <typename T>
NppStatus Resize(int channels, const T* src, int srcStep, NppiSize srcSize, NppiRect srcRoi, T* dst, int dstStep,
                 NppiSize dstSize, NppiRect dstRoi, int mode) {
  if (!src || !dst) return NPP_NULL_POINTER_ERROR;
  if (BadSize(srcSize) || BadSize(dstSize)) return NPP_SIZE_ERROR;
  if (srcStep <= 0 || dstStep <= 0) return NPP_STEP_ERROR;
  // The mode arrives as a plain int, so any value is possible; the four listed here are the only
  // ones passed on.
  if (mode != NPPI_INTER_NN && mode != NPPI_INTER_LINEAR && mode != NPPI_INTER_SUPER && mode != NPPI_INTER_LANCZOS)
    return NPP_INTERPOLATION_ERROR;
  // Regions are cut to their images; an empty one is an error.
  auto clip = [](NppiRect r, NppiSize s) {
    // The right and bottom ends are taken from the uncut origin, so what is lost on the left is
    // not added on the right. A region with x = -2 and width 10 in an image 20 wide becomes x = 0,
    // width 8.
    const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    const int x1 = std::min(r.x + r.width, s.width), y1 = std::min(r.y + r.height, s.height);
    // A region wholly outside its image gets a zero or negative width or height here, which the
    // check after both cuts catches.
    return px::Rect{x0, y0, x1 - x0, y1 - y0};
  };
  // The two regions are cut independently. Cutting just one of them changes the ratio between
  // source and destination, and so the scale of the result.
  const px::Rect s = clip(srcRoi, srcSize);
  const px::Rect d = clip(dstRoi, dstSize);
  if (s.width <= 0 || s.height <= 0 || d.width <= 0 || d.height <= 0) return NPP_SIZE_ERROR;
  // Super-sampling may only shrink or keep each side. 100 × 50 onto 50 × 50 passes, but onto 50 ×
  // 60 is refused because the height grows. The sizes compared are those after cutting.
  if (mode == NPPI_INTER_SUPER && (d.width > s.width || d.height > s.height)) return NPP_RESIZE_FACTOR_ERROR;
  return FromCuda(launch::Resize(DepthOf<T>(), channels, src, srcStep, s, dst, dstStep, d, mode));
}

// Source size and region size are separate, with the offset placing the region in the source, so
// the launcher can tell the image's edges from the region's. The offset is passed on unchecked, so
// callers must keep it meaningful.
template <typename T>
NppStatus Gauss(int channels, const T* src, Npp32s srcStep, NppiSize srcSize, NppiPoint offset, T* dst,
                Npp32s dstStep, NppiSize roi, NppiMaskSize maskSize, NppiBorderType border) {
  if (!src || !dst) return NPP_NULL_POINTER_ERROR;
  if (BadSize(srcSize) || BadSize(roi)) return NPP_SIZE_ERROR;
  if (srcStep <= 0 || dstStep <= 0) return NPP_STEP_ERROR;
  // Replication is the one border rule supported; others are refused before any weights are
  // computed.
  if (border != NPP_BORDER_REPLICATE) return NPP_NOT_SUPPORTED_MODE_ERROR;
  px::Mask mask{};
  // Fills both the weights and the side length. An unsupported mask size stops here, before the
  // launch.
  if (!GaussMask(maskSize, mask.w, &mask.n)) return NPP_MASK_SIZE_ERROR;
  return FromCuda(launch::FilterMask(DepthOf<T>(), channels, src, srcStep, srcSize.width, srcSize.height, offset.x,
                                     offset.y, dst, dstStep, roi.width, roi.height, mask));
}

}  // namespace

// Gives 0 for any mask that is not one of these odd squares, such as 1 × 3; GaussMask takes the 0
// as a refusal.
int MaskSide(NppiMaskSize mask) {
  switch (mask) {
    case NPP_MASK_SIZE_3_X_3: return 3;
    case NPP_MASK_SIZE_5_X_5: return 5;
    case NPP_MASK_SIZE_7_X_7: return 7;
    case NPP_MASK_SIZE_9_X_9: return 9;
    case NPP_MASK_SIZE_11_X_11: return 11;
    case NPP_MASK_SIZE_13_X_13: return 13;
    case NPP_MASK_SIZE_15_X_15: return 15;
  }
  return 0;
}

// Writes side × side weights row by row, so the array needs room for up to 225 floats. When it
// returns false, neither output has been written. For each size the weights add up to 1 within
// float precision, so flat areas keep their brightness.
bool GaussMask(NppiMaskSize maskSize, float* weights, int* side) {
  const int n = MaskSide(maskSize);
  if (n == 0) return false;
  *side = n;
  if (n == 5) {
    // The documented 5 × 5 integer mask, normalised by its sum 571.
    static const int k5[25] = {2,  7,  12, 7,  2,  7,  31, 52, 31, 7, 12, 52, 127,
                               52, 12, 7,  31, 52, 31, 7,  2,  7,  12, 7, 2};
    // The centre entry becomes 127 / 571, about 0.222, and a corner 2 / 571, about 0.0035.
    // Dividing by a float constant avoids integer division, which would make every weight 0.
    for (int i = 0; i < 25; ++i) weights[i] = k5[i] / 571.0f;
    return true;
  }
  // The remaining sizes are built from one line of weights, since a Gaussian mask is the product
  // of its horizontal and vertical profiles. Double precision holds until the final cast.
  std::vector<double> line(n);
  // Fixed weights instead of a sampled curve: the mask gets 0.25 in the centre, 0.125 at the sides
  // and 0.0625 in the corners.
  if (n == 3) {
    line = {0.25, 0.5, 0.25};
  } else {
    // Sampled Gaussian with the deviation usual for the size.
    const double sigma = 0.3 * ((n - 1) * 0.5 - 1) + 0.8;
    // For n = 7 the deviation is 0.3 × (3 − 1) + 0.8 = 1.4, and for n = 15 it is 2.6, so the curve
    // widens with the mask.
    double sum = 0;
    for (int i = 0; i < n; ++i) {
      // Integer division puts offset 0 on the middle tap: n = 7 runs from -3 to 3. This relies on
      // n being odd, which MaskSide guarantees for nonzero results.
      const double k = i - n / 2;
      line[i] = std::exp(-(k * k) / (2 * sigma * sigma));
      sum += line[i];
    }
    // Sampling cuts off the tails and leaves an arbitrary sum, so the line is scaled to add up to
    // 1. The mask built from it then does too, and needs no scaling of its own.
    for (double& v : line) v /= sum;
  }
  // Row j, column i gets the product of the two line weights, which makes the mask symmetric; the
  // order of rows and columns therefore does not affect the result.
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) weights[j * n + i] = static_cast<float>(line[j] * line[i]);
  return true;
}

// ---- Arithmetic ----------------------------------------------------------------------

#define ZUV_ARITH_SFS(name, op, T, cn)                                                                          \
  NppStatus name(const T* pSrc1, int nSrc1Step, const T* pSrc2, int nSrc2Step, T* pDst, int nDstStep,         \
                 NppiSize oSizeROI, int nScaleFactor) {                                                        \
    return Arith<T>(op, cn, pSrc1, nSrc1Step, pSrc2, nSrc2Step, pDst, nDstStep, oSizeROI, nScaleFactor);      \
  }
// Float forms take no scale factor; the 0 fills the parameter of the shared template.
#define ZUV_ARITH_F(name, op, cn)                                                                               \
  NppStatus name(const Npp32f* pSrc1, int nSrc1Step, const Npp32f* pSrc2, int nSrc2Step, Npp32f* pDst,        \
                 int nDstStep, NppiSize oSizeROI) {                                                            \
    return Arith<Npp32f>(op, cn, pSrc1, nSrc1Step, pSrc2, nSrc2Step, pDst, nDstStep, oSizeROI, 0);             \
  }
// pSrcDst goes in twice, as second source and as destination, with the same step. Each result
// depends only on the two samples at its own position, so overwriting the image does not disturb
// its neighbours. With operand 10 and image 30, subtraction stores 20.
#define ZUV_ARITH_ISFS(name, op, T, cn)                                                                         \
  NppStatus name(const T* pSrc, int nSrcStep, T* pSrcDst, int nSrcDstStep, NppiSize oSizeROI,                 \
                 int nScaleFactor) {                                                                           \
    return Arith<T>(op, cn, pSrc, nSrcStep, pSrcDst, nSrcDstStep, pSrcDst, nSrcDstStep, oSizeROI,             \
                    nScaleFactor);                                                                             \
  }
// The float counterpart of the in-place form, again with scale 0; the operand image is read and
// stays unchanged unless it overlaps pSrcDst.
#define ZUV_ARITH_IF(name, op, cn)                                                                              \
  NppStatus name(const Npp32f* pSrc, int nSrcStep, Npp32f* pSrcDst, int nSrcDstStep, NppiSize oSizeROI) {     \
    return Arith<Npp32f>(op, cn, pSrc, nSrcStep, pSrcDst, nSrcDstStep, pSrcDst, nSrcDstStep, oSizeROI, 0);     \
  }

// In place the operand is the first source and the image the second, so
// subtraction gives image − operand.
ZUV_ARITH_SFS(nppiAdd_8u_C1RSfs, px::kAdd, Npp8u, 1)
ZUV_ARITH_SFS(nppiSub_8u_C1RSfs, px::kSub, Npp8u, 1)
ZUV_ARITH_SFS(nppiMul_8u_C1RSfs, px::kMul, Npp8u, 1)
ZUV_ARITH_SFS(nppiAdd_16u_C1RSfs, px::kAdd, Npp16u, 1)
ZUV_ARITH_SFS(nppiSub_16u_C1RSfs, px::kSub, Npp16u, 1)
ZUV_ARITH_SFS(nppiMul_16u_C1RSfs, px::kMul, Npp16u, 1)
ZUV_ARITH_SFS(nppiAdd_8u_C3RSfs, px::kAdd, Npp8u, 3)
ZUV_ARITH_SFS(nppiSub_8u_C3RSfs, px::kSub, Npp8u, 3)
ZUV_ARITH_SFS(nppiMul_8u_C3RSfs, px::kMul, Npp8u, 3)
ZUV_ARITH_SFS(nppiAdd_16u_C3RSfs, px::kAdd, Npp16u, 3)
ZUV_ARITH_SFS(nppiSub_16u_C3RSfs, px::kSub, Npp16u, 3)
ZUV_ARITH_SFS(nppiMul_16u_C3RSfs, px::kMul, Npp16u, 3)
ZUV_ARITH_F(nppiAdd_32f_C1R, px::kAdd, 1)
ZUV_ARITH_F(nppiSub_32f_C1R, px::kSub, 1)
ZUV_ARITH_F(nppiMul_32f_C1R, px::kMul, 1)
ZUV_ARITH_F(nppiAdd_32f_C3R, px::kAdd, 3)
ZUV_ARITH_F(nppiSub_32f_C3R, px::kSub, 3)
ZUV_ARITH_F(nppiMul_32f_C3R, px::kMul, 3)
ZUV_ARITH_ISFS(nppiAdd_8u_C1IRSfs, px::kAdd, Npp8u, 1)
ZUV_ARITH_ISFS(nppiSub_8u_C1IRSfs, px::kSub, Npp8u, 1)
ZUV_ARITH_ISFS(nppiMul_8u_C1IRSfs, px::kMul, Npp8u, 1)
ZUV_ARITH_ISFS(nppiAdd_16u_C1IRSfs, px::kAdd, Npp16u, 1)
ZUV_ARITH_ISFS(nppiSub_16u_C1IRSfs, px::kSub, Npp16u, 1)
ZUV_ARITH_ISFS(nppiMul_16u_C1IRSfs, px::kMul, Npp16u, 1)
ZUV_ARITH_ISFS(nppiAdd_8u_C3IRSfs, px::kAdd, Npp8u, 3)
ZUV_ARITH_ISFS(nppiSub_8u_C3IRSfs, px::kSub, Npp8u, 3)
ZUV_ARITH_ISFS(nppiMul_8u_C3IRSfs, px::kMul, Npp8u, 3)
ZUV_ARITH_ISFS(nppiAdd_16u_C3IRSfs, px::kAdd, Npp16u, 3)
ZUV_ARITH_ISFS(nppiSub_16u_C3IRSfs, px::kSub, Npp16u, 3)
ZUV_ARITH_ISFS(nppiMul_16u_C3IRSfs, px::kMul, Npp16u, 3)
ZUV_ARITH_IF(nppiAdd_32f_C1IR, px::kAdd, 1)
ZUV_ARITH_IF(nppiSub_32f_C1IR, px::kSub, 1)
ZUV_ARITH_IF(nppiMul_32f_C1IR, px::kMul, 1)
ZUV_ARITH_IF(nppiAdd_32f_C3IR, px::kAdd, 3)
ZUV_ARITH_IF(nppiSub_32f_C3IR, px::kSub, 3)
ZUV_ARITH_IF(nppiMul_32f_C3IR, px::kMul, 3)

// ---- Conversion -----------------------------------------------------------------------

#define ZUV_CONVERT(name, S, D, cn)                                                                    \
  NppStatus name(const S* pSrc, int nSrcStep, D* pDst, int nDstStep, NppiSize oSizeROI) {             \
    return Convert<S, D>(cn, pSrc, nSrcStep, pDst, nDstStep, oSizeROI, NPP_RND_NEAR);                 \
  }
#define ZUV_CONVERT_RND(name, S, D, cn)                                                                \
  NppStatus name(const S* pSrc, int nSrcStep, D* pDst, int nDstStep, NppiSize oSizeROI,               \
                 NppRoundMode eRoundMode) {                                                            \
    return Convert<S, D>(cn, pSrc, nSrcStep, pDst, nDstStep, oSizeROI, eRoundMode);                   \
  }

ZUV_CONVERT(nppiConvert_8u16u_C1R, Npp8u, Npp16u, 1)
ZUV_CONVERT(nppiConvert_8u16u_C3R, Npp8u, Npp16u, 3)
ZUV_CONVERT(nppiConvert_8u16u_C4R, Npp8u, Npp16u, 4)
ZUV_CONVERT(nppiConvert_8u16s_C1R, Npp8u, Npp16s, 1)
ZUV_CONVERT(nppiConvert_8u32f_C1R, Npp8u, Npp32f, 1)
ZUV_CONVERT(nppiConvert_8u32f_C3R, Npp8u, Npp32f, 3)
ZUV_CONVERT(nppiConvert_8u32f_C4R, Npp8u, Npp32f, 4)
ZUV_CONVERT(nppiConvert_16u8u_C1R, Npp16u, Npp8u, 1)
ZUV_CONVERT(nppiConvert_16u8u_C3R, Npp16u, Npp8u, 3)
ZUV_CONVERT(nppiConvert_16u8u_C4R, Npp16u, Npp8u, 4)
ZUV_CONVERT(nppiConvert_16u32f_C1R, Npp16u, Npp32f, 1)
ZUV_CONVERT(nppiConvert_16u32f_C3R, Npp16u, Npp32f, 3)
ZUV_CONVERT(nppiConvert_16u32f_C4R, Npp16u, Npp32f, 4)
ZUV_CONVERT_RND(nppiConvert_32f8u_C1R, Npp32f, Npp8u, 1)
ZUV_CONVERT_RND(nppiConvert_32f8u_C3R, Npp32f, Npp8u, 3)
ZUV_CONVERT_RND(nppiConvert_32f8u_C4R, Npp32f, Npp8u, 4)
ZUV_CONVERT_RND(nppiConvert_32f16u_C1R, Npp32f, Npp16u, 1)
ZUV_CONVERT_RND(nppiConvert_32f16u_C3R, Npp32f, Npp16u, 3)
ZUV_CONVERT_RND(nppiConvert_32f16u_C4R, Npp32f, Npp16u, 4)

// ---- Swap, grey ---------------------------------------------------------------------------

#define ZUV_SWAP(name, T)                                                                                       \
  NppStatus name(const T* pSrc, int nSrcStep, T* pDst, int nDstStep, NppiSize oSizeROI, const int aDstOrder[3]) { \
    if (!pSrc || !pDst || !aDstOrder) return NPP_NULL_POINTER_ERROR;                                             \
    if (BadSize(oSizeROI)) return NPP_SIZE_ERROR;                                                                \
    for (int i = 0; i < 3; ++i)                                                                                   \
      if (aDstOrder[i] < 0 || aDstOrder[i] > 2) return NPP_NOT_SUPPORTED_MODE_ERROR;                             \
    return FromCuda(launch::SwapChannels(DepthOf<T>(), pSrc, nSrcStep, pDst, nDstStep, oSizeROI.width,           \
                                         oSizeROI.height, aDstOrder));                                           \
  }
ZUV_SWAP(nppiSwapChannels_8u_C3R, Npp8u)
ZUV_SWAP(nppiSwapChannels_16u_C3R, Npp16u)
ZUV_SWAP(nppiSwapChannels_32f_C3R, Npp32f)

#define ZUV_GRAY(name, T)                                                                                       \
  NppStatus name(const T* pSrc, int nSrcStep, T* pDst, int nDstStep, NppiSize oSizeROI, const Npp32f aCoeffs[3]) { \
    if (!pSrc || !pDst || !aCoeffs) return NPP_NULL_POINTER_ERROR;                                               \
    if (BadSize(oSizeROI)) return NPP_SIZE_ERROR;                                                                \
    return FromCuda(launch::ColorToGray(DepthOf<T>(), pSrc, nSrcStep, pDst, nDstStep, oSizeROI.width,            \
                                        oSizeROI.height, aCoeffs));                                              \
  }
ZUV_GRAY(nppiColorToGray_8u_C3C1R, Npp8u)
ZUV_GRAY(nppiColorToGray_16u_C3C1R, Npp16u)
ZUV_GRAY(nppiColorToGray_32f_C3C1R, Npp32f)

// ---- Resize, Gaussian ------------------------------------------------------------------------

#define ZUV_RESIZE(name, T, cn)                                                                                 \
  NppStatus name(const T* pSrc, int nSrcStep, NppiSize oSrcSize, NppiRect oSrcRectROI, T* pDst, int nDstStep, \
                 NppiSize oDstSize, NppiRect oDstRectROI, int eInterpolation) {                                \
    return Resize<T>(cn, pSrc, nSrcStep, oSrcSize, oSrcRectROI, pDst, nDstStep, oDstSize, oDstRectROI,         \
                     eInterpolation);                                                                          \
  }
ZUV_RESIZE(nppiResize_8u_C1R, Npp8u, 1)
ZUV_RESIZE(nppiResize_16u_C1R, Npp16u, 1)
ZUV_RESIZE(nppiResize_32f_C1R, Npp32f, 1)
ZUV_RESIZE(nppiResize_8u_C3R, Npp8u, 3)
ZUV_RESIZE(nppiResize_16u_C3R, Npp16u, 3)
ZUV_RESIZE(nppiResize_32f_C3R, Npp32f, 3)

#define ZUV_GAUSS(name, T, cn)                                                                               \
  NppStatus name(const T* pSrc, Npp32s nSrcStep, NppiSize oSrcSize, NppiPoint oSrcOffset, T* pDst,         \
                 Npp32s nDstStep, NppiSize oSizeROI, NppiMaskSize eMaskSize, NppiBorderType eBorderType) { \
    return Gauss<T>(cn, pSrc, nSrcStep, oSrcSize, oSrcOffset, pDst, nDstStep, oSizeROI, eMaskSize,          \
                    eBorderType);                                                                           \
  }
ZUV_GAUSS(nppiFilterGaussBorder_8u_C1R, Npp8u, 1)
ZUV_GAUSS(nppiFilterGaussBorder_16u_C1R, Npp16u, 1)
ZUV_GAUSS(nppiFilterGaussBorder_32f_C1R, Npp32f, 1)
ZUV_GAUSS(nppiFilterGaussBorder_8u_C3R, Npp8u, 3)
ZUV_GAUSS(nppiFilterGaussBorder_16u_C3R, Npp16u, 3)
ZUV_GAUSS(nppiFilterGaussBorder_32f_C3R, Npp32f, 3)

}  // namespace npp
}  // namespace zuv
