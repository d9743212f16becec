#pragma once

// The CUDA launches of the demosaic behind plain signatures: each returns a
// CUDA error code (0 success) once the device has finished. A build
// without CUDA fails every launch with rt::kCudaNotAvailable.

#include <cstddef>
#include <cstdint>

namespace zuv {
namespace isp {
namespace rcd_launch {

struct Plane {
  void* data;
  size_t step;  // bytes per row
  int rows, cols;
};

// Packed device buffers of width x height floats (bgr: three a pixel).
struct Buffers {
  float* cfa = nullptr;
  float* bgr = nullptr;
  float* vhDir = nullptr;
  float* pqDir = nullptr;
  float* lpf = nullptr;
};

// cfa(y, x) = colour(y, x)[channel of the site's own colour].
int Mosaic(const Plane& colour, const Plane& cfa, uint32_t filter);
// b.cfa = src / white.
int Normalise(const Plane& src, const Buffers& b, float white);
// The five kernels, then the red/blue swap when asked.
int Rcd(const Buffers& b, int width, int height, uint32_t filter, float eps, float epssq, bool swapRedBlue);
// dst = b.bgr * white, rounded and limited to 16 bits.
int Store(const Buffers& b, const Plane& dst, float white);

}  // namespace rcd_launch
}  // namespace isp
}  // namespace zuv
