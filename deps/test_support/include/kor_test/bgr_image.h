#pragma once

// A Qt picture as OpenCV's 8-bit BGR image, for tests that compare what a
// widget shows with OpenCV (targets that see Qt Gui and OpenCV imgproc):
//
//   const cv::Mat shown = kor_test::BgrOf(view->grabFramebuffer());

#include <QImage>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace kor_test {

// A copy: the result does not share `image`'s pixels.
inline cv::Mat BgrOf(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  cv::Mat wrapped(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.bits()), rgb.bytesPerLine());
  cv::Mat bgr;
  cv::cvtColor(wrapped, bgr, cv::COLOR_RGB2BGR);
  return bgr;
}

}  // namespace kor_test
