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

#include <cstdint>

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

// Whether the eight-pixel rows serve (the processor has AVX2 and they are
// allowed); tests turn them off to compare the two forms.
bool VectorRows();
void SetVectorRowsAllowed(bool allowed);

}  // namespace two_lens
}  // namespace zetrender
