#pragma once

// Brightness gains between lenses that see the same places, and the byte
// curves that apply them.
//
//   std::vector<double> gains;
//   kor::fitBrightnessGains({lens0, lens1}, {lens1, lens0}, gains);
//   auto left = kor::makeBrightnessCurveLut(gains[0]);
//
// A curve of gain x is linear (x * i) up to level 128 and rolls off above it
// so that level 255 stays 255, meeting the linear part in value and slope.
// The fitted gains have a geometric mean of 1, so the lenses meet half-way.

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace kor {

// Colour pixels whose three bytes are pooled.
using BrightnessSamples = std::vector<cv::Vec3b>;
using BrightnessHistogram = std::array<uint32_t, 256>;

// One gain per image j, comparing samples[j] with counterparts[j] (taken at
// the same places, of image (j + 1) mod N). `gains` is cleared and refilled.
// Only the first min(|samples[j]|, |counterparts[j]|) pairs count.
void fitBrightnessGains(const std::vector<BrightnessSamples>& samples,
                        const std::vector<BrightnessSamples>& counterparts, std::vector<double>& gains);

// 256 entries, the same value in all three bytes. A gain of 255/128 or more
// has no roll-off: its entries are min(255, trunc(gain * i)); a gain of 0 or
// less gives zeros.
std::vector<cv::Vec3b> makeBrightnessCurveLut(double gain);

// The exponent p of 255 - K (255^p - i^p) through (knee, kneeValue) with
// the given slope there.
double solveRolloffExponent(double knee, double kneeValue, double slope);

// How far apart two histograms stay under the two gains' curves, after
// matching their levels by cumulative count.
double brightnessMatchError(const BrightnessHistogram& histA, const BrightnessHistogram& histB, double gainA,
                            double gainB);

// Divides every gain by the geometric mean of all of them.
void normalizeGeometricMean(std::vector<double>& gains);

}  // namespace kor
