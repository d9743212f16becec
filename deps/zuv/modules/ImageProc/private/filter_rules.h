#pragma once

// The per-pixel rules of the GPU blur and local bounds on 8-bit BGR images,
// shared by the CUDA kernels and the tests' host evaluation of both GPU
// backends. Borders mirror without repeating the edge pixel; an image
// smaller than the window is held inside by a final clamp.

#include <cstddef>
#include <cstdint>

#include "ImageProc/private/adjust_rules.h"

namespace zuv {
namespace imageProc {
namespace rules {

// A pitched view of 8-bit BGR pixels (host or device memory).
struct Bgr8View {
  uint8_t* data;
  size_t step;  // bytes per row
  int cols, rows;
  ZUV_IP_FN uint8_t* px(int x, int y) const { return data + static_cast<size_t>(y) * step + x * 3; }
};

ZUV_IP_FN int mirrorInside(int i, int n) {
  i = mirror(i, n);
  return i < 0 ? 0 : i >= n ? n - 1 : i;
}

// One pass of the separable blur at (x, y): sum of kernel[t + r] x the
// mirrored neighbour, converted from sum + 0.5.
template <class Cvt>
ZUV_IP_FN void blurPixel(const Bgr8View& src, int x, int y, const float* kernel, int length, bool horizontal,
                         uint8_t out[3]) {
  const int r = length / 2;
  float sum[3] = {0.f, 0.f, 0.f};
  for (int t = -r; t <= r; ++t) {
    const uint8_t* p = horizontal ? src.px(mirrorInside(x + t, src.cols), y) : src.px(x, mirrorInside(y + t, src.rows));
    for (int c = 0; c < 3; ++c) sum[c] += kernel[t + r] * static_cast<float>(p[c]);
  }
  for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(toLevel<Cvt>(sum[c] + 0.5f, 255));
}

// Per-channel maximum and minimum over x - w/2..x + w/2, y - h/2..y + h/2.
ZUV_IP_FN void dilateErodePixel(const Bgr8View& src, int x, int y, int width, int height, uint8_t hi[3],
                                uint8_t lo[3]) {
  const int rx = width / 2, ry = height / 2;
  for (int c = 0; c < 3; ++c) hi[c] = 0, lo[c] = 255;
  for (int dy = -ry; dy <= ry; ++dy) {
    const int yy = mirrorInside(y + dy, src.rows);
    for (int dx = -rx; dx <= rx; ++dx) {
      const uint8_t* p = src.px(mirrorInside(x + dx, src.cols), yy);
      for (int c = 0; c < 3; ++c) {
        hi[c] = p[c] > hi[c] ? p[c] : hi[c];
        lo[c] = p[c] < lo[c] ? p[c] : lo[c];
      }
    }
  }
}

}  // namespace rules
}  // namespace imageProc
}  // namespace zuv
