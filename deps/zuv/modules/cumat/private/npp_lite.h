/*
 * Declares image arithmetic, depth conversion, channel reordering, grey, resize and Gaussian calls
 * for 8-bit, 16-bit and float pixels. Short-lived macros stamp out one prototype per sample type
 * and channel count, then are undefined so that they do not leak into includers. A call takes base
 * pointers, row steps in bytes and a size in pixels, and hands back an NppStatus. Because work is
 * only queued, a success status does not mean the pixels are ready: the caller has to synchronise
 * before reading them on the host.
 */
#pragma once

// A small stand-in for the NVIDIA Performance Primitives: exactly the image
// calls this module makes, with NPP's names, argument order and meaning.
// Work is queued on the default stream; nothing synchronises.

#include <cstdint>

namespace zuv {
namespace npp {

using Npp8u = uint8_t;
using Npp16u = uint16_t;
using Npp16s = int16_t;
using Npp32s = int32_t;
using Npp32f = float;

// Counts pixels, not bytes or samples: a 640-pixel row of three-channel 8-bit data has width 640
// but needs a step of at least 1920.
struct NppiSize {
  int width;
  int height;
};
// Used by the Gaussian calls to place the filtered region within the source. In px::MaskSum,
// offset (4, 2) centres output pixel (0, 0) on source pixel (4, 2), so neighbours outside the
// region but inside the source still contribute.
struct NppiPoint {
  int x;
  int y;
};
// The far edges are exclusive: x = 10 with width = 5 covers columns 10 to 14.
struct NppiRect {
  int x;
  int y;
  int width;
  int height;
};

// Errors are negative and the warning is positive, so a test for != NPP_SUCCESS also catches the
// warning, while < 0 catches errors alone.
enum NppStatus : int {
  NPP_NO_OPERATION_WARNING = 1,
  NPP_SUCCESS = 0,
  NPP_CUDA_KERNEL_EXECUTION_ERROR = -3,
  NPP_NULL_POINTER_ERROR = -8,
  NPP_SIZE_ERROR = -6,
  NPP_STEP_ERROR = -14,
  NPP_RESIZE_FACTOR_ERROR = -23,
  NPP_INTERPOLATION_ERROR = -22,
  NPP_MASK_SIZE_ERROR = -24,
  NPP_NOT_SUPPORTED_MODE_ERROR = -9999,
};

// The numbers equal those of px::RoundMode and must stay in step if cast across. For 2.5 the three
// modes give 2, 3 and 2; for -2.5 they give -2, -3 and -2.
enum NppRoundMode : int { NPP_RND_NEAR = 0, NPP_RND_FINANCIAL = 1, NPP_RND_ZERO = 2 };

// These are codes with uneven gaps, not sides, so the side comes from MaskSide instead of
// arithmetic. The largest side, 15, equals px::kMaxMask, which sizes the weight array in px::Mask;
// a bigger mask needs both changed.
enum NppiMaskSize : int {
  NPP_MASK_SIZE_3_X_3 = 200,
  NPP_MASK_SIZE_5_X_5 = 201,
  NPP_MASK_SIZE_7_X_7 = 400,
  NPP_MASK_SIZE_9_X_9 = 500,
  NPP_MASK_SIZE_11_X_11 = 600,
  NPP_MASK_SIZE_13_X_13 = 700,
  NPP_MASK_SIZE_15_X_15 = 800,
};

// Replication repeats the edge pixel: a 5-wide mask centred on column 0 reads column 0 for
// positions -2, -1 and 0.
enum NppiBorderType : int { NPP_BORDER_REPLICATE = 2 };

// Values match px::Interpolation. The resize calls take the mode as a plain int, so the compiler
// does not reject other numbers, and px::ResizeSample treats whatever is not NN, linear or Lanczos
// as super-sampling.
enum NppiInterpolationMode : int {
  NPPI_INTER_NN = 1,
  NPPI_INTER_LINEAR = 2,
  NPPI_INTER_SUPER = 8,
  NPPI_INTER_LANCZOS = 16,
};

// Square side of a mask size, 0 for a value that is none.
int MaskSide(NppiMaskSize mask);

// ---- Add, subtract (pDst = pSrc2 − pSrc1), multiply ----------------------------

#define ZUV_NPP_ARITH_SFS(name, T)                                                                              \
  NppStatus name(const T* pSrc1, int nSrc1Step, const T* pSrc2, int nSrc2Step, T* pDst, int nDstStep,         \
                 NppiSize oSizeROI, int nScaleFactor);
// Float results need no scale factor because they are not squeezed into an integer range: 1 − 3
// stays -2, where an unsigned result saturates to 0.
#define ZUV_NPP_ARITH_F(name)                                                                                   \
  NppStatus name(const Npp32f* pSrc1, int nSrc1Step, const Npp32f* pSrc2, int nSrc2Step, Npp32f* pDst,        \
                 int nDstStep, NppiSize oSizeROI);
// pSrcDst stands in for both pSrc2 and pDst, which keeps the subtraction order: 10 in pSrcDst and
// 3 in pSrc leave 7 at scale 0. The old contents are lost.
#define ZUV_NPP_ARITH_ISFS(name, T) \
  NppStatus name(const T* pSrc, int nSrcStep, T* pSrcDst, int nSrcDstStep, NppiSize oSizeROI, int nScaleFactor);
#define ZUV_NPP_ARITH_IF(name) \
  NppStatus name(const Npp32f* pSrc, int nSrcStep, Npp32f* pSrcDst, int nSrcDstStep, NppiSize oSizeROI);

// C1 and C3 give the interleaved channel count. Sfs results are multiplied by 2^-nScaleFactor and
// then saturated, as in px::ScaleInt: 200 · 3 at scale 2 gives 150, but at scale 0 the 600 becomes
// 255. Ties go to even, so 5 at scale 1 gives 2.
ZUV_NPP_ARITH_SFS(nppiAdd_8u_C1RSfs, Npp8u)
ZUV_NPP_ARITH_SFS(nppiSub_8u_C1RSfs, Npp8u)
ZUV_NPP_ARITH_SFS(nppiMul_8u_C1RSfs, Npp8u)
ZUV_NPP_ARITH_SFS(nppiAdd_16u_C1RSfs, Npp16u)
ZUV_NPP_ARITH_SFS(nppiSub_16u_C1RSfs, Npp16u)
ZUV_NPP_ARITH_SFS(nppiMul_16u_C1RSfs, Npp16u)
ZUV_NPP_ARITH_SFS(nppiAdd_8u_C3RSfs, Npp8u)
ZUV_NPP_ARITH_SFS(nppiSub_8u_C3RSfs, Npp8u)
ZUV_NPP_ARITH_SFS(nppiMul_8u_C3RSfs, Npp8u)
ZUV_NPP_ARITH_SFS(nppiAdd_16u_C3RSfs, Npp16u)
ZUV_NPP_ARITH_SFS(nppiSub_16u_C3RSfs, Npp16u)
ZUV_NPP_ARITH_SFS(nppiMul_16u_C3RSfs, Npp16u)
ZUV_NPP_ARITH_F(nppiAdd_32f_C1R)
ZUV_NPP_ARITH_F(nppiSub_32f_C1R)
ZUV_NPP_ARITH_F(nppiMul_32f_C1R)
ZUV_NPP_ARITH_F(nppiAdd_32f_C3R)
ZUV_NPP_ARITH_F(nppiSub_32f_C3R)
ZUV_NPP_ARITH_F(nppiMul_32f_C3R)

// In place: pSrcDst = pSrcDst op pSrc (subtraction: pSrcDst − pSrc).
ZUV_NPP_ARITH_ISFS(nppiAdd_8u_C1IRSfs, Npp8u)
ZUV_NPP_ARITH_ISFS(nppiSub_8u_C1IRSfs, Npp8u)
ZUV_NPP_ARITH_ISFS(nppiMul_8u_C1IRSfs, Npp8u)
ZUV_NPP_ARITH_ISFS(nppiAdd_16u_C1IRSfs, Npp16u)
ZUV_NPP_ARITH_ISFS(nppiSub_16u_C1IRSfs, Npp16u)
ZUV_NPP_ARITH_ISFS(nppiMul_16u_C1IRSfs, Npp16u)
ZUV_NPP_ARITH_ISFS(nppiAdd_8u_C3IRSfs, Npp8u)
ZUV_NPP_ARITH_ISFS(nppiSub_8u_C3IRSfs, Npp8u)
ZUV_NPP_ARITH_ISFS(nppiMul_8u_C3IRSfs, Npp8u)
ZUV_NPP_ARITH_ISFS(nppiAdd_16u_C3IRSfs, Npp16u)
ZUV_NPP_ARITH_ISFS(nppiSub_16u_C3IRSfs, Npp16u)
ZUV_NPP_ARITH_ISFS(nppiMul_16u_C3IRSfs, Npp16u)
ZUV_NPP_ARITH_IF(nppiAdd_32f_C1IR)
ZUV_NPP_ARITH_IF(nppiSub_32f_C1IR)
ZUV_NPP_ARITH_IF(nppiMul_32f_C1IR)
ZUV_NPP_ARITH_IF(nppiAdd_32f_C3IR)
ZUV_NPP_ARITH_IF(nppiSub_32f_C3IR)
ZUV_NPP_ARITH_IF(nppiMul_32f_C3IR)

#undef ZUV_NPP_ARITH_SFS
#undef ZUV_NPP_ARITH_F
#undef ZUV_NPP_ARITH_ISFS
#undef ZUV_NPP_ARITH_IF

// ---- Depth conversion -------------------------------------------------------------

#define ZUV_NPP_CONVERT(name, S, D) \
  NppStatus name(const S* pSrc, int nSrcStep, D* pDst, int nDstStep, NppiSize oSizeROI);
#define ZUV_NPP_CONVERT_RND(name, S, D) \
  NppStatus name(const S* pSrc, int nSrcStep, D* pDst, int nDstStep, NppiSize oSizeROI, NppRoundMode eRoundMode);

ZUV_NPP_CONVERT(nppiConvert_8u16u_C1R, Npp8u, Npp16u)
ZUV_NPP_CONVERT(nppiConvert_8u16u_C3R, Npp8u, Npp16u)
ZUV_NPP_CONVERT(nppiConvert_8u16u_C4R, Npp8u, Npp16u)
ZUV_NPP_CONVERT(nppiConvert_8u16s_C1R, Npp8u, Npp16s)
ZUV_NPP_CONVERT(nppiConvert_8u32f_C1R, Npp8u, Npp32f)
ZUV_NPP_CONVERT(nppiConvert_8u32f_C3R, Npp8u, Npp32f)
ZUV_NPP_CONVERT(nppiConvert_8u32f_C4R, Npp8u, Npp32f)
ZUV_NPP_CONVERT(nppiConvert_16u8u_C1R, Npp16u, Npp8u)
ZUV_NPP_CONVERT(nppiConvert_16u8u_C3R, Npp16u, Npp8u)
ZUV_NPP_CONVERT(nppiConvert_16u8u_C4R, Npp16u, Npp8u)
ZUV_NPP_CONVERT(nppiConvert_16u32f_C1R, Npp16u, Npp32f)
ZUV_NPP_CONVERT(nppiConvert_16u32f_C3R, Npp16u, Npp32f)
ZUV_NPP_CONVERT(nppiConvert_16u32f_C4R, Npp16u, Npp32f)
ZUV_NPP_CONVERT_RND(nppiConvert_32f8u_C1R, Npp32f, Npp8u)
ZUV_NPP_CONVERT_RND(nppiConvert_32f8u_C3R, Npp32f, Npp8u)
ZUV_NPP_CONVERT_RND(nppiConvert_32f8u_C4R, Npp32f, Npp8u)
ZUV_NPP_CONVERT_RND(nppiConvert_32f16u_C1R, Npp32f, Npp16u)
ZUV_NPP_CONVERT_RND(nppiConvert_32f16u_C3R, Npp32f, Npp16u)
ZUV_NPP_CONVERT_RND(nppiConvert_32f16u_C4R, Npp32f, Npp16u)

#undef ZUV_NPP_CONVERT
#undef ZUV_NPP_CONVERT_RND

// ---- Channel swap and grey -----------------------------------------------------------

NppStatus nppiSwapChannels_8u_C3R(const Npp8u* pSrc, int nSrcStep, Npp8u* pDst, int nDstStep, NppiSize oSizeROI,
                                  const int aDstOrder[3]);
// Entry n of aDstOrder names the source channel stored in destination channel n: {1, 2, 0} turns
// (10, 20, 30) into (20, 30, 10), and {2, 1, 0} swaps BGR and RGB. The [3] is not enforced, since
// the parameter is really a pointer.
NppStatus nppiSwapChannels_16u_C3R(const Npp16u* pSrc, int nSrcStep, Npp16u* pDst, int nDstStep, NppiSize oSizeROI,
                                   const int aDstOrder[3]);
NppStatus nppiSwapChannels_32f_C3R(const Npp32f* pSrc, int nSrcStep, Npp32f* pDst, int nDstStep, NppiSize oSizeROI,
                                   const int aDstOrder[3]);

// Weights follow the channel order in memory, so BGR data needs blue's weight first. With {0.114,
// 0.587, 0.299}, pixel (100, 50, 200) sums to 100.55 before conversion to the sample type.
NppStatus nppiColorToGray_8u_C3C1R(const Npp8u* pSrc, int nSrcStep, Npp8u* pDst, int nDstStep, NppiSize oSizeROI,
                                   const Npp32f aCoeffs[3]);
// The two steps differ in scale: a source pixel takes 6 bytes and a grey one 2.
NppStatus nppiColorToGray_16u_C3C1R(const Npp16u* pSrc, int nSrcStep, Npp16u* pDst, int nDstStep,
                                    NppiSize oSizeROI, const Npp32f aCoeffs[3]);
// Non-negative weights that sum to 1 keep the grey between the smallest and largest channel; a
// larger sum can exceed the input range.
NppStatus nppiColorToGray_32f_C3C1R(const Npp32f* pSrc, int nSrcStep, Npp32f* pDst, int nDstStep,
                                    NppiSize oSizeROI, const Npp32f aCoeffs[3]);

// ---- Resize ---------------------------------------------------------------------------------

#define ZUV_NPP_RESIZE(name, T)                                                                                 \
  NppStatus name(const T* pSrc, int nSrcStep, NppiSize oSrcSize, NppiRect oSrcRectROI, T* pDst, int nDstStep, \
                 NppiSize oDstSize, NppiRect oDstRectROI, int eInterpolation);
// The ratio of the two rectangles sets the scale, not the full image sizes. In px::ResizeSample,
// 640 to 320 columns gives 2, so destination column 0 maps to 0.5 · 2 − 0.5 = 0.5 and linear mode
// averages columns 0 and 1. Reads are clamped to the source rectangle, so pixels beyond it do not
// bleed in.
ZUV_NPP_RESIZE(nppiResize_8u_C1R, Npp8u)
ZUV_NPP_RESIZE(nppiResize_16u_C1R, Npp16u)
ZUV_NPP_RESIZE(nppiResize_32f_C1R, Npp32f)
ZUV_NPP_RESIZE(nppiResize_8u_C3R, Npp8u)
ZUV_NPP_RESIZE(nppiResize_16u_C3R, Npp16u)
ZUV_NPP_RESIZE(nppiResize_32f_C3R, Npp32f)
#undef ZUV_NPP_RESIZE

// ---- Gaussian filter with border ------------------------------------------------------------

#define ZUV_NPP_GAUSS(name, T)                                                                               \
  NppStatus name(const T* pSrc, Npp32s nSrcStep, NppiSize oSrcSize, NppiPoint oSrcOffset, T* pDst,         \
                 Npp32s nDstStep, NppiSize oSizeROI, NppiMaskSize eMaskSize, NppiBorderType eBorderType);
ZUV_NPP_GAUSS(nppiFilterGaussBorder_8u_C1R, Npp8u)
ZUV_NPP_GAUSS(nppiFilterGaussBorder_16u_C1R, Npp16u)
ZUV_NPP_GAUSS(nppiFilterGaussBorder_32f_C1R, Npp32f)
ZUV_NPP_GAUSS(nppiFilterGaussBorder_8u_C3R, Npp8u)
ZUV_NPP_GAUSS(nppiFilterGaussBorder_16u_C3R, Npp16u)
ZUV_NPP_GAUSS(nppiFilterGaussBorder_32f_C3R, Npp32f)
#undef ZUV_NPP_GAUSS

// The mask the Gaussian filter applies for a mask size (n × n, sums to 1).
// False for a value that is no mask size.
bool GaussMask(NppiMaskSize mask, float* weights, int* side);

}  // namespace npp
}  // namespace zuv
