#pragma once

// The AVX2 forms of the row kernels of RemapRows.h: eight lanes where those
// take four (four positions where those take two), the same float
// operations in the same order, so that both give the same bytes. They are
// compiled for AVX2 alone (no FMA) and run only where
// kor::platform::CpuAvx2Path() allows it; RemapRows.h picks the form.

#include <cstdint>

#include <opencv2/core.hpp>

namespace kor {
namespace detail {

struct MapTaps;

// Whether the AVX2 rows serve: the processor has AVX2, the plain paths are
// not forced, and they are allowed (tests turn them off to compare).
bool remapRowsAvx2();
void allowRemapRowsAvx2(bool allowed);

// resampleMapRow, four positions at a time where their map columns lie in
// one window (MapWindow), the others the plain form's way.
void resampleMapRowAvx2(const cv::Mat& map, const MapTaps& taps, int i, int j0, int n, cv::Vec2f* out);

// sampleRowU8Clamp of table index 0 (in pixels) or 4 (normalised), eight
// pixels at a time.
void sampleRowU8ClampAvx2(const cv::Mat& src, const cv::Vec2f* pos, const uint8_t* mask, uint8_t* out, int n,
                          bool normalised);

}  // namespace detail
}  // namespace kor
