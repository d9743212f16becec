#pragma once

// Defect-pixel correction of one-channel 16-bit Bayer mosaics, in place.
//
// A sample is hot (cold) when it stands out by `meanRatio` above (below)
// the trimmed mean of its eight same-colour sites two away, and by the
// factor `crossRatio` against its direct and diagonal neighbours. It is
// replaced from the directional same-colour averages, or by the second
// largest (smallest) ring sample when those disagree or exceed the limit
// set by `limitRatio`. The raw type is not needed: sites two apart share a
// colour. The two outermost rows and columns are never changed.
//
//   zuv::isp::DefectPixelCorrection(mosaic, 0.5f, 5, 0.4f);
//
// cv::Mat is corrected in place, cv::UMat through a host copy, GpuMat
// through a download and upload (-1 with the CUDA error text when a copy
// fails). -3 "data type not supported" for images other than continuous
// CV_16UC1, -3 "unsupported data type." for other containers; the image is
// then unchanged. Rows are cut into eight bands; outside its own rows a
// band reads copies made before the bands start, so the result never
// depends on the order the bands run in.

#include <opencv2/core.hpp>

#include "llog/status.h"

namespace zuv {
struct DngParams;
namespace isp {

Status DefectPixelCorrection(cv::InputOutputArray image, float meanRatio, int crossRatio, float limitRatio);

// The white balance of RawWhiteBalancingByParams from `in` into `out`, then
// DefectPixelCorrection of `out`, in one pass over a host mosaic: each band
// balances its rows two rows ahead of correcting them, while they are in
// cache. `out` may be `in` (in place); it is made continuous CV_16UC1 of
// in's size otherwise. The result is that of the two calls one after the
// other. -3 "data type not supported" for an input other than CV_16UC1 (and
// continuous when in place), nothing written.
Status BalanceAndCorrectDefects(const cv::Mat& in, cv::Mat& out, const DngParams& params, float meanRatio,
                                int crossRatio, float limitRatio);

}  // namespace isp
}  // namespace zuv
