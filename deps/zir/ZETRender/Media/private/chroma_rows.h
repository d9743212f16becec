#pragma once

// Rounded BT.601 video-range chroma from RGBA: each U and V sample is the
// mean of its 2 x `rows` block of pixels (an odd last column or row repeats)
// through the video-range table, rounded to nearest. The plane writer runs
// the fastest row kernel this processor has; the kernels are exposed so the
// tests and the benchmark can hold them against the scalar one.

#include <cstdint>

namespace zetrender {
namespace chroma {

// One chroma row from the RGBA rows `top` and `bottom` (the same row for
// 4:2:2 or a last odd row) of `width` pixels: (width + 1) / 2 samples each
// into `u` and `v`.
using ChromaRowFn = void (*)(const uint8_t* top, const uint8_t* bottom, int width, uint8_t* u, uint8_t* v);

void VideoRangeChromaRow_C(const uint8_t* top, const uint8_t* bottom, int width, uint8_t* u, uint8_t* v);

// A named row kernel, null where the build or the processor lacks it.
struct ChromaRowKernel {
  const char* name;
  ChromaRowFn row;
};
// Every kernel of this build this processor runs, slowest first: the
// scalar one, then SIMD ones. The last is the one the plane writer uses.
const ChromaRowKernel* ChromaRowKernels(int* count);

// U and V planes of a width x height RGBA picture; `rows` is 2 for 4:2:0
// and 1 for 4:2:2.
void WriteVideoRangeChroma(const uint8_t* rgba, int stride, int width, int height, int rows, uint8_t* u, int uStride,
                           uint8_t* v, int vStride);

}  // namespace chroma
}  // namespace zetrender
