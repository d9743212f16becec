/*
 * Turns an operation and an OpenCV type code into a table entry: the primitive's name and a plain
 * function pointer taking untyped pointers. The macros build each entry from a lambda that casts
 * the pointers back to the primitive's sample type and fills in its fixed arguments; a row naming
 * the wrong sample type does not compile. Picking runs nothing: the caller picks, tests the entry,
 * then calls it with steps in bytes. A type without a primitive gives an empty entry whose call is
 * null.
 */
#include "cumat/private/dispatch.h"

#include <opencv2/core/hal/interface.h>

namespace zuv {
namespace dispatch {

using namespace npp;

namespace {

// In and Out restore the sample type that the untyped call signature dropped. They only cast, so
// the caller must have picked the entry with the type the memory really holds.
template <typename T>
const T* In(const void* p) {
  return static_cast<const T*>(p);
}
template <typename T>
T* Out(void* p) {
  return static_cast<T*>(p);
}

}  // namespace

// The lambda captures nothing, which is what lets it convert to the plain ArithCall pointer. The
// final 0 is the scale factor, so results are not divided: 8-bit 200 + 100 saturates to 255.
#define ZUV_SFS(fn, T) \
  Arith { #fn, [](const void* a, int as, const void* b, int bs, void* d, int ds, NppiSize s) { \
    return fn(In<T>(a), as, In<T>(b), bs, Out<T>(d), ds, s, 0); } }
// Float primitives have no scale factor, hence a separate macro without the trailing 0.
#define ZUV_F(fn) \
  Arith { #fn, [](const void* a, int as, const void* b, int bs, void* d, int ds, NppiSize s) { \
    return fn(In<Npp32f>(a), as, In<Npp32f>(b), bs, Out<Npp32f>(d), ds, s); } }
// In place: the image is the second source and the destination.
#define ZUV_ISFS(fn, T) \
  Arith { #fn, [](const void* a, int as, const void*, int, void* d, int ds, NppiSize s) { \
    return fn(In<T>(a), as, Out<T>(d), ds, s, 0); } }
// The second source and its step are unnamed because the image already arrives as d; whatever the
// caller passes for b is ignored.
#define ZUV_IF(fn) \
  Arith { #fn, [](const void* a, int as, const void*, int, void* d, int ds, NppiSize s) { \
    return fn(In<Npp32f>(a), as, Out<Npp32f>(d), ds, s); } }

