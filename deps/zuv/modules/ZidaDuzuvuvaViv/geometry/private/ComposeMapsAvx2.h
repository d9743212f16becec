#pragma once

// The AVX2 form of composeMaps' vector loop: eight points a time where the
// SSE2 loop takes four, the same float operations in the same order, so
// that both give the same bits. It runs only where
// kor::platform::CpuAvx2Path() allows it.

#include <cstddef>

namespace kor {
namespace detail {

// Whether the AVX2 form serves: the processor has AVX2, the plain paths are
// not forced, and it is allowed (tests turn it off to compare).
bool composeMapsAvx2();
void allowComposeMapsAvx2(bool allowed);

// Composes the first points of map1's n (all but fewer than eight) as
// composeMaps does, and returns how many; map2 is map2Width x map2Height
// (both above 0) points.
size_t composeMapsAvx2(const float* map1, const float* map2, float* out, size_t n, int map2Width, int map2Height);

}  // namespace detail
}  // namespace kor
