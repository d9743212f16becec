#pragma once

// The GPU steps of the CUDA seamless blender. Map names read A2B: indexed by
// pixels of B, holding positions in A (Fisheye: lens image, Sphere: the
// panorama, Line: the seam belt). All maps are CV_32FC2, weights CV_32FC1,
// and (0, 0) is an empty entry.
//
// Every wrapper returns the CUDA status of its launches and waits (0 on
// success, cuda::kRefused for arguments of the wrong type or size); a
// failure is logged and the outputs keep their previous content.

#include <opencv2/core/cuda.hpp>

#include "ZidaDuzuvuvaViv/Cuda/kernels/cuda_kor.h"

namespace kor {
namespace cuda_kor_seamless {

// fisheye2Line(x, y) = lens rectangle `pano` (outWidth x outHeight) sampled
// bilinearly at sphere2Line(x, y), x wrapped round the panorama, y clamped;
// over beltWidth x beltHeight belt pixels. Waits for the device.
int mapMerge(const cv::cuda::GpuMat& sphere2Line, const cv::cuda::GpuMat& pano, cv::cuda::GpuMat& fisheye2Line,
             int beltWidth, int beltHeight, int outWidth, int outHeight);

// Cuts every row of the left map right of the middle column, and of the
// right map left of it, at the first jump of the lens-image x larger than
// 0.005. The two maps must have one size. Waits for the device.
int filterFisheye2LineMap(cv::cuda::GpuMat& leftFisheye2Line, cv::cuda::GpuMat& rightFisheye2Line);

// Refines the lens rectangle `pano` of the panorama map inside the blend
// zone with the belt displacement field `flow`; entries outside the zone,
// or whose refined position has no valid source, are kept. Runs on
// `stream`; waits only on the default stream.
int gpu_getLineSphereMap(const cv::cuda::GpuMat& fisheye2Line, const cv::cuda::GpuMat& flow,
                         const cv::cuda::GpuMat& beltWeight, const cv::cuda::GpuMat& line2Sphere,
                         cv::cuda::GpuMat& pano, int beltWidth, int beltHeight, int outWidth, int outHeight,
                         cuda::Stream stream = nullptr);

// In place, for one image holding both lenses side by side: x of the upper
// half's entries halved, of the lower half's x / 2 + 0.5 (x <= 0 stays).
// Waits for the device.
int convertFisheye2SphereMap_57KTo4K(cv::cuda::GpuMat& map);

}  // namespace cuda_kor_seamless
}  // namespace kor