// Any op other than 0 and 1 selects multiplication, so the caller must keep op within its range.
// Subtraction yields second source minus first: a = 10 and b = 30 give 20, so the order of the
// arguments matters.
Arith PickArith(int op, int type, bool inPlace) {
  // The low 12 bits hold the depth (3 bits) and the channel count less one (9 bits). Flags above
  // them, as in a cv::Mat's flags word, would otherwise match no case.
  type &= 0xFFF;
  if (!inPlace) {
    switch (type) {
      case CV_8UC1: return op == 0 ? ZUV_SFS(nppiAdd_8u_C1RSfs, Npp8u) : op == 1 ? ZUV_SFS(nppiSub_8u_C1RSfs, Npp8u) : ZUV_SFS(nppiMul_8u_C1RSfs, Npp8u);
      case CV_16UC1: return op == 0 ? ZUV_SFS(nppiAdd_16u_C1RSfs, Npp16u) : op == 1 ? ZUV_SFS(nppiSub_16u_C1RSfs, Npp16u) : ZUV_SFS(nppiMul_16u_C1RSfs, Npp16u);
      case CV_32FC1: return op == 0 ? ZUV_F(nppiAdd_32f_C1R) : op == 1 ? ZUV_F(nppiSub_32f_C1R) : ZUV_F(nppiMul_32f_C1R);
      case CV_8UC3: return op == 0 ? ZUV_SFS(nppiAdd_8u_C3RSfs, Npp8u) : op == 1 ? ZUV_SFS(nppiSub_8u_C3RSfs, Npp8u) : ZUV_SFS(nppiMul_8u_C3RSfs, Npp8u);
      case CV_16UC3: return op == 0 ? ZUV_SFS(nppiAdd_16u_C3RSfs, Npp16u) : op == 1 ? ZUV_SFS(nppiSub_16u_C3RSfs, Npp16u) : ZUV_SFS(nppiMul_16u_C3RSfs, Npp16u);
      case CV_32FC3: return op == 0 ? ZUV_F(nppiAdd_32f_C3R) : op == 1 ? ZUV_F(nppiSub_32f_C3R) : ZUV_F(nppiMul_32f_C3R);
    }
    // Types outside the six cases, such as two or four channels, get an entry with a null call,
    // which must be tested before use.
    return {};
  }
  switch (type) {
    case CV_8UC1: return op == 0 ? ZUV_ISFS(nppiAdd_8u_C1IRSfs, Npp8u) : op == 1 ? ZUV_ISFS(nppiSub_8u_C1IRSfs, Npp8u) : ZUV_ISFS(nppiMul_8u_C1IRSfs, Npp8u);
    case CV_16UC1: return op == 0 ? ZUV_ISFS(nppiAdd_16u_C1IRSfs, Npp16u) : op == 1 ? ZUV_ISFS(nppiSub_16u_C1IRSfs, Npp16u) : ZUV_ISFS(nppiMul_16u_C1IRSfs, Npp16u);
    case CV_32FC1: return op == 0 ? ZUV_IF(nppiAdd_32f_C1IR) : op == 1 ? ZUV_IF(nppiSub_32f_C1IR) : ZUV_IF(nppiMul_32f_C1IR);
    case CV_8UC3: return op == 0 ? ZUV_ISFS(nppiAdd_8u_C3IRSfs, Npp8u) : op == 1 ? ZUV_ISFS(nppiSub_8u_C3IRSfs, Npp8u) : ZUV_ISFS(nppiMul_8u_C3IRSfs, Npp8u);
    case CV_16UC3: return op == 0 ? ZUV_ISFS(nppiAdd_16u_C3IRSfs, Npp16u) : op == 1 ? ZUV_ISFS(nppiSub_16u_C3IRSfs, Npp16u) : ZUV_ISFS(nppiMul_16u_C3IRSfs, Npp16u);
    case CV_32FC3: return op == 0 ? ZUV_IF(nppiAdd_32f_C3IR) : op == 1 ? ZUV_IF(nppiSub_32f_C3IR) : ZUV_IF(nppiMul_32f_C3IR);
  }
  return {};
}

#undef ZUV_SFS
#undef ZUV_F
#undef ZUV_ISFS
#undef ZUV_IF

// No rounding argument: these primitives start from integer samples.
#define ZUV_CONV(fn, S, D) \
  Unary { #fn, [](const void* s, int ss, void* d, int ds, NppiSize z) { return fn(In<S>(s), ss, Out<D>(d), ds, z); } }
// Float to integer needs a rounding rule. NPP_RND_FINANCIAL sends 2.5 to 3, where rounding ties to
// even would give 2.
#define ZUV_CONV_RND(fn, S, D)                                                                       \
  Unary {                                                                                            \
    #fn, [](const void* s, int ss, void* d, int ds, NppiSize z) {                                    \
      return fn(In<S>(s), ss, Out<D>(d), ds, z, NPP_RND_FINANCIAL);                                  \
    }                                                                                                \
  }

