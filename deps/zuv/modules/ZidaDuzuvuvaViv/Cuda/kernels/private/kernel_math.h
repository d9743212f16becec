#pragma once

// Per-element bodies of the blenders' CUDA kernels. Each kernel is a thin
// launch of one function here, and the same functions compile for the host,
// so the tests run them over small images on the CPU.
//
// Images are cv::cuda::PtrStepSz views (data, row step in bytes, columns,
// rows) of pixel structs laid out like CUDA's uchar3, float2 and so on.

#include <math.h>
#include <stdint.h>

#include <opencv2/core/cuda_types.hpp>

#if defined(__CUDACC__)
#define KOR_HD __host__ __device__ __forceinline__
#else
#define KOR_HD inline
#endif

namespace kor {
namespace cuda_math {

struct Float2 {
  float x;
  float y;
};

template <typename T, int C>
struct Pix {
  T c[C];
};

using MapView = cv::cuda::PtrStepSz<Float2>;
using WeightView = cv::cuda::PtrStepSz<float>;

// Limits used by the refinement; compared in double precision.
constexpr double kValidEntry = 1e-8;

// v limited to [lo, hi]; NaN gives lo.
KOR_HD float Clamp(float v, float lo, float hi) { return !(v >= lo) ? lo : (v > hi ? hi : v); }
KOR_HD int MinInt(int a, int b) { return a < b ? a : b; }

// The four neighbours of a position inside [0, cols - 1] x [0, rows - 1]
// (the second sample reuses the last column or row) and the weights of the
// first column and row.
struct Bilinear {
  int x0, x1, y0, y1;
  float a, b;
};

KOR_HD Bilinear BilinearAt(float x, float y, int cols, int rows) {
  Bilinear t;
  t.x0 = static_cast<int>(x);
  t.y0 = static_cast<int>(y);
  t.x1 = MinInt(t.x0 + 1, cols - 1);
  t.y1 = MinInt(t.y0 + 1, rows - 1);
  t.a = 1.0f - (x - static_cast<float>(t.x0));
  t.b = 1.0f - (y - static_cast<float>(t.y0));
  return t;
}

KOR_HD float Mix(const Bilinear& t, float v00, float v10, float v01, float v11) {
  return t.a * t.b * v00 + (1.0f - t.a) * t.b * v10 + t.a * (1.0f - t.b) * v01 + (1.0f - t.a) * (1.0f - t.b) * v11;
}

KOR_HD Float2 Mix2(const Bilinear& t, const Float2& p00, const Float2& p10, const Float2& p01, const Float2& p11) {
  Float2 r;
  r.x = Mix(t, p00.x, p10.x, p01.x, p11.x);
  r.y = Mix(t, p00.y, p10.y, p01.y, p11.y);
  return r;
}

// A float2 image sampled bilinearly at (x, y) clamped into it.
KOR_HD Float2 SampleClamped(const MapView& m, float x, float y) {
  x = Clamp(x, 0.0f, static_cast<float>(m.cols - 1));
  y = Clamp(y, 0.0f, static_cast<float>(m.rows - 1));
  const Bilinear t = BilinearAt(x, y, m.cols, m.rows);
  return Mix2(t, m.ptr(t.y0)[t.x0], m.ptr(t.y0)[t.x1], m.ptr(t.y1)[t.x0], m.ptr(t.y1)[t.x1]);
}

// ---- Remap through a normalised map ---------------------------------------------

// Map value of destination pixel (x, y): read directly when the map has the
// destination's size, else sampled bilinearly at the scaled position.
KOR_HD Float2 MapValueAt(const MapView& map, int x, int y, int dstCols, int dstRows) {
  if (map.cols == dstCols && map.rows == dstRows) return map.ptr(y)[x];
  const float mx = static_cast<float>(x * map.cols) / static_cast<float>(dstCols);
  const float my = static_cast<float>(y * map.rows) / static_cast<float>(dstRows);
  return SampleClamped(map, mx, my);
}

// One destination pixel of the remap. 8-bit sources store the bilinear
// value truncated; 16-bit sources truncate to 16 bits, then store
// min(255, floor(value * scale + 0.5)).
template <typename S, typename D, int C>
KOR_HD void MapImageNormAt(const cv::cuda::PtrStepSz<Pix<S, C>>& src, cv::cuda::PtrStepSz<Pix<D, C>>& dst,
                           const MapView& map, float scale, int x, int y) {
  if (x >= dst.cols || y >= dst.rows) return;
  const Float2 uv = MapValueAt(map, x, y, dst.cols, dst.rows);
  const float sx = Clamp(uv.x * static_cast<float>(src.cols), 0.0f, static_cast<float>(src.cols - 1));
  const float sy = Clamp(uv.y * static_cast<float>(src.rows), 0.0f, static_cast<float>(src.rows - 1));
  const Bilinear t = BilinearAt(sx, sy, src.cols, src.rows);
  const Pix<S, C>& p00 = src.ptr(t.y0)[t.x0];
  const Pix<S, C>& p10 = src.ptr(t.y0)[t.x1];
  const Pix<S, C>& p01 = src.ptr(t.y1)[t.x0];
  const Pix<S, C>& p11 = src.ptr(t.y1)[t.x1];
  Pix<D, C>& out = dst.ptr(y)[x];
  for (int k = 0; k < C; ++k) {
    const float v = Mix(t, p00.c[k], p10.c[k], p01.c[k], p11.c[k]);
    if (sizeof(S) == 1) {
      out.c[k] = static_cast<D>(static_cast<int>(v));
    } else {
      const float level = static_cast<float>(static_cast<uint16_t>(static_cast<int>(v)));
      const float scaled = floorf(level * scale + 0.5f);
      out.c[k] = static_cast<D>(scaled >= 255.0f ? 255 : (scaled > 0.0f ? static_cast<int>(scaled) : 0));
    }
  }
}

// ---- Belt maps from a panorama map ---------------------------------------------------

// x wrapped round a panorama of width w into [0, w).
KOR_HD float WrapColumn(float x, float w) {
  if (x >= w) {
    x = fmodf(x, w);
  } else if (x < 0.0f) {
    x = w + fmodf(x, w);
  }
  // w + (-0) or a rounding up to w, and NaN, land on column 0.
  return x >= 0.0f && x < w ? x : 0.0f;
}

// Belt pixel (x, y) of a Fisheye2Line map: the lens rectangle `pano` of the
// panorama map (w x h) sampled at the Sphere2Line position, x wrapped round
// the panorama and y clamped.
KOR_HD void MapMergeAt(const MapView& sphere2Line, const MapView& pano, MapView& out, int beltWidth, int beltHeight,
                       int w, int h, int x, int y) {
  if (x >= beltWidth || y >= beltHeight) return;
  const Float2 s = sphere2Line.ptr(y)[x];
  const float sx = WrapColumn(s.x, static_cast<float>(w));
  const float sy = Clamp(s.y, 0.0f, static_cast<float>(h - 1));
  Bilinear t = BilinearAt(sx, sy, w, h);
  t.x1 = t.x0 + 1 >= w ? t.x0 + 1 - w : t.x0 + 1;
  out.ptr(y)[x] = Mix2(t, pano.ptr(t.y0)[t.x0], pano.ptr(t.y0)[t.x1], pano.ptr(t.y1)[t.x0], pano.ptr(t.y1)[t.x1]);
}

// Clears row y of the left lens's Fisheye2Line map from the first jump of x
// larger than `threshold` to the right of `start`.
KOR_HD void FilterLeftRow(MapView& map, int cols, int rows, int start, float threshold, int y) {
  if (y >= rows || start < 0 || start + 1 >= cols) return;
  Float2* row = map.ptr(y);
  bool cut = false;
  for (int x = start + 1; x < cols; ++x) {
    if (!cut && fabsf(row[x].x - row[x - 1].x) > threshold) cut = true;
    if (cut) row[x].x = row[x].y = 0.0f;
  }
}

// The same for the right lens, leftwards from `start` (at most cols - 2, so
// that entry x + 1 exists).
KOR_HD void FilterRightRow(MapView& map, int cols, int rows, int start, float threshold, int y) {
  if (y >= rows || start < 0) return;
  Float2* row = map.ptr(y);
  bool cut = false;
  for (int x = MinInt(start, cols - 2); x >= 0; --x) {
    if (!cut && fabsf(row[x].x - row[x + 1].x) > threshold) cut = true;
    if (cut) row[x].x = row[x].y = 0.0f;
  }
}

// ---- Seam refinement ---------------------------------------------------------------

// Panorama pixel (x, y) of a lens rectangle inside the blend zone (weight
// strictly between 0 and 1): its belt position moved by (1 - weight) of the
// displacement there, clamped into the belt, looked up in the Fisheye2Line
// map. The entry is written only when the four neighbours are all valid
// and both coordinates of the result exceed 1e-8.
KOR_HD void LineSphereMapAt(const MapView& fisheye2Line, const MapView& flow, const WeightView& weight,
                            const MapView& line2Sphere, MapView& out, int beltWidth, int beltHeight, int w, int h,
                            int x, int y) {
  if (x >= w || y >= h) return;
  const float a = weight.ptr(y)[x];
  if (!(a > 0.0f && a < 1.0f)) return;
  const Float2 l = line2Sphere.ptr(y)[x];
  const float maxX = static_cast<float>(beltWidth - 1);
  const float maxY = static_cast<float>(beltHeight - 1);
  const float cx = Clamp(l.x, 0.0f, maxX);
  const float cy = Clamp(l.y, 0.0f, maxY);
  const Bilinear tf = BilinearAt(cx, cy, beltWidth, beltHeight);
  const Float2 d = Mix2(tf, flow.ptr(tf.y0)[tf.x0], flow.ptr(tf.y0)[tf.x1], flow.ptr(tf.y1)[tf.x0],
                        flow.ptr(tf.y1)[tf.x1]);
  const float px = Clamp(l.x + (1.0f - a) * d.x, 0.0f, maxX);
  const float py = Clamp(l.y + (1.0f - a) * d.y, 0.0f, maxY);
  const Bilinear t = BilinearAt(px, py, beltWidth, beltHeight);
  const Float2& p00 = fisheye2Line.ptr(t.y0)[t.x0];
  const Float2& p10 = fisheye2Line.ptr(t.y0)[t.x1];
  const Float2& p01 = fisheye2Line.ptr(t.y1)[t.x0];
  const Float2& p11 = fisheye2Line.ptr(t.y1)[t.x1];
  if (static_cast<double>(p00.x) < kValidEntry || static_cast<double>(p10.x) < kValidEntry ||
      static_cast<double>(p01.x) < kValidEntry || static_cast<double>(p11.x) < kValidEntry)
    return;
  const Float2 r = Mix2(t, p00, p10, p01, p11);
  if (static_cast<double>(r.x) > kValidEntry && static_cast<double>(r.y) > kValidEntry) out.ptr(y)[x] = r;
}

// ---- Two-image panorama map to one side-by-side image -------------------------------

// Upper half (rows < rows / 2): x halved; lower half: x / 2 + 0.5. Entries
// with x <= 0 have no source and stay.
KOR_HD void SideBySideAt(MapView& map, int x, int y) {
  if (x >= map.cols || y >= map.rows) return;
  Float2& e = map.ptr(y)[x];
  if (!(e.x > 0.0f)) return;
  e.x = y < map.rows / 2 ? e.x * 0.5f : e.x * 0.5f + 0.5f;
}

}  // namespace cuda_math
}  // namespace kor
