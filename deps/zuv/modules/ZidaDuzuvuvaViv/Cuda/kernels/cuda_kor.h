#pragma once

// Remap of a GPU image through a normalised map (x and y divided by the
// source width and height; (0, 0) reads the top-left pixel).
//
//   kor::cuda_kor::mapImageNorm(lens, belt, fisheye2Line, 1.0f, stream);
//
// The destination is allocated by the caller; nothing here allocates. The
// result is the CUDA status of the launch (and of the wait for the device
// on the default stream): 0 on success; a failure is logged once per call
// and leaves the destination as it was. Without a CUDA build every call
// answers "CUDA is not available".

#include <opencv2/core/cuda.hpp>

namespace kor {
namespace cuda {

// A CUDA runtime stream (cudaStream_t); null is the default stream, whose
// work is waited for before a wrapper returns.
using Stream = void*;

// The status a wrapper returns for arguments it refuses before any launch.
constexpr int kRefused = 1;

}  // namespace cuda

namespace cuda_kor {

// Sources CV_8UC1/2/3 into a destination of the same type, or CV_16UC1/2/3
// into CV_8U with the same channels, scaled by `scale`. A map of another
// size than the destination is sampled bilinearly. Any other source type
// prints "not supported mapImageNorm type" and launches nothing.
int mapImageNorm(const cv::cuda::GpuMat& src, cv::cuda::GpuMat& dst, const cv::cuda::GpuMat& map, float scale,
                 cuda::Stream stream = nullptr);

}  // namespace cuda_kor
}  // namespace kor