// Only the depth of srcType is used; the channel count comes from dstType alone. The caller must
// have checked that both have the same count, or the primitive would read the source with the
// wrong pixel width.
Unary PickConvert(int srcType, int dstType) {
  srcType &= 0xFFF;
  dstType &= 0xFFF;
  const int depth = CV_MAT_DEPTH(srcType);
  // Equal depths need no primitive. Only 1, 3 and 4 channels of 8U, 16U and 32F qualify; CV_8UC2
  // to CV_8UC2 ends in the empty entry.
  if (CV_MAT_DEPTH(dstType) == depth && (depth == CV_8U || depth == CV_16U || depth == CV_32F) &&
      (dstType == CV_MAKETYPE(depth, 1) || dstType == CV_MAKETYPE(depth, 3) || dstType == CV_MAKETYPE(depth, 4))) {
    Unary copy;
    copy.name = "copy";
    // The call stays null here, so a caller has to look at sameDepth before it treats a null call
    // as unsupported.
    copy.sameDepth = true;
    return copy;
  }
  // The outer switch takes the source depth, the inner one the full destination type. A pair
  // without a row, such as 8U to 16S with three channels, leaves both switches and returns the
  // empty entry.
  switch (depth) {
    case CV_8U:
      switch (dstType) {
        case CV_16UC1: return ZUV_CONV(nppiConvert_8u16u_C1R, Npp8u, Npp16u);
        case CV_16UC3: return ZUV_CONV(nppiConvert_8u16u_C3R, Npp8u, Npp16u);
        case CV_16UC4: return ZUV_CONV(nppiConvert_8u16u_C4R, Npp8u, Npp16u);
        case CV_16SC1: return ZUV_CONV(nppiConvert_8u16s_C1R, Npp8u, Npp16s);
        case CV_32FC1: return ZUV_CONV(nppiConvert_8u32f_C1R, Npp8u, Npp32f);
        case CV_32FC3: return ZUV_CONV(nppiConvert_8u32f_C3R, Npp8u, Npp32f);
        case CV_32FC4: return ZUV_CONV(nppiConvert_8u32f_C4R, Npp8u, Npp32f);
      }
      break;
    case CV_16U:
      switch (dstType) {
        case CV_8UC1: return ZUV_CONV(nppiConvert_16u8u_C1R, Npp16u, Npp8u);
        case CV_8UC3: return ZUV_CONV(nppiConvert_16u8u_C3R, Npp16u, Npp8u);
        case CV_8UC4: return ZUV_CONV(nppiConvert_16u8u_C4R, Npp16u, Npp8u);
        case CV_32FC1: return ZUV_CONV(nppiConvert_16u32f_C1R, Npp16u, Npp32f);
        case CV_32FC3: return ZUV_CONV(nppiConvert_16u32f_C3R, Npp16u, Npp32f);
        case CV_32FC4: return ZUV_CONV(nppiConvert_16u32f_C4R, Npp16u, Npp32f);
      }
      break;
    case CV_32F:
      switch (dstType) {
        case CV_8UC1: return ZUV_CONV_RND(nppiConvert_32f8u_C1R, Npp32f, Npp8u);
        case CV_8UC3: return ZUV_CONV_RND(nppiConvert_32f8u_C3R, Npp32f, Npp8u);
        case CV_8UC4: return ZUV_CONV_RND(nppiConvert_32f8u_C4R, Npp32f, Npp8u);
        case CV_16UC1: return ZUV_CONV_RND(nppiConvert_32f16u_C1R, Npp32f, Npp16u);
        case CV_16UC3: return ZUV_CONV_RND(nppiConvert_32f16u_C3R, Npp32f, Npp16u);
        case CV_16UC4: return ZUV_CONV_RND(nppiConvert_32f16u_C4R, Npp32f, Npp16u);
      }
      break;
  }
  return {};
}

#undef ZUV_CONV
#undef ZUV_CONV_RND

namespace {
// Destination channel i takes source channel kSwapOrder[i]. The order is its own inverse, so one
// table serves both RGB to BGR and BGR to RGB. It and the weights live at namespace scope because
// the lambdas below capture nothing.
const int kSwapOrder[3] = {2, 1, 0};
// The three weights add up to 1, so a neutral pixel such as (200, 200, 200) keeps its level of
// 200.
const Npp32f kRgbWeights[3] = {0.2126f, 0.7152f, 0.0722f};
const Npp32f kBgrWeights[3] = {0.0722f, 0.7152f, 0.2126f};
}  // namespace

// Returns the same arrays the grey entries use, so the two cannot drift apart. They have static
// storage and the caller must not free them.
const float* GrayWeights(bool bgrOrder) { return bgrOrder ? kBgrWeights : kRgbWeights; }

