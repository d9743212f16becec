#pragma once

// Photographic adjustments of a whole image, on the CPU, CUDA or OpenCL.
//
//   cv::Mat photo = ...;                              // 8-bit BGR
//   zuv::imageProc::clarity(photo, photo, 50);        // in place
//   cv::UMat u = photo.getUMat(cv::ACCESS_READ), out;
//   zuv::imageProc::saturation(u, out, -30);          // runs on OpenCL
//
// The container decides the backend: cv::Mat the CPU, cv::cuda::GpuMat CUDA,
// cv::UMat OpenCL; dst must be of the same kind. Each call first copies src
// into dst (dst takes src's size and type), returns 0 with that copy when the
// strengths are neutral, and otherwise adjusts from src into dst.
//
// Results: 0 done; -1 src (or dst) is none of the three kinds (-5 for
// unsharpMask), dst untouched; -10 an image type the adjustment cannot take
// (dst holds the copy); -1 a CUDA failure (no driver here); the OpenCL steps'
// -2 program build, -3 argument, -4 run, -5 blur of a type it cannot take.
// Every failure is one error line "<Name> Error code : <status>". OpenCV
// errors (such as an even blur window) pass through as exceptions.

#include <vector>

#include <opencv2/core.hpp>

namespace zuv {
namespace imageProc {

// Strengths -100..100 (clamped). Contrast c gives the factor 1 / (1 - k)
// (k = c / 250 >= 0) or 1 + k; brightness is added in pixel levels. 8- and
// 16-bit three-channel images (16-bit pivot 511.5); other types keep the copy.
int brightnessConstrast(cv::InputArray src, cv::OutputArray dst, int brightness, int contrast);

// Local contrast: dst = x src + (1 - x) blur (7 x 7, sigma 4), x = 1 + amount
// x 1.5 / 100 (not clamped), then bounded by the 5 x 5 minimum and maximum
// of src (which, in place, is already the blend). CPU: 8/16-bit, 1-4
// channels; CUDA and OpenCL: 8-bit three-channel.
int clarity(cv::InputArray src, cv::OutputArray dst, int amount);

// Tint (a shift of the YIQ Q axis) and temperature (a blend toward a warm
// soft-light filter); each -100..100. 8-bit three-channel only.
int colortTintAndTemperature(cv::InputArray src, cv::OutputArray dst, int tint, int temperature);

// Each channel value through the tone table of highlight x 0.64 and
// -shadow x 0.64 (positive values brighten). 8-bit three-channel only.
int highlightAndShadow(cv::InputArray src, cv::OutputArray dst, int highlight, int shadow);

// -100 turns every pixel grey at its lightness; grey pixels never change.
// 8-bit three-channel only.
int saturation(cv::InputArray src, cv::OutputArray dst, int amount);

// Sharpening (5 x 5 blur of sigma 8.154457) where the grey differs from the
// blurred grey by more than 10, weaker on bright pixels. 8-bit
// three-channel only.
int unsharpMask(cv::InputArray src, cv::OutputArray dst, int amount);

// dst = src through the table trunc((i / 255)^gamma x 255 + 0.5); 8-bit
// images of any channel count; -10 otherwise. Returns 0.
int gammaCorrection(const cv::Mat& src, cv::Mat& dst, double gamma);

// Per level the shares of pixels with that blue, green, red and lightness
// ((max + min + 1) >> 1), and a 128 x 256 picture of the three channels'
// bars over grey. 8-bit three-channel source; -10 otherwise.
int histogram(const cv::Mat& src, std::vector<cv::Vec4f>& hist, cv::Mat& picture);

// Purple-fringe reduction: blue loses its excess over green, red a third of
// that (at most its own excess). dst becomes a copy of src when its size or
// type differs or `keep` is 0; otherwise only its blue and red are written.
// -1 for an empty source, -10 for one that is not 8-bit three-channel.
int defringe(const cv::Mat& src, cv::Mat& dst, int keep);

}  // namespace imageProc
}  // namespace zuv
