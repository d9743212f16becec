#pragma once

// Map and image helpers of the dynamic stitch: packing the blender's
// per-lens look-up maps and the fusion results into the float images the
// stitch objects upload, converting normalised map coordinates (u across a
// frame that holds both lenses side by side, left lens below 0.5, v down the
// frame, both 0..1) into pixel positions, and building one lens's panorama
// on the host.
//
//   cv::Mat left = ToDualFrameUVMap(blenderLeft, true);
//   MergeUVMap(left, right, reinterpret_cast<float*>(uv->Data()));

#include <chrono>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace zetrender {

// Four floats per pixel: left u, left v, right u, right v. Both maps
// CV_32FC2 and continuous (failed checks otherwise); the left map's size
// gives the pixel count.
void MergeUVMap(const cv::Mat& leftUVMap, const cv::Mat& rightUVMap, float* destination);

// u -> u / 2 for the left lens, u / 2 + 0.5 for the right; v unchanged.
cv::Mat ToDualFrameUVMap(const cv::Mat& map, bool leftLens);

// Whole milliseconds since `start`.
int64_t ElapsedMilliseconds(std::chrono::steady_clock::time_point start);

// (u, v) -> (u w, v h).
cv::Mat ToFrameMapCoordinates(const cv::Mat& map, cv::Size size);
// Left lens (u, v) -> (2 u w, v h); right lens u < 0.5 -> (0, 0), else
// ((u - 0.5) 2 w, v h). For a lens with a frame of its own.
cv::Mat ToSingleLensMapCoordinates(const cv::Mat& map, cv::Size size, bool leftLens);

// INTER_AREA to `size`; from four times the size or more, nearest to four
// times the size first.
void ResizeDown(const cv::Mat& source, cv::Mat& destination, cv::Size size);

// {Y, interleaved UV} (NV12) or {Y, U, V} (4:2:0), planes continuous, into
// an 8-bit BGR image of Y's size. Limited range uses BT.601.
cv::Mat YUV2BGR(const std::vector<cv::Mat>& yuv, bool fullRange);

// One CV_32FC3 matrix into four floats per pixel: channels 2, 1, 0, then 0
// (failed checks on the count and the type).
void MergeFusionMap(const std::vector<cv::Mat>& maps, float* destination);

// Plane layouts of RemapLensToPanorama.
enum : int { kPlanesBgr = 0, kPlanesNv12 = 1, kPlanesI420 = 2 };
// Lens modes: both lenses in one frame, the left or the right lens alone.
enum : int { kBothLensesInFrame = 0, kLeftLensFrame = 1, kRightLensFrame = 2 };

// One lens's BGR panorama at `lensMap`'s size: the planes (of a frame of
// `frameSize`) remapped through the normalised map at 1000 x 500, chroma at
// 500 x 250, then shrunk.
cv::Mat RemapLensToPanorama(const std::vector<cv::Mat>& planes, const cv::Mat& lensMap, int planeFormat,
                            bool fullRange, int lensMode, cv::Size frameSize);

}  // namespace zetrender
