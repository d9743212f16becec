#pragma once

// The image helpers of the single-object tracker: cutting a window round a
// centre out of a frame, the mode-selected resize, and the enhancement steps
// applied to search patches (luma equalisation, unsharp mask) and to the
// occlusion model's patches (grey-world balance). Stateless free functions.

#include <opencv2/core.hpp>

#include <string>

namespace bva {

// Writes the crop-size window centred on `centre` (frame pixels) resized to
// `outputSize`. The crop is at least 2 x 2; where it leaves the frame the
// border is replicated, and at least one column and one row always lie
// inside the frame.
void extractPatch(const cv::Mat& frame, cv::Point2f centre, cv::Size outputSize, cv::Size cropSize,
                  cv::Mat& output);

// "linear" (bilinear), "antialias" (area) or "auto" (bilinear when the target
// is wider than the source, else area). Any other text leaves `dst` as it is.
void resizeWithMode(const cv::Mat& src, cv::Mat& dst, cv::Size size, const std::string& mode);

// Histogram equalisation of a grey patch, or of the luma alone of a colour one.
void equalizePatch(const cv::Mat& src, cv::Mat& dst);

// Unsharp mask: 1.5 x source - 0.5 x Gaussian blur of sigma 3.
void sharpenPatch(const cv::Mat& src, cv::Mat& dst);

// Scales each channel of a 3-channel patch so that its mean becomes the mean
// of the three channel means.
void greyWorldBalance(const cv::Mat& src, cv::Mat& dst);

}  // namespace bva
