#pragma once

// Rounded BT.601 video-range chroma from RGBA: each U and V sample is the
// mean of its 2 x `rows` block of pixels (an odd last column or row repeats)
// through the video-range table, rounded to nearest.

#include <cstdint>

namespace zetrender {
namespace chroma {

// U and V planes of a width x height RGBA picture; `rows` is 2 for 4:2:0
// and 1 for 4:2:2.
void WriteVideoRangeChroma(const uint8_t* rgba, int stride, int width, int height, int rows, uint8_t* u, int uStride,
                           uint8_t* v, int vStride);

}  // namespace chroma
}  // namespace zetrender
