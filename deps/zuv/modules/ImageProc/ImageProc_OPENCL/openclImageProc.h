#pragma once

// The OpenCL backend of the image adjustments: OpenCV's OpenCL layer on
// cv::UMat, kernels built from the program texts compiled into the library.
// Each host function adjusts src into dst (which the entry point has made a
// copy of src); images that are not densely packed go through packed copies.
//
// Results: 0 done, -2 the program or kernel did not build, -3 an argument
// was refused, -4 the run failed, -5 the blur was handed an image that is not
// 8-bit three-channel. Each failure is logged. Results truncate where the CPU
// rounds.

#include <opencv2/core.hpp>

#include "ImageProc/ToneCurve.h"

namespace zuv {
namespace openclImageProc {

int brightnessConstrast(const cv::UMat& src, cv::UMat& dst, float factor, float brightness);
int colortTintAndTemperature(const cv::UMat& src, cv::UMat& dst, float tint, float temperature);
int highlightAndShadow(const cv::UMat& src, cv::UMat& dst, const imageProc::ToneTable& table);
int saturation(const cv::UMat& src, cv::UMat& dst, float s);
// Bounds (5 x 5) and blur, then the bounded blend; the first failing step's code.
int clarity(const cv::UMat& src, cv::UMat& dst, float amount, int window, float sigma, int threshold);
int unsharpMask(const cv::UMat& src, cv::UMat& dst, float amount, int window, float sigma, int threshold);

// Separable Gaussian blur, mirrored borders; 8-bit three-channel only (-5).
int gaussianBlur(const cv::UMat& src, cv::UMat& dst, cv::Size window, double sigmaX, double sigmaY);
// Per-channel maximum and minimum over the window, mirrored borders; only
// 8-bit three-channel images are filtered (others: 0, outputs sized only).
int dilateErode(const cv::UMat& src, cv::UMat& maxImg, cv::UMat& minImg, int width, int height);

// OpenCV's Gaussian kernel rule; a window side <= 0 comes from sigma
// (factor 3 for 8-bit, 4 otherwise, halves to even, forced odd). A window
// that is not positive and odd raises cv::Error::StsAssert (-215).
void createGaussianKernels(cv::Mat& kx, cv::Mat& ky, int type, cv::Size& ksize, double sigma1, double sigma2);

}  // namespace openclImageProc
}  // namespace zuv
