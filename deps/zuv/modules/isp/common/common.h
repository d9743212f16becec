#pragma once

// The shared toolbox of the raw pipeline: the CFA filter word and its
// lookup, camera RGB to linear sRGB, a quick grey preview of a mosaic, the
// split of a mosaic into its four Bayer planes and back, and S-curves for
// 8-bit and float images. The parallel steps run in eight bands on the
// module's pool of eight workers.
//
//   uint32_t filter = 0;
//   zuv::isp::GetFilterFromRawType(zuv::RGGB, filter);   // 0x94949494
//   int colour = zuv::isp::FC(row, col, filter);            // 0 red, 1 green, 2 blue
//
//   std::vector<cv::Mat> planes;
//   zuv::isp::SplitBayerPlanes(mosaic, planes);             // (0,0) (0,1) (1,0) (1,1) sites
//   ...                                                      // warp each plane
//   zuv::isp::MergeBayerPlanes(planes, mosaic);
//
// Raw type codes are those of zuv::RawType (dng/dng/Dng.h): 0 GRBG, 1 RGGB,
// 2 BGGR, 3 GBRG. Colour images are B, G, R.

#include <cstdint>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>

#include "llog/status.h"

namespace zuv {
struct DngParams;
namespace isp {

// The colour (0 red, 1 green, 2 blue, 3 second green) of site (row, col).
inline int FC(int row, int col, uint32_t filter) {
  return static_cast<int>((filter >> ((((row << 1) & 14) + (col & 1)) << 1)) & 3);
}

// The filter word of raw types 0 to 3; any other gives filter 0, "unknown
// raw type." and -10.
Status GetFilterFromRawType(int rawType, uint32_t& filter);

// Camera RGB to linear sRGB in place, through the camera's matrix (nine
// floats, XYZ to camera, row by row), each channel limited to maxValue.
// -10 with "input should be CV_16UC3" for other images (and non-continuous
// ones); -10 with the image unchanged for a matrix whose rows sum to 0 or
// that is singular (up to rounding).
Status ConvertCameraRGB2SRGB(cv::Mat& image, uint16_t maxValue, const float* cameraMatrix);

// An 8-bit grey preview of a 16-bit mosaic: 2 x 2 cells binned to Rec. 709
// luma, gamma and S-curve for whiteLevel, optionally scaled back to the
// mosaic's size. Mosaic and output are both cv::Mat, both
// cv::cuda::GpuMat or both cv::UMat (else -10); the output exists with half
// the mosaic's size (the whole size with fullSize). -1 with the CUDA error
// text when a device copy fails.
Status FastGoodGray(cv::InputArray mosaic, cv::OutputArray grey, int rawType, uint16_t whiteLevel, bool fullSize);

// Four half-size CV_16UC1 planes of an even-sized CV_16UC1 mosaic: plane k
// holds the sites (2y + k / 2, 2x + k % 2). Planes of the right shape are
// reused. -10 for another type, an odd or empty mosaic.
Status SplitBayerPlanes(const cv::Mat& mosaic, std::vector<cv::Mat>& planes);
// The inverse, into a newly allocated mosaic. -10 unless there are four
// CV_16UC1 planes of one size.
Status MergeBayerPlanes(const std::vector<cv::Mat>& planes, cv::Mat& mosaic);
// The names the raw burst merge uses for the same two steps.
inline Status SplitCfaPlanes(const cv::Mat& mosaic, std::vector<cv::Mat>& planes) {
  return SplitBayerPlanes(mosaic, planes);
}
inline Status MergeCfaPlanes(const std::vector<cv::Mat>& planes, cv::Mat& mosaic) {
  return MergeBayerPlanes(planes, mosaic);
}

// A finished 8-bit B, G, R picture of a host CV_16UC1 mosaic: white
// balance (in place: the mosaic holds the balanced samples afterwards),
// RCD demosaic, camera RGB to sRGB and one table of gamma, S-curve and
// 8 bits over the range white - black of `params`. The output must be a
// continuous CV_8UC3 image of the mosaic's size. -2 "not implemented" for
// other containers; -10 "invalid input/output, consider initialization. "
// for other images and a range below 1, before anything changes; else the
// first failing step's status.
Status SimpleRawToJpg(cv::InputArray mosaic, cv::OutputArray output, const DngParams& params);

// Fills a 256-entry S-curve table; a table of 256 entries is left as it is.
void MakeSCurveLut(std::vector<uint8_t>& table);
// Every element of a continuous CV_8UC1 or CV_8UC3 image through a 256-entry
// table; other images or tables change nothing (a short table is refused
// with a log line).
void ApplyLutInPlace(cv::Mat& image, const std::vector<uint8_t>& table);
// The S-curve on a continuous CV_32FC1 or CV_32FC3 image of values in [0, 1].
void ApplySCurve(cv::Mat& image);

// Cuts [0, count) into 8 bands of ceil(count / 8) and runs fn(begin, end)
// for each on the module's pool; returns when all are done (a band's
// exception is raised again here).
void ForEachBand(int count, const std::function<void(int, int)>& fn);
// The same with the band's number first: fn(band, begin, end).
void ForEachNumberedBand(int count, const std::function<void(int, int, int)>& fn);
// The rows [begin, end) of band k (0 .. kRawBands - 1) of that cut; empty
// bands have begin == end.
constexpr int kRawBands = 8;
void BandRange(int count, int band, int& begin, int& end);

}  // namespace isp
}  // namespace zuv
