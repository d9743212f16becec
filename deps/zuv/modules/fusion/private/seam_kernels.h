#pragma once

// Per-pixel steps of the CUDA Poisson seam fusion. Each function is the
// whole work of one thread at (x, y) and does nothing outside its range;
// the CUDA kernels and their host twins call the same functions.
//
// Views are untyped pitched images: 8-bit pixels are 3 bytes, float pixels
// 3 floats (or 1 for maps), rows `step` bytes apart.

#include <cstddef>

#include "cumat/private/device_view.h"

#if defined(__CUDACC__)
#define ZUV_HD __host__ __device__
#else
#define ZUV_HD
#endif

namespace zuv {
namespace seam {

using View = DeviceView;

enum Kernel : int {
  kRemapExtend,
  kLaplacian,
  kFusionSide,
  kCalRatio,
  kBlur,
  kControlRatioMap,
  kCopyEdges,
  kControlLeftAndRight,
  kRemap,
  kKernelCount,
};

// Views and scalars of one launch; which view is which is per kernel.
struct Args {
  View v[8];
  float f = 0.f;
  int i0 = 0;
  int i1 = 0;
};

ZUV_HD inline unsigned char* px8(const View& v, int y, int x) { return v.data + y * v.step + 3 * x; }
ZUV_HD inline float* pxf(const View& v, int y, int x) { return reinterpret_cast<float*>(v.data + y * v.step) + 3 * x; }
ZUV_HD inline float& mapAt(const View& v, int y, int x) { return reinterpret_cast<float*>(v.data + y * v.step)[x]; }
ZUV_HD inline float maxf(float a, float b) { return a > b ? a : b; }
ZUV_HD inline int mini(int a, int b) { return a < b ? a : b; }
ZUV_HD inline int maxi(int a, int b) { return a > b ? a : b; }
// Truncation toward zero into 0 .. 255.
ZUV_HD inline unsigned char toByte(float v) {
  return static_cast<unsigned char>(v < 0.f ? 0.f : (v > 255.f ? 255.f : v));
}

// Wrap margins of the panorama width, as (trunc(1.20001 W) - W) / 2.
ZUV_HD inline int extendPad(int width) { return (static_cast<int>(1.20001f * width) - width) / 2; }

// v: src1, src2 (8-bit), mapX, mapY, dst1, dst2 (W wide), ext1, ext2 (W' wide).
// Bilinear sampling with wrap-around in both directions; a map point below
// -1 or at or past the size writes nothing.
ZUV_HD inline void remapExtend(const Args& a, int x, int y) {
  const View &s1 = a.v[0], &s2 = a.v[1];
  const int w = s1.cols, h = s1.rows;
  if (x >= w || y >= h) return;
  const int pad = extendPad(w);
  const float mx = mapAt(a.v[2], y, x), my = mapAt(a.v[3], y, x);
  if (mx < -1.f || mx >= w || my < -1.f || my >= h) return;
  const int x0 = static_cast<int>(mx), y0 = static_cast<int>(my);
  const float fx = mx - x0, fy = my - y0;
  const int c0 = (x0 + w) % w, c1 = (c0 + 1) % w, r0 = (y0 + h) % h, r1 = (r0 + 1) % h;
  for (int s = 0; s < 2; ++s) {
    const View& src = s == 0 ? s1 : s2;
    const View& dst = a.v[4 + s];
    const View& ext = a.v[6 + s];
    unsigned char out[3];
    for (int c = 0; c < 3; ++c) {
      const float v = (1 - fx) * (1 - fy) * px8(src, r0, c0)[c] + fx * (1 - fy) * px8(src, r0, c1)[c] +
                      (1 - fx) * fy * px8(src, r1, c0)[c] + fx * fy * px8(src, r1, c1)[c];
      out[c] = toByte(v);
    }
    for (int c = 0; c < 3; ++c) {
      px8(dst, y, x)[c] = out[c];
      px8(ext, y, x + pad)[c] = out[c];
      if (x < pad) px8(ext, y, x + pad + w)[c] = out[c];
      if (x >= w - pad) px8(ext, y, x + pad - w)[c] = out[c];
    }
  }
}

// Weight of the upper image at row r: 1 above the seam, a five-row ramp
// 0.8 .. 0 from half - 2 to half + 2, 0 below.
ZUV_HD inline float seamWeight(int r, int half) {
  if (r <= half - 3) return 1.f;
  if (r >= half + 2) return 0.f;
  return 0.2f * (half + 2 - r);
}

// v: A, B (8-bit, W' x H), L (float). The screened Poisson right-hand side
// lambda I - div G, I and G from A above the seam and B below it.
ZUV_HD inline void laplacian(const Args& a, int x, int y) {
  const View &A = a.v[0], &B = a.v[1], &L = a.v[2];
  const int w = A.cols, h = A.rows;
  if (x >= w || y >= h) return;
  const int half = h / 2;
  const float wc = seamWeight(y, half);
  const float wd = (wc + seamWeight(y + 1, half)) / 2, wu = (wc + seamWeight(y - 1, half)) / 2;
  const int xl = maxi(x - 1, 0), xr = mini(x + 1, w - 1), yu = maxi(y - 1, 0), yd = mini(y + 1, h - 1);
  for (int c = 0; c < 3; ++c) {
    const float ac = px8(A, y, x)[c], bc = px8(B, y, x)[c];
    const float dxxA = px8(A, y, xl)[c] - 2 * ac + px8(A, y, xr)[c];
    const float dxxB = px8(B, y, xl)[c] - 2 * bc + px8(B, y, xr)[c];
    const float ddA = px8(A, yd, x)[c] - ac, ddB = px8(B, yd, x)[c] - bc;
    const float duA = ac - px8(A, yu, x)[c], duB = bc - px8(B, yu, x)[c];
    const float hTerm = wc * dxxA + (1 - wc) * dxxB;
    const float vTerm = (wd * ddA + (1 - wd) * ddB) - (wu * duA + (1 - wu) * duB);
    pxf(L, y, x)[c] = -hTerm - vTerm + a.f * (wc * ac + (1 - wc) * bc);
  }
}

// v: E (8-bit, W' wide), D (8-bit, W wide). Folds the margins back: the two
// solutions of an edge column mix about half and half.
ZUV_HD inline void fusionSide(const Args& a, int x, int y) {
  const View &E = a.v[0], &D = a.v[1];
  const int w = D.cols;
  if (x >= w || y >= E.rows) return;
  const int d = E.cols - w, pad = d / 2;
  unsigned char* out = px8(D, y, x);
  for (int c = 0; c < 3; ++c) {
    float v;
    if (x >= pad && x < w - pad) {
      v = px8(E, y, pad + x)[c];
    } else if (x < pad) {
      const float k = static_cast<float>(x + pad) / d;
      v = k * px8(E, y, pad + x)[c] + (1 - k) * px8(E, y, w + pad + x)[c];
    } else {
      const float k = static_cast<float>(x - w + pad) / d;
      v = k * px8(E, y, x - w + pad)[c] + (1 - k) * px8(E, y, pad + x)[c];
    }
    out[c] = toByte(v);
  }
}

// v: S1, S2, F (8-bit), R1, R2 (float). Each gain on its own half, its seam
// row repeated over the other half.
ZUV_HD inline void calRatio(const Args& a, int x, int y) {
  const View &S1 = a.v[0], &S2 = a.v[1], &F = a.v[2], &R1 = a.v[3], &R2 = a.v[4];
  if (x >= S1.cols || y >= S1.rows) return;
  const int half = S1.rows / 2;
  const int r1 = y < half ? y : half - 1, r2 = y < half ? half : y;
  for (int c = 0; c < 3; ++c) {
    pxf(R1, y, x)[c] = (px8(F, r1, x)[c] + 255.f) / (px8(S1, r1, x)[c] + 255.f);
    pxf(R2, y, x)[c] = (px8(F, r2, x)[c] + 255.f) / (px8(S2, r2, x)[c] + 255.f);
  }
}

// v: R1 in, R2 in (copies), R1 out, R2 out; i0 window width, i1 height.
// Mean over the window clipped to the image.
ZUV_HD inline void blur(const Args& a, int x, int y) {
  const View &in1 = a.v[0], &in2 = a.v[1];
  const int w = in1.cols, h = in1.rows;
  if (x >= w || y >= h) return;
  const int rx = a.i0 / 2, ry = a.i1 / 2;
  const int xa = maxi(0, x - rx), xb = mini(w - 1, x + rx), ya = maxi(0, y - ry), yb = mini(h - 1, y + ry);
  float s1[3] = {0, 0, 0}, s2[3] = {0, 0, 0};
  for (int r = ya; r <= yb; ++r) {
    for (int q = xa; q <= xb; ++q) {
      for (int c = 0; c < 3; ++c) {
        s1[c] += pxf(in1, r, q)[c];
        s2[c] += pxf(in2, r, q)[c];
      }
    }
  }
  const float n = static_cast<float>((xb - xa + 1) * (yb - ya + 1));
  for (int c = 0; c < 3; ++c) {
    pxf(a.v[2], y, x)[c] = s1[c] / n;
    pxf(a.v[3], y, x)[c] = s2[c] / n;
  }
}

// v: R1, R2; i0 = n rows. Fades R1 to 1 at row 0 and R2 to 1 at row H - 1.
ZUV_HD inline void controlRatioMap(const Args& a, int x, int y) {
  const View &R1 = a.v[0], &R2 = a.v[1];
  const int n = a.i0;
  if (x >= R1.cols || y >= n) return;
  const float s = static_cast<float>(y) / n, t = static_cast<float>(n - 1 - y) / n;
  float* p1 = pxf(R1, y, x);
  float* p2 = pxf(R2, R2.rows - n + y, x);
  for (int c = 0; c < 3; ++c) {
    p1[c] = s * p1[c] + 1 - s;
    p2[c] = t * p2[c] + 1 - t;
  }
}

// v: G (float), E (float, rows x 2). The two edge values of each row,
// taken before the edges are rescaled.
ZUV_HD inline void copyEdges(const Args& a, int x, int y) {
  const View &G = a.v[0], &E = a.v[1];
  if (x >= 1 || y >= G.rows) return;
  for (int c = 0; c < 3; ++c) {
    pxf(E, y, 0)[c] = pxf(G, y, 0)[c];
    pxf(E, y, 1)[c] = pxf(G, y, G.cols - 1)[c];
  }
}

// v: G, E (edges of G); i0 = side. Both edge columns end at the mean of the
// two, the correction fading out over `side` columns.
ZUV_HD inline void controlLeftAndRight(const Args& a, int x, int y) {
  const View &G = a.v[0], &E = a.v[1];
  const int side = a.i0, w = G.cols;
  if (x >= side || y >= G.rows) return;
  for (int c = 0; c < 3; ++c) {
    const float ea = maxf(pxf(E, y, 0)[c], 1e-6f), eb = maxf(pxf(E, y, 1)[c], 1e-6f);
    const float m = (ea + eb) / 2;
    pxf(G, y, x)[c] *= m / ea + x * (1 - m / ea) / side;
    pxf(G, y, w - 1 - x)[c] *= m / eb + x * (1 - m / eb) / side;
  }
}

// v: src (float), mapX, mapY, dst (float). Bilinear, outside taps read 0.
ZUV_HD inline void remap(const Args& a, int x, int y) {
  const View &src = a.v[0], &dst = a.v[3];
  if (x >= dst.cols || y >= dst.rows) return;
  const float mx = mapAt(a.v[1], y, x), my = mapAt(a.v[2], y, x);
  const float fx0 = mx >= 0 ? static_cast<float>(static_cast<int>(mx)) : static_cast<float>(static_cast<int>(mx) - 1);
  const float fy0 = my >= 0 ? static_cast<float>(static_cast<int>(my)) : static_cast<float>(static_cast<int>(my) - 1);
  const int x0 = static_cast<int>(fx0), y0 = static_cast<int>(fy0);
  const float fx = mx - fx0, fy = my - fy0;
  float out[3] = {0, 0, 0};
  const float wts[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
  for (int k = 0; k < 4; ++k) {
    const int xs = x0 + (k & 1), ys = y0 + (k >> 1);
    if (xs < 0 || ys < 0 || xs >= src.cols || ys >= src.rows) continue;
    for (int c = 0; c < 3; ++c) out[c] += wts[k] * pxf(src, ys, xs)[c];
  }
  for (int c = 0; c < 3; ++c) pxf(dst, y, x)[c] = out[c];
}

ZUV_HD inline void runPixel(Kernel k, const Args& a, int x, int y) {
  switch (k) {
    case kRemapExtend: remapExtend(a, x, y); break;
    case kLaplacian: laplacian(a, x, y); break;
    case kFusionSide: fusionSide(a, x, y); break;
    case kCalRatio: calRatio(a, x, y); break;
    case kBlur: blur(a, x, y); break;
    case kControlRatioMap: controlRatioMap(a, x, y); break;
    case kCopyEdges: copyEdges(a, x, y); break;
    case kControlLeftAndRight: controlLeftAndRight(a, x, y); break;
    case kRemap: remap(a, x, y); break;
    default: break;
  }
}

struct Dim {
  int x = 1;
  int y = 1;
};

// Launch of a kernel on the CUDA device; a CUDA error code (0 success).
int launchCuda(Kernel k, Dim grid, Dim block, const Args& args);

}  // namespace seam
}  // namespace zuv