#define ZUV_SWAP(fn, T) \
  Unary { #fn, [](const void* s, int ss, void* d, int ds, NppiSize z) { return fn(In<T>(s), ss, Out<T>(d), ds, z, kSwapOrder); } }
// w must name an array at namespace scope: a local variable or parameter would need a capture, and
// the lambda would no longer convert to a function pointer.
#define ZUV_GRAY(fn, T, w) \
  Unary { #fn, [](const void* s, int ss, void* d, int ds, NppiSize z) { return fn(In<T>(s), ss, Out<T>(d), ds, z, w); } }

Unary PickSwap(int type) {
  switch (type & 0xFFF) {
    case CV_8UC3: return ZUV_SWAP(nppiSwapChannels_8u_C3R, Npp8u);
    case CV_16UC3: return ZUV_SWAP(nppiSwapChannels_16u_C3R, Npp16u);
    case CV_32FC3: return ZUV_SWAP(nppiSwapChannels_32f_C3R, Npp32f);
  }
  return {};
}

// The weight order is fixed inside each lambda, not passed at call time, so each type needs two
// entries that differ only in the array. Both carry the same primitive name.
Unary PickGray(int type, bool bgrOrder) {
  switch (type & 0xFFF) {
    case CV_8UC3:
      return bgrOrder ? ZUV_GRAY(nppiColorToGray_8u_C3C1R, Npp8u, kBgrWeights)
                      : ZUV_GRAY(nppiColorToGray_8u_C3C1R, Npp8u, kRgbWeights);
    case CV_16UC3:
      return bgrOrder ? ZUV_GRAY(nppiColorToGray_16u_C3C1R, Npp16u, kBgrWeights)
                      : ZUV_GRAY(nppiColorToGray_16u_C3C1R, Npp16u, kRgbWeights);
    case CV_32FC3:
      return bgrOrder ? ZUV_GRAY(nppiColorToGray_32f_C3C1R, Npp32f, kBgrWeights)
                      : ZUV_GRAY(nppiColorToGray_32f_C3C1R, Npp32f, kRgbWeights);
  }
  return {};
}

#undef ZUV_SWAP
#undef ZUV_GRAY

// Both regions cover their whole images, so the scale follows from the two sizes alone: 640 × 480
// onto 320 × 240 halves each side.
#define ZUV_RESIZE(fn, T)                                                                                   \
  Resize {                                                                                                  \
    #fn, [](const void* s, int ss, NppiSize sz, void* d, int ds, NppiSize dz, int mode) {                   \
      return fn(In<T>(s), ss, sz, NppiRect{0, 0, sz.width, sz.height}, Out<T>(d), ds, dz,                   \
                NppiRect{0, 0, dz.width, dz.height}, mode);                                                 \
    }                                                                                                       \
  }

Resize PickResize(int type) {
  switch (type & 0xFFF) {
    case CV_8UC1: return ZUV_RESIZE(nppiResize_8u_C1R, Npp8u);
    case CV_16UC1: return ZUV_RESIZE(nppiResize_16u_C1R, Npp16u);
    case CV_32FC1: return ZUV_RESIZE(nppiResize_32f_C1R, Npp32f);
    case CV_8UC3: return ZUV_RESIZE(nppiResize_8u_C3R, Npp8u);
    case CV_16UC3: return ZUV_RESIZE(nppiResize_16u_C3R, Npp16u);
    case CV_32FC3: return ZUV_RESIZE(nppiResize_32f_C3R, Npp32f);
  }
  return {};
}
#undef ZUV_RESIZE

// The result must be tested for -1 before it is used as a mode. Code 3 is among the refused ones.
int InterpolationMode(int code) {
  switch (code) {
    case 0: return NPPI_INTER_LINEAR;
    case 1: return NPPI_INTER_NN;
    case 2: return NPPI_INTER_LANCZOS;
    case 4: return NPPI_INTER_SUPER;
  }
  return -1;
}

// Offset (0, 0) and one size for both source and region make the filter see z as the entire image.
// For a view into a larger matrix, the replicated border therefore starts at the view's edge, not
// at the parent's.
#define ZUV_GAUSS(fn, T)                                                                             \
  Gauss {                                                                                            \
    #fn, [](const void* s, int ss, void* d, int ds, NppiSize z, NppiMaskSize m) {                    \
      return fn(In<T>(s), ss, z, NppiPoint{0, 0}, Out<T>(d), ds, z, m, NPP_BORDER_REPLICATE);        \
    }                                                                                                \
  }

// The mask size is left to call time, so one entry per type serves every kernel size.
Gauss PickGauss(int type) {
  switch (type & 0xFFF) {
    case CV_8UC1: return ZUV_GAUSS(nppiFilterGaussBorder_8u_C1R, Npp8u);
    case CV_16UC1: return ZUV_GAUSS(nppiFilterGaussBorder_16u_C1R, Npp16u);
    case CV_32FC1: return ZUV_GAUSS(nppiFilterGaussBorder_32f_C1R, Npp32f);
    case CV_8UC3: return ZUV_GAUSS(nppiFilterGaussBorder_8u_C3R, Npp8u);
    case CV_16UC3: return ZUV_GAUSS(nppiFilterGaussBorder_16u_C3R, Npp16u);
    case CV_32FC3: return ZUV_GAUSS(nppiFilterGaussBorder_32f_C3R, Npp32f);
  }
  return {};
}
#undef ZUV_GAUSS

}  // namespace dispatch
}  // namespace zuv
