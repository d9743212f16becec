#pragma once

// Dewarp of lens images through normalised remap tables on the GPU: every
// output pixel takes the bilinear colour of the source at (u * width,
// v * height), clamped to the source's edge, truncated toward zero.

#include <opencv2/core.hpp>

namespace kor {
namespace opencl_kor {

// src and dst CV_8UC1 or CV_8UC2; map CV_32FC2 (any grid: a coarse table is
// spread over dst). Other types leave dst untouched.
void mapImageNorm(const cv::UMat& src, cv::UMat& dst, const cv::UMat& map);

// Only the pixels whose mask is set are written; the table grid is the mask's
// size, and `index` picks slice `index` of a stacked table. dst CV_8UC3 or
// CV_16UC1. 0, or -2/-3/-4/-5 with an error line.
int mapMaskImageNorm(const cv::UMat& src, cv::UMat& dst, const cv::UMat& map, const cv::UMat& mask, int index);

}  // namespace opencl_kor
}  // namespace kor
