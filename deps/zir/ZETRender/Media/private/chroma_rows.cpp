#include "Media/private/chroma_rows.h"

#include "Media/private/rgb2yuv_math.h"

namespace zetrender {
namespace chroma {

namespace {

template <int kRows>
void WriteRoundedVideoRangeChroma(const uint8_t* rgba, int stride, int width, int height, uint8_t* u, int uStride,
                                  uint8_t* v, int vStride) {
  const int* T = rgb2yuv::kRgb2Yuv_bt601_video_range;
  const int shift = kRows == 2 ? 10 : 9;  // the table's 8 bits and the pixel count
  const int bias = (128 << shift) + (1 << (shift - 1));
  const int pairs = width / 2;
  for (int cy = 0; cy * kRows < height; cy++) {
    const uint8_t* top = rgba + int64_t(cy) * kRows * stride;
    const uint8_t* bottom = kRows == 2 && cy * 2 + 1 < height ? top + stride : top;
    uint8_t* uRow = u + int64_t(cy) * uStride;
    uint8_t* vRow = v + int64_t(cy) * vStride;
    auto put = [&](int cx, int r, int g, int b) {
      uRow[cx] = uint8_t((T[3] * r + T[4] * g + T[5] * b + bias) >> shift);
      vRow[cx] = uint8_t((T[6] * r + T[7] * g + T[8] * b + bias) >> shift);
    };
    for (int cx = 0; cx < pairs; cx++) {
      const uint8_t* a = top + 8 * cx;
      const uint8_t* c = bottom + 8 * cx;
      if (kRows == 2) {
        put(cx, a[0] + a[4] + c[0] + c[4], a[1] + a[5] + c[1] + c[5], a[2] + a[6] + c[2] + c[6]);
      } else {
        put(cx, a[0] + a[4], a[1] + a[5], a[2] + a[6]);
      }
    }
    if (width & 1) {
      const uint8_t* a = top + 8 * pairs;
      const uint8_t* c = bottom + 8 * pairs;
      if (kRows == 2) {
        put(pairs, 2 * (a[0] + c[0]), 2 * (a[1] + c[1]), 2 * (a[2] + c[2]));
      } else {
        put(pairs, 2 * a[0], 2 * a[1], 2 * a[2]);
      }
    }
  }
}

}  // namespace

void WriteVideoRangeChroma(const uint8_t* rgba, int stride, int width, int height, int rows, uint8_t* u, int uStride,
                           uint8_t* v, int vStride) {
  if (rows == 2) {
    WriteRoundedVideoRangeChroma<2>(rgba, stride, width, height, u, uStride, v, vStride);
  } else {
    WriteRoundedVideoRangeChroma<1>(rgba, stride, width, height, u, uStride, v, vStride);
  }
}

}  // namespace chroma
}  // namespace zetrender
