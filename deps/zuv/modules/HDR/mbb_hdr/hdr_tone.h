#pragma once

// Tone pieces shared by the single-frame tone processor and the single-image
// HDR: the arctangent brightening table and the detail boost of a grey image.

#include <array>

#include <opencv2/core.hpp>

namespace zuv {

// T[0] = 0; T[i] = trunc(T[i-1] + min(stepLimit, min(atan(i/255 * slope) * 510/pi, 255) - T[i-1])).
// The curve climbs at most `stepLimit` a level until it meets the arctangent.
// An infinite slope (a black picture) climbs by the limit up to 255.
void atanStepTable(float slope, float stepLimit, std::array<int, 256>& table);

// Working planes of the self-guided filter, kept so repeated calls reuse them.
struct DetailBoostPlanes {
  cv::Mat scaled, meanI, meanII, variance, a, b, meanA, meanB, base, detail;
};

// `out` (8-bit) = grey boosted around its self-guided base layer (43 x 43 box
// means, eps 0.01 on the 0..1 scale): with t = (base - 127.5) * 1.2 + 127.5 and
// x the grey, min(max(t + gain (x - t), gain x - (gain - 1) 255), gain x),
// rounded and saturated. `grey` is 8-bit one-channel.
void detailBoost(const cv::Mat& grey, float gain, DetailBoostPlanes& planes, cv::Mat& out);

// v / (g + 1) for every 8-bit value v (column) and grey g (row), as the
// float division gives it: 256 rows of 256 floats, built once.
const float* channelRatioTable();

}  // namespace zuv
