/*
 * Hands a logo to the base blender as three separate planes, using the NV12 blender's converter.
 */
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderYUV420P/TemplateBlenderYUV420P.h"

#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderNV12/TemplateBlenderNV12.h"

namespace kor {

void TemplateBlenderYUV420P::setLogoImage(cv::InputArray logo) {
  std::vector<cv::Mat> yuv;
  if (!detail::logoToYuvPlanes(logo, "kor::TemplateBlenderYUV420P::setLogoImage", yuv)) return;
  // All three list entries share this one matrix's pixels.
  const cv::Mat alpha(yuv[0].size(), CV_8UC1, cv::Scalar(255));
  setLogoImages({yuv[0], yuv[1], yuv[2]}, {alpha, alpha, alpha});
}

}  // namespace kor
