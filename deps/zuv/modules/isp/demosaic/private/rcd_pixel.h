#ifndef ZUV_ISP_DEMOSAIC_RCD_PIXEL_H
#define ZUV_ISP_DEMOSAIC_RCD_PIXEL_H

// The per-pixel bodies of ratio corrected demosaicing and of the mosaic,
// written once for the three places that run them: the CPU bands (C++), the
// CUDA kernels (host and device functions) and the OpenCL kernels, whose
// program text starts with this file.
//
// Buffers are packed float planes of width w: the normalised mosaic `cfa`,
// the result `bgr` (three floats a pixel, blue, green, red), the direction
// weights `vh` (vertical against horizontal) and `pq` (the two diagonals)
// and the low-pass `lpf`. p is the pixel's index y * w + x.

#if defined(__OPENCL_C_VERSION__)
#pragma OPENCL FP_CONTRACT OFF
#define RCD_FN static inline
#define RCD_G __global
#define RCD_ABS fabs
#define RCD_MAX fmax
#define RCD_MIN fmin
#else
#include <cstdint>
#ifdef __CUDACC__
#define RCD_FN __host__ __device__ __forceinline__
#else
#include <cmath>
#define RCD_FN inline
#endif
#define RCD_G
#define RCD_ABS fabsf
// fmax / fmin where the first operand is never NaN (a constant in every
// use), written so that the host's vectoriser takes them.
#define RCD_MAX(a, b) ((b) > (a) ? (b) : (a))
#define RCD_MIN(a, b) ((b) < (a) ? (b) : (a))
namespace zuv {
namespace isp {
namespace rcd {
typedef unsigned int uint;
#endif

// The colour (0 red, 1 green, 2 blue) of site (row, col) in a filter word.
RCD_FN int FC(int row, int col, uint filter) {
  return (int)((filter >> ((((row << 1) & 14) + (col & 1)) << 1)) & 3);
}

// The B, G, R channel of a site's own sample (a second-green code is green).
RCD_FN int SiteChannel(int row, int col, uint filter) {
  const int c = FC(row, col, filter);
  return c == 3 ? 1 : 2 - c;
}

// NaN gives 1 here on every backend (fmax / fmin drop a NaN operand).
RCD_FN float clamp01(float v) { return RCD_MAX(0.0f, RCD_MIN(1.0f, v)); }

// A high-pass response along step d at q: the filter (1, -3, -1, 6, -1,
// -3, 1), which is zero on flat, linearly rising and alternating runs.
RCD_FN float HighPass(const RCD_G float* x, int q, int d) {
  return x[q - 3 * d] - 3.0f * x[q - 2 * d] - x[q - d] + 6.0f * x[q] - x[q + d] - 3.0f * x[q + 2 * d] + x[q + 3 * d];
}

// The local variation of the nine samples along step d through p: the
// energy of the high-pass response at p and its two neighbours on the line
// (the same quadratic form as the 45 products of those samples, in fewer
// operations and never below zero).
RCD_FN float DirStat(const RCD_G float* x, int p, int d, float epssq) {
  const float a = HighPass(x, p - d, d), b = HighPass(x, p, d), c = HighPass(x, p + d, d);
  return RCD_MAX(epssq, a * a + b * b + c * c);
}

// Weight of the vertical direction against the horizontal one.
RCD_FN float VhWeight(const RCD_G float* cfa, int p, int w, float epssq) {
  const float v = DirStat(cfa, p, w, epssq), h = DirStat(cfa, p, 1, epssq);
  return v / (v + h);
}

// Weight of the diagonal from upper left against the one from upper right.
RCD_FN float PqWeight(const RCD_G float* cfa, int p, int w, float epssq) {
  const float a = DirStat(cfa, p, w + 1, epssq), b = DirStat(cfa, p, w - 1, epssq);
  return a / (a + b);
}

RCD_FN float LowPass(const RCD_G float* x, int p, int w) {
  return 0.25f * x[p] + 0.125f * (x[p - w] + x[p + w] + x[p - 1] + x[p + 1]) +
         0.0625f * (x[p - w - 1] + x[p - w + 1] + x[p + w - 1] + x[p + w + 1]);
}

// A direction weight refined by its diagonal neighbours: their mean when it
// is the more decided one.
RCD_FN float Refined(const RCD_G float* d, int p, int w) {
  const float m = 0.25f * (d[p - w - 1] + d[p - w + 1] + d[p + w - 1] + d[p + w + 1]);
  return RCD_ABS(0.5f - d[p]) < RCD_ABS(0.5f - m) ? m : d[p];
}

// Green at a red or blue site.
RCD_FN float GreenAtRB(const RCD_G float* x, const RCD_G float* vh, const RCD_G float* lpf, int p, int w, float eps) {
  const int w2 = 2 * w, w3 = 3 * w, w4 = 4 * w;
  const float nGrad = eps + RCD_ABS(x[p - w] - x[p + w]) + RCD_ABS(x[p] - x[p - w2]) + RCD_ABS(x[p - w] - x[p - w3]) +
                      RCD_ABS(x[p - w2] - x[p - w4]);
  const float sGrad = eps + RCD_ABS(x[p + w] - x[p - w]) + RCD_ABS(x[p] - x[p + w2]) + RCD_ABS(x[p + w] - x[p + w3]) +
                      RCD_ABS(x[p + w2] - x[p + w4]);
  const float wGrad = eps + RCD_ABS(x[p - 1] - x[p + 1]) + RCD_ABS(x[p] - x[p - 2]) + RCD_ABS(x[p - 1] - x[p - 3]) +
                      RCD_ABS(x[p - 2] - x[p - 4]);
  const float eGrad = eps + RCD_ABS(x[p + 1] - x[p - 1]) + RCD_ABS(x[p] - x[p + 2]) + RCD_ABS(x[p + 1] - x[p + 3]) +
                      RCD_ABS(x[p + 2] - x[p + 4]);
  const float l = lpf[p];
  const float nEst = x[p - w] * (1.0f + (l - lpf[p - w2]) / (eps + l + lpf[p - w2]));
  const float sEst = x[p + w] * (1.0f + (l - lpf[p + w2]) / (eps + l + lpf[p + w2]));
  const float wEst = x[p - 1] * (1.0f + (l - lpf[p - 2]) / (eps + l + lpf[p - 2]));
  const float eEst = x[p + 1] * (1.0f + (l - lpf[p + 2]) / (eps + l + lpf[p + 2]));
  const float vEst = (sGrad * nEst + nGrad * sEst) / (nGrad + sGrad);
  const float hEst = (wGrad * eEst + eGrad * wEst) / (eGrad + wGrad);
  const float disc = Refined(vh, p, w);
  return clamp01(disc * hEst + (1.0f - disc) * vEst);
}

// The absent one of red and blue (channel c) at a red or blue site, from
// the diagonal neighbours' colour differences.
RCD_FN float AbsentAtRB(const RCD_G float* bgr, const RCD_G float* pq, int p, int w, int c, float eps) {
#define RCD_C(q) bgr[3 * (q) + c]
#define RCD_GR(q) bgr[3 * (q) + 1]
  const int nw = -w - 1, ne = -w + 1, sw = w - 1, se = w + 1;
  const float g = RCD_GR(p);
  const float nwGrad = eps + RCD_ABS(RCD_C(p + nw) - RCD_C(p + se)) + RCD_ABS(RCD_C(p + nw) - RCD_C(p + 3 * nw)) +
                       RCD_ABS(g - RCD_GR(p + 2 * nw));
  const float neGrad = eps + RCD_ABS(RCD_C(p + ne) - RCD_C(p + sw)) + RCD_ABS(RCD_C(p + ne) - RCD_C(p + 3 * ne)) +
                       RCD_ABS(g - RCD_GR(p + 2 * ne));
  const float swGrad = eps + RCD_ABS(RCD_C(p + sw) - RCD_C(p + ne)) + RCD_ABS(RCD_C(p + sw) - RCD_C(p + 3 * sw)) +
                       RCD_ABS(g - RCD_GR(p + 2 * sw));
  const float seGrad = eps + RCD_ABS(RCD_C(p + se) - RCD_C(p + nw)) + RCD_ABS(RCD_C(p + se) - RCD_C(p + 3 * se)) +
                       RCD_ABS(g - RCD_GR(p + 2 * se));
  const float nwEst = RCD_C(p + nw) - RCD_GR(p + nw), neEst = RCD_C(p + ne) - RCD_GR(p + ne);
  const float swEst = RCD_C(p + sw) - RCD_GR(p + sw), seEst = RCD_C(p + se) - RCD_GR(p + se);
  const float pEst = (nwGrad * seEst + seGrad * nwEst) / (nwGrad + seGrad);
  const float qEst = (neGrad * swEst + swGrad * neEst) / (neGrad + swGrad);
  const float disc = Refined(pq, p, w);
  return clamp01(g + (1.0f - disc) * pEst + disc * qEst);
}

// Red or blue (channel c) at a green site, from the direct neighbours.
RCD_FN float RBAtGreen(const RCD_G float* bgr, const RCD_G float* vh, int p, int w, int c, float eps) {
  const int w2 = 2 * w, w3 = 3 * w;
  const float g = RCD_GR(p);
  const float nGrad = eps + RCD_ABS(g - RCD_GR(p - w2)) + RCD_ABS(RCD_C(p - w) - RCD_C(p + w)) +
                      RCD_ABS(RCD_C(p - w) - RCD_C(p - w3));
  const float sGrad = eps + RCD_ABS(g - RCD_GR(p + w2)) + RCD_ABS(RCD_C(p + w) - RCD_C(p - w)) +
                      RCD_ABS(RCD_C(p + w) - RCD_C(p + w3));
  const float wGrad = eps + RCD_ABS(g - RCD_GR(p - 2)) + RCD_ABS(RCD_C(p - 1) - RCD_C(p + 1)) +
                      RCD_ABS(RCD_C(p - 1) - RCD_C(p - 3));
  const float eGrad = eps + RCD_ABS(g - RCD_GR(p + 2)) + RCD_ABS(RCD_C(p + 1) - RCD_C(p - 1)) +
                      RCD_ABS(RCD_C(p + 1) - RCD_C(p + 3));
  const float nEst = RCD_C(p - w) - RCD_GR(p - w), sEst = RCD_C(p + w) - RCD_GR(p + w);
  const float wEst = RCD_C(p - 1) - RCD_GR(p - 1), eEst = RCD_C(p + 1) - RCD_GR(p + 1);
  const float vEst = (nGrad * sEst + sGrad * nEst) / (nGrad + sGrad);
  const float hEst = (eGrad * wEst + wGrad * eEst) / (eGrad + wGrad);
  const float disc = Refined(vh, p, w);
  return clamp01(g + (1.0f - disc) * vEst + disc * hEst);
#undef RCD_C
#undef RCD_GR
}

// True for the pixels within `border` of an edge.
RCD_FN int InBorder(int x, int y, int border, int width, int height) {
  return y < border || y >= height - border || x < border || x >= width - border;
}

// A border pixel's other two channels: the means of the own samples of
// those colours in its 3 x 3 window, clipped to the image. A channel that
// the window lacks keeps its value.
RCD_FN void BorderPixel(RCD_G float* bgr, int x, int y, int width, int height, uint filter) {
  float sum[3] = {0.0f, 0.0f, 0.0f};
  int count[3] = {0, 0, 0};
  for (int yy = y - 1; yy <= y + 1; ++yy) {
    if (yy < 0 || yy >= height) continue;
    for (int xx = x - 1; xx <= x + 1; ++xx) {
      if (xx < 0 || xx >= width) continue;
      const int c = SiteChannel(yy, xx, filter);
      sum[c] += bgr[3 * (yy * width + xx) + c];
      count[c] += 1;
    }
  }
  const int own = SiteChannel(y, x, filter);
  for (int c = 0; c < 3; ++c)
    if (c != own && count[c] > 0) bgr[3 * (y * width + x) + c] = sum[c] / (float)count[c];
}

// One pixel of each device kernel: the region test of that pass and its
// body. Every buffer cell the later passes read is written by PrepareAt,
// zero where no pass computes it, so no result depends on an earlier call.
RCD_FN int Interior(int x, int y, int margin, int width, int height) {
  return x >= margin && x < width - margin && y >= margin && y < height - margin;
}

// Near the edges the passes read cells no pass computes: colours within 4
// of an edge and the direction weights outside their region. PrepareAt
// gives them the border's estimates (the 3 x 3 means of the mosaic) and
// even weights, so every cell is written on every call.
RCD_FN void WindowMeans(const RCD_G float* cfa, RCD_G float* bgr, int x, int y, int width, int height, uint filter) {
  float sum[3] = {0.0f, 0.0f, 0.0f};
  int count[3] = {0, 0, 0};
  for (int yy = y - 1; yy <= y + 1; ++yy) {
    if (yy < 0 || yy >= height) continue;
    for (int xx = x - 1; xx <= x + 1; ++xx) {
      if (xx < 0 || xx >= width) continue;
      const int c = SiteChannel(yy, xx, filter);
      sum[c] += cfa[yy * width + xx];
      count[c] += 1;
    }
  }
  const int own = SiteChannel(y, x, filter);
  for (int c = 0; c < 3; ++c)
    if (c != own && count[c] > 0) bgr[3 * (y * width + x) + c] = sum[c] / (float)count[c];
}

RCD_FN void PrepareAt(const RCD_G float* cfa, RCD_G float* bgr, RCD_G float* vh, RCD_G float* pq, RCD_G float* lpf,
                      int x, int y, int width, int height, uint filter, float epssq) {
  const int p = y * width + x, own = SiteChannel(y, x, filter);
  bgr[3 * p] = 0.0f;
  bgr[3 * p + 1] = 0.0f;
  bgr[3 * p + 2] = 0.0f;
  bgr[3 * p + own] = cfa[p];
  if (InBorder(x, y, 4, width, height)) WindowMeans(cfa, bgr, x, y, width, height, filter);
  const int inner = Interior(x, y, 4, width, height);
  vh[p] = inner ? VhWeight(cfa, p, width, epssq) : 0.5f;
  lpf[p] = own != 1 && Interior(x, y, 2, width, height) ? LowPass(cfa, p, width) : 0.0f;
  pq[p] = own != 1 && inner ? PqWeight(cfa, p, width, epssq) : 0.5f;
}

RCD_FN void GreenAt(const RCD_G float* cfa, RCD_G float* bgr, const RCD_G float* vh, const RCD_G float* lpf, int x,
                    int y, int width, int height, uint filter, float eps) {
  if (SiteChannel(y, x, filter) == 1 || !Interior(x, y, 4, width, height)) return;
  const int p = y * width + x;
  bgr[3 * p + 1] = GreenAtRB(cfa, vh, lpf, p, width, eps);
}

RCD_FN void AbsentAt(RCD_G float* bgr, const RCD_G float* pq, int x, int y, int width, int height, uint filter,
                     float eps) {
  const int own = SiteChannel(y, x, filter);
  if (own == 1 || !Interior(x, y, 4, width, height)) return;
  const int p = y * width + x, c = 2 - own;
  bgr[3 * p + c] = AbsentAtRB(bgr, pq, p, width, c, eps);
}

RCD_FN void RedBlueAt(RCD_G float* bgr, const RCD_G float* vh, int x, int y, int width, int height, uint filter,
                      float eps) {
  if (SiteChannel(y, x, filter) != 1 || !Interior(x, y, 4, width, height)) return;
  const int p = y * width + x;
  const float b = RBAtGreen(bgr, vh, p, width, 0, eps), r = RBAtGreen(bgr, vh, p, width, 2, eps);
  bgr[3 * p] = b;
  bgr[3 * p + 2] = r;
}

RCD_FN void BorderAt(RCD_G float* bgr, int border, int x, int y, int width, int height, uint filter) {
  if (x < width && y < height && InBorder(x, y, border, width, height)) BorderPixel(bgr, x, y, width, height, filter);
}

#if !defined(__OPENCL_C_VERSION__)
}  // namespace rcd
}  // namespace isp
}  // namespace zuv
#endif

#endif  // ZUV_ISP_DEMOSAIC_RCD_PIXEL_H
