/*
 * Converts a logo to YUV planes and passes them on in the NV12 layout; the converter also serves
 * the planar blender.
 */
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderNV12/TemplateBlenderNV12.h"

#include <opencv2/imgproc.hpp>

#include "llog/llog.h"

namespace kor {

namespace detail {

bool logoToYuvPlanes(cv::InputArray logo, const char* who, std::vector<cv::Mat>& planes) {
  cv::Mat image = logo.getMat();
  const int c = image.channels();
  if (c == 4) {
    // Merging three channels back allocates a new image, so the caller's four-channel logo is not
    // overwritten.
    std::vector<cv::Mat> parts;
    cv::split(image, parts);
    parts.resize(3);
    cv::merge(parts, image);
  } else if (c == 1) {
    cv::cvtColor(image, image, cv::COLOR_GRAY2BGR);
  } else if (c != 3) {
    LOG(INFO) << who << "setLogoImage channels = " << c << ", not supported!";
    return false;
  }
  cv::Mat yuv;
  cv::cvtColor(image, yuv, cv::COLOR_BGR2YUV);
  cv::split(yuv, planes);
  return true;
}

}  // namespace detail

void TemplateBlenderNV12::setLogoImage(cv::InputArray logo) {
  std::vector<cv::Mat> yuv;
  // A rejected logo leaves the earlier one in place.
  if (!detail::logoToYuvPlanes(logo, "kor::TemplateBlenderNV12::setLogoImage", yuv)) return;
  const cv::Mat alpha(yuv[0].size(), CV_8UC1, cv::Scalar(255));
  cv::Mat uv;
  // U goes first, giving the U, V byte order of NV12.
  cv::merge(std::vector<cv::Mat>{yuv[1], yuv[2]}, uv);
  setLogoImages({yuv[0], uv}, {alpha, alpha});
}

}  // namespace kor
