// The separable Gaussian blur, the local maximum and minimum and clarity's
// bounded blend, on 8-bit BGR pixels. Borders mirror without repeating the
// edge pixel; tiny images are held inside by a final clamp.

inline int mirrorIndex(int i, int n) {
  if (i < 0) i = -i;
  if (i >= n) i = 2 * n - 2 - i;
  return clamp(i, 0, n - 1);
}

__kernel void kernel_gausssianBlurX_uchar3(__global const uchar* src, __global uchar* dst, __global const float* kx,
                                           int width, int height, int kxWidth) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= width || y >= height) return;
  const int r = kxWidth / 2;
  float sum[3] = {0.f, 0.f, 0.f};
  for (int t = -r; t <= r; ++t) {
    const int i = (y * width + mirrorIndex(x + t, width)) * 3;
    for (int c = 0; c < 3; ++c) sum[c] += kx[t + r] * src[i + c];
  }
  const int o = (y * width + x) * 3;
  for (int c = 0; c < 3; ++c) dst[o + c] = convert_uchar_sat(sum[c] + 0.5f);
}

__kernel void kernel_gausssianBlurY_uchar3(__global const uchar* src, __global uchar* dst, __global const float* ky,
                                           int width, int height, int kyWidth) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= width || y >= height) return;
  const int r = kyWidth / 2;
  float sum[3] = {0.f, 0.f, 0.f};
  for (int t = -r; t <= r; ++t) {
    const int i = (mirrorIndex(y + t, height) * width + x) * 3;
    for (int c = 0; c < 3; ++c) sum[c] += ky[t + r] * src[i + c];
  }
  const int o = (y * width + x) * 3;
  for (int c = 0; c < 3; ++c) dst[o + c] = convert_uchar_sat(sum[c] + 0.5f);
}

__kernel void kernel_dilateErode(__global const uchar* src, __global uchar* maxImg, __global uchar* minImg, int width,
                                 int height, int kxWidth, int kyWidth) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= width || y >= height) return;
  const int rx = kxWidth / 2, ry = kyWidth / 2;
  uchar hi[3] = {0, 0, 0}, lo[3] = {255, 255, 255};
  for (int dy = -ry; dy <= ry; ++dy) {
    const int yy = mirrorIndex(y + dy, height);
    for (int dx = -rx; dx <= rx; ++dx) {
      const int i = (yy * width + mirrorIndex(x + dx, width)) * 3;
      for (int c = 0; c < 3; ++c) {
        hi[c] = max(hi[c], src[i + c]);
        lo[c] = min(lo[c], src[i + c]);
      }
    }
  }
  const int o = (y * width + x) * 3;
  for (int c = 0; c < 3; ++c) {
    maxImg[o + c] = hi[c];
    minImg[o + c] = lo[c];
  }
}

__kernel void kernel_clarity(__global const uchar* src, __global const uchar* blurImg, __global const uchar* maxImg,
                             __global const uchar* minImg, __global uchar* dst, int width, int height, float amount,
                             int threshold) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= width || y >= height) return;
  const int o = (y * width + x) * 3;
  for (int c = 0; c < 3; ++c) {
    int t = (int)(amount * src[o + c] + (1.f - amount) * blurImg[o + c]);
    t = min(t, (int)maxImg[o + c]);
    t = max(t, minImg[o + c] / 3 - threshold);
    dst[o + c] = convert_uchar_sat(t);
  }
}
