/*
 * Splits a logo given as one image into a BGR plane and an alpha plane and hands both to
 * setLogoImages; an unsupported channel count is logged and leaves the logo set before in place.
 */
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBGR/TemplateBlenderBGR.h"

#include <opencv2/imgproc.hpp>

#include "llog/llog.h"

namespace kor {

void TemplateBlenderBGR::setLogoImage(cv::InputArray logo) {
  cv::Mat image = logo.getMat();
  const int c = image.channels();
  cv::Mat alpha;
  if (c == 4) {
    std::vector<cv::Mat> planes;
    cv::split(image, planes);
    alpha = planes[3];
    planes.resize(3);
    cv::merge(planes, image);
  } else if (c == 1) {
    cv::cvtColor(image, image, cv::COLOR_GRAY2BGR);
  } else if (c != 3) {
    LOG(INFO) << "kor::TemplateBlenderBGR::setLogoImage" << "setLogoImage channels = " << c << ", not supported!";
    return;
  }
  if (alpha.empty()) alpha = cv::Mat(image.size(), CV_8UC1, cv::Scalar(255));
  setLogoImages({image}, {alpha});
}

}  // namespace kor
