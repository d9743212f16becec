#pragma once

// The CUDA launches of the adjustment kernels behind plain signatures: each
// starts one kernel on the default stream in 16 x 16 blocks over the image
// and returns the launch's CUDA error code (0 success).

#include <cstddef>

namespace zuv {
namespace cudaImageProc {
namespace launch {

// A pitched device image (or a float vector: one column of `rows`).
struct Image {
  void* data;
  size_t step;  // bytes per row
  int rows, cols;
};

int brightnessConstrast8u(const Image& src, const Image& dst, float factor, float brightness);
int brightnessConstrast16u(const Image& src, const Image& dst, float factor, float brightness);
int colortTintAndTemperature(const Image& src, const Image& dst, float tint, float temperature);
int highlightAndShadow(const Image& src, const Image& dst, const Image& table);
int saturation(const Image& src, const Image& dst, float s);
int gaussianBlurX(const Image& src, const Image& dst, const Image& kernel);
int gaussianBlurY(const Image& src, const Image& dst, const Image& kernel);
int dilateErode(const Image& src, const Image& maxImg, const Image& minImg, int width, int height);
int clarity8u(const Image& src, const Image& blurred, const Image& maxImg, const Image& minImg, const Image& dst,
              float amount, int threshold);
int clarity16u(const Image& src, const Image& blurred, const Image& maxImg, const Image& minImg, const Image& dst,
               float amount, int threshold);
// The unsharp mask (greys are 8-bit one-channel).
int unsharp(const Image& src, const Image& blurred, const Image& grey, const Image& greyBlurred, const Image& dst,
            float amount, int threshold);

}  // namespace launch
}  // namespace cudaImageProc
}  // namespace zuv
