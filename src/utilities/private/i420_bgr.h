#pragma once

// I420 in BT.601 limited range to packed B, G, R bytes on one thread. Within
// 1 of the exact conversion; odd sizes and padded lines are taken.

#include <cstdint>

namespace atelier {
namespace util {

// AVX2 rows (two rows share each chroma row's terms) where
// platform/cpu_paths.h allows them, else the plain rows: the same integer
// sums, so the same bytes on every processor.
void I420ToBgr(const uint8_t* y, int y_stride, const uint8_t* u, int u_stride, const uint8_t* v, int v_stride,
               uint8_t* bgr, int bgr_stride, int width, int height);
// The plain rows alone.
void I420ToBgrPlain(const uint8_t* y, int y_stride, const uint8_t* u, int u_stride, const uint8_t* v, int v_stride,
                    uint8_t* bgr, int bgr_stride, int width, int height);

}  // namespace util
}  // namespace atelier
