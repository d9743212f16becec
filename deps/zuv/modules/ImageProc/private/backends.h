#pragma once

// The host functions of each adjustment's three backends, called by the
// entry points after src has been copied into dst. Values are the entry
// points' derived ones (contrast factor, blend weight, tone table, ...).

#include <opencv2/core.hpp>
#include <opencv2/core/cuda.hpp>

#include "ImageProc/ToneCurve.h"

namespace zuv {
namespace imageProc {
namespace cpu {

int brightnessConstrast(const cv::Mat& src, cv::Mat& dst, float factor, float brightness);
int clarity(const cv::Mat& src, cv::Mat& dst, float amount, int window, float sigma, int threshold);
int colortTintAndTemperature(const cv::Mat& src, cv::Mat& dst, float tint, float temperature);
int highlightAndShadow(const cv::Mat& src, cv::Mat& dst, const ToneTable& table);
int saturation(const cv::Mat& src, cv::Mat& dst, float s);
int unsharpMask(const cv::Mat& src, cv::Mat& dst, float amount, int window, float sigma, int threshold);

}  // namespace cpu
}  // namespace imageProc
}  // namespace zuv
