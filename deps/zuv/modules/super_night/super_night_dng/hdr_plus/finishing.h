#pragma once

// The steps that turn a merged, colour-corrected 16-bit raw image into a
// finished 8-bit photograph, in the order zuv::HDR_Plus chains them:
//
//   std::vector<float> curve;
//   zuv::MakeGammaCurve(curve, range, true);              // gamma 1/2.2 and S-curve, range + 1 entries
//   cv::Mat linear(colour.size(), CV_32FC3);
//   zuv::ApplyFloatLut(colour, linear, curve);             // 16-bit samples to [0, 1]
//   std::vector<cv::Mat> exposures;
//   zuv::MakeExposureList(linear, {1.f, 0.5f, 2.f}, exposures);  // one 8-bit BGR image per scale
//   ...                                                    // exposure fusion into `photo`
//   zuv::EqualizeHistogramGain(photo);
//   zuv::DenoiseYuv(photo, 5.f);
//   zuv::Sharpen(photo, 1.6f);
//
// The per-pixel work runs in row bands (filters reading the rows around
// their band) on a pool that this module shares, one worker per processor
// thread (its threads start with the first task); every step waits for its
// bands before it returns, and gives the result of one pass whatever their
// number. Images are continuous 8-bit BGR
// unless said otherwise; OpenCV errors (another image type) are raised as
// cv::Exception.

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "llog/status.h"

namespace zuv {

// table[i] = powf(i / n, 1 / 2.2) for i = 0 .. n, through the S-curve
// (sin((v - 0.5) 2.856) / sin(1.428) + 1) / 2 when `sCurve`, clamped to
// [0, 1]. The table is resized only when its size differs; n = 0 gives {0}.
void MakeGammaCurve(std::vector<float>& table, uint16_t n, bool sCurve);

// dst = table[min(src, last index)] on eight threads over row bands of
// (rows + 7) / 8. `src` is 16-bit, `dst` 32-bit float, allocated, of the same
// size and channel count, both continuous. -2 unless both are cv::Mat; -10
// for another size, channel count, depth, layout or an empty table (dst is
// then untouched).
Status ApplyFloatLut(cv::InputArray src, cv::OutputArray dst, std::vector<float> table);

// One 8-bit BGR image per scale of a CV_32FC3 image in [0, 1], in the
// order of the scales. A scale x >= 1 multiplies by x 255; below 1 the
// pixel's largest channel v is mapped by max(v x, v / x + 1.1 - 1.1 / x),
// its three channels sharing the gain. An empty list is filled; a list
// that already holds one image per scale is rewritten in place.
void MakeExposureList(const cv::Mat& image, const std::vector<float>& scales, std::vector<cv::Mat>& list);

// Histogram equalisation with the bins clipped at 90 % of their mean count,
// applied as one gain per pixel (table[k] / k for the pixel's rounded mean
// k), so colours keep their ratios; a gain that would push a channel past
// 255 is scaled down to reach 255 exactly. In place.
void EqualizeHistogramGain(cv::Mat& image);

// Luma: a strong (sigma) and a weak (0.6 sigma) DCT denoise, blended by
// BlendLuma. Chroma: each plane split into 4 x 4 polyphase sub-images,
// each denoised with sigma. In place.
void DenoiseYuv(cv::Mat& image, float sigma);

// Sub-image (k, l) at index k nx + l takes every nx-th column from l and
// every ny-th row from k, of (rows / ny) x (cols / nx) elements: rows and
// columns past those multiples belong to no sub-image.
void SplitPolyphase(const cv::Mat& plane, int nx, int ny, std::vector<cv::Mat>& list);
// The inverse: writes the sub-images back into `plane`, which must exist;
// the elements no sub-image covers are left as they are.
void MergePolyphase(cv::Mat& plane, int nx, int ny, const std::vector<cv::Mat>& list);

// strong = weak x + strong (1 - x), x the guided-filtered local detail of
// `strong` clamped to [0.1, 1]: flat areas keep nine tenths of the strong
// denoise, detail takes the weak one. Both 8-bit single-channel, one size.
void BlendLuma(cv::Mat& strong, const cv::Mat& weak);

// Unsharp mask of amount a (Gaussian 11 x 11) limited to one level past the
// 7 x 7 minimum and maximum around each sample, blended in only where the
// picture has local detail (flat areas keep their pixels). In place.
void Sharpen(cv::Mat& image, float amount);

}  // namespace zuv
