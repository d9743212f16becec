#pragma once

// Per-pixel arithmetic of the RGBA to YUV 4:2:0 kernels. It compiles for the
// device and for the host, so the host tests run the kernels' own sums and
// launch index maths.

#include <stdint.h>

#if defined(__CUDACC__)
#define ZETRENDER_HD __host__ __device__ __forceinline__
#else
#define ZETRENDER_HD inline
#endif

// BT.601 scaled by 256, rows Y, U, V and columns R, G, B. One list feeds
// both the host tables below and the kernels' constant memory.
#define ZETRENDER_RGB2YUV_BT601_VIDEO_RANGE {66, 129, 25, -38, -74, 112, 112, -94, -18}
#define ZETRENDER_RGB2YUV_BT601_FULL_RANGE {77, 150, 29, -43, -84, 127, 127, -106, -21}

namespace zetrender {
namespace rgb2yuv {

constexpr int kRgb2Yuv_bt601_video_range[9] = ZETRENDER_RGB2YUV_BT601_VIDEO_RANGE;
constexpr int kRgb2Yuv_bt601_full_range[9] = ZETRENDER_RGB2YUV_BT601_FULL_RANGE;

// One thread per pixel in one-dimensional blocks.
constexpr int kBlockSize = 512;
ZETRENDER_HD int GridSize(int width, int height) {
  return static_cast<int>((static_cast<long long>(width) * height + kBlockSize - 1) / kBlockSize);
}

// Where a kernel writes. `interleaved`: NV12 (U and V alternate in `u`,
// `v` unused); otherwise planar with U and V sharing `chromaPitch`.
struct YuvPlanes {
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
  int yPitch;
  int chromaPitch;
  bool interleaved;
};

// Pixel `index` of a width x height picture: Y at every pixel, and the
// chroma of its 2 x 2 block from the block's top-left pixel (no averaging).
// `fetch(x, y, &r, &g, &b)` reads the source. `yOffset` is 16 for video
// range and 0 for full range, with the matching table.
#if defined(__CUDACC__)
#pragma nv_exec_check_disable
#endif
template <class Fetch>
ZETRENDER_HD void ConvertPixel(long long index, int width, int height, const int* T, int yOffset, const Fetch& fetch,
                               const YuvPlanes& out) {
  if (index >= static_cast<long long>(width) * height) return;
  const int x = static_cast<int>(index % width);
  const int y = static_cast<int>(index / width);
  int r, g, b;
  fetch(x, y, &r, &g, &b);
  const int luma = ((T[0] * r + T[1] * g + 128 + T[2] * b) >> 8) + yOffset;
  out.y[static_cast<long long>(y) * out.yPitch + x] = static_cast<uint8_t>(luma);
  if ((x & 1) || (y & 1)) return;
  const int u = ((T[3] * r + T[4] * g + 128 + T[5] * b) >> 8) + 128;
  const int v = ((T[6] * r + T[7] * g + 128 + T[8] * b) >> 8) + 128;
  if (out.interleaved) {
    const long long k = (static_cast<long long>(y / 2) * out.chromaPitch) / 2 + x / 2;
    out.u[2 * k] = static_cast<uint8_t>(u);
    out.u[2 * k + 1] = static_cast<uint8_t>(v);
  } else {
    const long long k = static_cast<long long>(y / 2) * out.chromaPitch + x / 2;
    out.u[k] = static_cast<uint8_t>(u);
    out.v[k] = static_cast<uint8_t>(v);
  }
}

}  // namespace rgb2yuv
}  // namespace zetrender
