#pragma once

// I420 in BT.601 limited range to packed B, G, R bytes on one thread, with
// AVX2 (two rows share each chroma row's terms). Within 1 of the exact
// conversion; odd sizes and padded lines are taken.

#include <cstdint>

namespace atelier {
namespace util {

// False, writing nothing, when the processor lacks AVX2.
bool I420ToBgrFast(const uint8_t* y, int y_stride, const uint8_t* u, int u_stride, const uint8_t* v, int v_stride,
                   uint8_t* bgr, int bgr_stride, int width, int height);

}  // namespace util
}  // namespace atelier
