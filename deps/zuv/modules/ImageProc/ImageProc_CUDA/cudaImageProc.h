#pragma once

// The CUDA backend of the image adjustments on cv::cuda::GpuMat headers over
// CUDA runtime memory (this OpenCV has no CUDA module). Every launch and
// runtime result is checked: a failure is logged and answers -1. Without a
// driver (as here) every call fails that way before writing anything.

#include <opencv2/core.hpp>
#include <opencv2/core/cuda.hpp>

#include "ImageProc/ToneCurve.h"

namespace zuv {
namespace cudaImageProc {

// dst = src on the device; dst is (re)allocated unless it already has src's
// size and type.
int copyInto(const cv::cuda::GpuMat& src, cv::cuda::GpuMat& dst);

int brightnessConstrast(const cv::cuda::GpuMat& src, cv::cuda::GpuMat& dst, float factor, float brightness);
int colortTintAndTemperature(const cv::cuda::GpuMat& src, cv::cuda::GpuMat& dst, float tint, float temperature);
int highlightAndShadow(const cv::cuda::GpuMat& src, cv::cuda::GpuMat& dst, const imageProc::ToneTable& table);
int saturation(const cv::cuda::GpuMat& src, cv::cuda::GpuMat& dst, float s);
// 8-bit three-channel only (-10): its blur and bounds are 8-bit steps.
int clarity(const cv::cuda::GpuMat& src, cv::cuda::GpuMat& dst, float amount, int window, float sigma,
            int threshold);
int unsharpMask(const cv::cuda::GpuMat& src, cv::cuda::GpuMat& dst, float amount, int window, float sigma,
                int threshold);

// OpenCV's Gaussian kernel rule, window sides from sigma rounded halves away
// from zero; an even or non-positive window raises cv::Error::StsAssert.
void createGaussianKernels(cv::Mat& kx, cv::Mat& ky, int type, cv::Size& ksize, double sigma1, double sigma2);

}  // namespace cudaImageProc
}  // namespace zuv
