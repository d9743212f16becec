#pragma once

// Host launchers of the module's CUDA kernels. Each configures 16 × 16
// blocks over the image and launches on the default stream (or the given
// one); a launch the runtime refuses is skipped and shows in the runtime's
// last error. Returns of `int` are CUDA error codes.

#include <cstddef>
#include <cstdint>

#include "cumat/private/pixel_math.h"

namespace zuv {
namespace launch {

// Channel copy; `bytesPerChannel` picks the kernel width (1, 2, 4, 8).
void CopyChannel(int bytesPerChannel, const void* src, uint64_t srcStep, uint8_t srcChannels, void* dst,
                 uint64_t dstStep, uint8_t dstChannels, int cols, int rows, int srcChannel, int dstChannel);

// One pass of the separable Gaussian; depth 0 (8U), 2 (16U) or 5 (32F),
// channels 1 or 3. `weights` is a device array of n floats.
void GaussianPass(bool alongX, int depth, int channels, const void* src, int srcPitch, void* dst, int dstPitch,
                  const float* weights, int n, int cols, int rows);

// BGR (8-bit, 3 channels) to NV12; Y and UV are device pointers.
void BGRToNV12(bool fullRange, const void* bgr, size_t bgrStep, uint8_t* y, uint8_t* uv, int width, int lineSize,
               int height, void* stream);

struct Plane {
  void* data;
  size_t step;
  int cols;
  int rows;
};
// BGR to planar YUV 4:2:0; the grid follows the Y plane's size. `sixteenBit`
// selects the 10-bit full-range kernel (16-bit samples).
void BGRToYUV420P(bool fullRange, bool sixteenBit, const Plane& bgr, const Plane& y, const Plane& u, const Plane& v,
                  void* stream);

// ---- Our own primitives behind the NPP-shaped calls (npp_lite) ----------------

// dst = a op b (subtraction: b − a), per channel; integer depths scaled by
// 2^-scale and saturated.
int Arith(int op, int depth, int channels, const void* a, int aStep, const void* b, int bStep, void* dst,
          int dstStep, int width, int height, int scale);
int Convert(int srcDepth, int dstDepth, int channels, const void* src, int srcStep, void* dst, int dstStep, int width,
            int height, int roundMode);
int SwapChannels(int depth, const void* src, int srcStep, void* dst, int dstStep, int width, int height,
                 const int order[3]);
int ColorToGray(int depth, const void* src, int srcStep, void* dst, int dstStep, int width, int height,
                const float coeffs[3]);
int Resize(int depth, int channels, const void* src, int srcStep, const px::Rect& srcRoi, void* dst, int dstStep,
           const px::Rect& dstRoi, int mode);
int FilterMask(int depth, int channels, const void* src, int srcStep, int srcWidth, int srcHeight, int offX, int offY,
               void* dst, int dstStep, int width, int height, const px::Mask& mask);

}  // namespace launch
}  // namespace zuv
