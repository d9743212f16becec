#pragma once

// The per-pixel work of TwoLensCpuStitcher: one row of one grid cell,
// sampled from a lens (or blended from two) along linear walks of lens
// coordinates. A plane of 8-bit samples is read bilinearly at positions in
// 16.16 fixed point (texel centres at whole numbers) with 8-bit weights, as
// the rasteriser's texture units do, the edge texels repeated outside:
//   top = a 256 + (b - a) fx, bottom likewise, v = top 256 + (bottom - top) fy
// (v is the sample scaled by 65536), stored as (v + 32768) >> 16; a blend
// of two samples is int(s1 w + s2 (1 - w)) in float before that store.
//
// Each row has a scalar form and, where the processor has AVX2, one that
// takes eight pixels at once with the same integer sums, so that both give
// the same bytes.

#include <algorithm>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "ZidaDuzuvuvaViv/common/ThreadPool.h"

namespace zetrender {
namespace two_lens {

// A plane of 8-bit samples, `step` bytes apart in a row (2 for NV12's
// interleaved chroma).
struct Plane {
  const uint8_t* data;
  int pitch, width, height, step;
};

// A position in a plane, 16.16.
struct Fixed {
  int32_t x, y;
};

// A lens coordinate stepping along one row of a cell: position i of the
// row is at + i step.
struct Walk {
  Fixed at, step;
  bool inside;  // every position of the row within the plane's interior
};

// A texture coordinate's position in a plane of w x h texels, 16.16 (a
// little beyond the plane at most).
__attribute__((always_inline)) inline Fixed ToFixed(const glm::vec2& t, int w, int h) {
  const float x = std::min(std::max(t.x * float(w) - 0.5f, -4.0f), float(w) + 4.0f);
  const float y = std::min(std::max(t.y * float(h) - 0.5f, -4.0f), float(h) + 4.0f);
  // to the nearest 1/65536 (a tie below zero a step off)
  return {int32_t(x * 65536.0f + 0.5f), int32_t(y * 65536.0f + 0.5f)};
}

// The walk of texture coordinates l .. r (a cell row's ends) over the
// cell's `count` pixels, the first at `f0` of the way and each next `df`
// further, in a plane of w x h texels.
__attribute__((always_inline)) inline Walk MakeWalk(const glm::vec2& l, const glm::vec2& r, float f0, float df, int count, int w, int h) {
  const Fixed a = ToFixed(l + (r - l) * f0, w, h);
  const Fixed b = ToFixed(l + (r - l) * (f0 + df * float(count - 1)), w, h);
  Walk k;
  k.at = a;
  // the integer quotients, from a double division: exact for spans below
  // 2^31 over at most a few hundred steps, and cheaper than two integer ones
  const double steps = double(count - 1);
  k.step = count > 1 ? Fixed{int32_t(double(b.x - a.x) / steps), int32_t(double(b.y - a.y) / steps)} : Fixed{0, 0};
  const int32_t maxX = (w - 1) << 16, maxY = (h - 1) << 16;
  // a linear walk is inside when both ends are (the last step's rounding kept in)
  const int32_t slack = 64;
  k.inside = std::min(a.x, b.x) >= slack && std::min(a.y, b.y) >= slack && std::max(a.x, b.x) < maxX - slack &&
             std::max(a.y, b.y) < maxY - slack;
  return k;
}

// The pixels of a grid's cell column and where they fall across it:
// pixels x0 .. x0 + count - 1, the first at f0 of the way and each next df
// further; the chroma blocks from its even pixels (the first at cx0, at
// the blocks' centres, cf0 of the way).
struct CellSpan {
  int x0, count, cx0, blocks;
  float f0, df, cf0;
};
// The spans between node columns `xs` (pixel positions, pixel i's centre
// at i + 0.5).
std::vector<CellSpan> CellSpans(const std::vector<float>& xs);
// Node positions along an axis of `size` pixels: every `cell` pixels from
// the picture's edge, the last on the far edge.
std::vector<float> NodePositions(int size, int cell);

// The processor stitchers' pool: one worker per core, so that the bands
// keep pace with the encoder's threads on a busy machine.
ThreadPool& StitchPool();
// Runs body(first, end) over [0, count) in chunks of `chunk` on the
// stitchers' pool and the calling thread.
template <class Body>
void InChunks(int count, int chunk, const Body& body) {
  ThreadPool& pool = StitchPool();
  kor::runChunks(pool, (count + chunk - 1) / chunk, int(pool.workerCount()) + 1,
                 [&](int c) { body(c * chunk, std::min(count, (c + 1) * chunk)); });
}

// `count` samples of one plane along `walk` into out[0 .. count).
void SampleRow(const Plane& plane, const Walk& walk, int count, uint8_t* out);
// The same for the two chroma planes at the same positions.
void SampleChromaRow(const Plane& cb, const Plane& cr, const Walk& walk, int count, uint8_t* u, uint8_t* v);
// The blend of two walks: weights[i] of the first lens's sample, the rest
// of the second's (a weight of 1 or 0 reads one lens alone).
void BlendRow(const Plane& plane, const Walk& first, const Walk& second, const float* weights, int count,
              uint8_t* out);
void BlendChromaRow(const Plane& cb, const Plane& cr, const Walk& first, const Walk& second, const float* weights,
                    int count, uint8_t* u, uint8_t* v);

// A row's sample positions one by one, 16.16: position i at (x[i], y[i]).
// Rows of many cells are gathered into one such row and read in one run.
struct Spots {
  const int32_t* x;
  const int32_t* y;
};

// Writes a walk's `count` positions into x[0 ..) and y[0 ..), each the one
// the walk's own row reads (at + i step, wrapping as its steps do).
inline void WalkSpots(const Walk& walk, int count, int32_t* x, int32_t* y) {
  uint32_t px = uint32_t(walk.at.x), py = uint32_t(walk.at.y);
  for (int i = 0; i < count; i++, px += uint32_t(walk.step.x), py += uint32_t(walk.step.y)) {
    x[i] = int32_t(px);
    y[i] = int32_t(py);
  }
}

// A row's cells as lanes: cell c has count[c] pixels, the first at f0[c] of
// the way and each next df[c] further, written from position at[c] of the
// row on (a CellSpan's pixels, or its chroma blocks: blocks, cf0, 2 df,
// cx0 / 2). The lanes run 8 past the last cell.
struct CellWalks {
  std::vector<float> f0, df;
  std::vector<int32_t> count, at;
  int cells = 0;
};
CellWalks LumaWalks(const std::vector<CellSpan>& cells);
CellWalks ChromaWalks(const std::vector<CellSpan>& cells);
// The positions along the walks MakeWalk makes of cells [first, end) of a
// row in a plane of w x h texels, cell c from (x[c], y[c]) to (x[c + 1],
// y[c + 1]): cell c's count[c] positions (at + i step, wrapping as the
// walk's steps do) into px and py from at[c] on. x and y hold 8 values past
// `end`; px and py hold 7 entries past the last cell's end, which the
// eight-position form may write. Returns whether every position lies
// within the plane's interior (each walk's `inside`; cells without
// positions aside).
bool CellSpots(const float* x, const float* y, const CellWalks& cells, int first, int end, int w, int h, int32_t* px,
               int32_t* py);

// The rows above at positions given one by one, each clamped to the plane's
// edge texels unless `inside` (every position within the plane's interior,
// as a walk's `inside` says): the same bytes as a walk's row through the
// same positions.
void SampleAt(const Plane& plane, const Spots& at, int count, bool inside, uint8_t* out);
void SampleChromaAt(const Plane& cb, const Plane& cr, const Spots& at, int count, bool inside, uint8_t* u,
                    uint8_t* v);
void BlendAt(const Plane& plane, const Spots& first, const Spots& second, const float* weights, int count,
             bool inside, uint8_t* out);
void BlendChromaAt(const Plane& cb, const Plane& cr, const Spots& first, const Spots& second, const float* weights,
                   int count, bool inside, uint8_t* u, uint8_t* v);

// Whether the eight-pixel rows serve (the processor has AVX2 and they are
// allowed); tests turn them off to compare the two forms.
bool VectorRows();
void SetVectorRowsAllowed(bool allowed);

}  // namespace two_lens
}  // namespace zetrender
