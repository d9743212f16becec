#pragma once

// Which primitive serves which element type. Each choice carries the
// primitive's name beside a caller with untyped pointers, so the host code
// and its tests see the same table.

#include <vector>

#include "cumat/private/npp_lite.h"

namespace zuv {
namespace dispatch {

using npp::NppiSize;
using npp::NppStatus;

// Three-matrix form: (a, b, dst); in-place form: (operand, image, image).
using ArithCall = NppStatus (*)(const void* a, int aStep, const void* b, int bStep, void* dst, int dstStep,
                                NppiSize size);
struct Arith {
  const char* name = nullptr;
  ArithCall call = nullptr;
};
// op: 0 add, 1 subtract, 2 multiply; integer forms with scale factor 0.
Arith PickArith(int op, int type, bool inPlace);

using UnaryCall = NppStatus (*)(const void* src, int srcStep, void* dst, int dstStep, NppiSize size);
struct Unary {
  const char* name = nullptr;
  UnaryCall call = nullptr;
  bool sameDepth = false;  // a plain copy serves
};
// Depth conversion from a source type to a destination type (same channel
// count); float sources round half away from zero.
Unary PickConvert(int srcType, int dstType);
// Exchange of the first and third channel of a three-channel type.
Unary PickSwap(int type);
// Grey of a three-channel type; `bgrOrder` puts the blue weight first.
Unary PickGray(int type, bool bgrOrder);
// The grey weights of channels 0, 1, 2 (Rec. 709 luma).
const float* GrayWeights(bool bgrOrder);

using ResizeCall = NppStatus (*)(const void* src, int srcStep, NppiSize srcSize, void* dst, int dstStep,
                                 NppiSize dstSize, int mode);
struct Resize {
  const char* name = nullptr;
  ResizeCall call = nullptr;
};
Resize PickResize(int type);
// Interpolation code (0 linear, 1 nearest, 2 Lanczos, 4 super) to the
// primitive's mode; -1 for any other code.
int InterpolationMode(int code);

using GaussCall = NppStatus (*)(const void* src, int srcStep, void* dst, int dstStep, NppiSize size,
                                npp::NppiMaskSize mask);
struct Gauss {
  const char* name = nullptr;
  GaussCall call = nullptr;
};
Gauss PickGauss(int type);

}  // namespace dispatch

// The filter helpers of the Gaussian blurs.
struct CUMatImplFilter {
  // Square kernel size to mask size; other sizes log and give 5 × 5.
  static npp::NppiMaskSize maskSize(int n);
  // Normalised weights of an n-tap Gaussian of deviation sigma, offsets
  // -n/2 … n/2, all in single precision.
  static std::vector<float> gaussianWeights(int n, float sigma);
};

}  // namespace zuv
