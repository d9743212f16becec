/*
 * Converts the picture to I420, filters each chroma plane at half its size and writes it back into
 * the same buffer, so the luma samples reach the final conversion untouched.
 */
#include "super_night/private/chromaSmoothing.h"

#include <utility>

#include <opencv2/imgproc.hpp>

#include "HDR/mbb_hdr/mbb_hdr.h"

namespace zuv {

void ChromaSmoothing::apply(cv::Mat& bgr) {
  cv::cvtColor(bgr, yuv, cv::COLOR_BGR2YUV_I420);
  const int h = bgr.rows, w = bgr.cols, ch = h / 2, cw = w / 2;
  // I420: after the luma, the U then the V plane, each cw x ch, packed.
  cv::Mat chroma = yuv.rowRange(h, yuv.rows);
  // For an 8 x 4 picture cw is 4 and ch is 2, so V starts 8 bytes in. Both headers alias yuv, so
  // the copies back change it.
  cv::Mat uIn(ch, cw, CV_8U, chroma.data), vIn(ch, cw, CV_8U, chroma.data + size_t(cw) * ch);
  uIn.copyTo(u);
  vIn.copyTo(v);
  for (auto planes : {std::make_pair(&u, &uHalf), std::make_pair(&v, &vHalf)}) {
    cv::resize(*planes.first, *planes.second, cv::Size(cw / 2, ch / 2), 0, 0, cv::INTER_LINEAR);
    selfGuidedFilter(*planes.second, 11, 0.0002);
    cv::resize(*planes.second, *planes.first, cv::Size(cw, ch), 0, 0, cv::INTER_LINEAR);
  }
  u.copyTo(uIn);
  v.copyTo(vIn);
  cv::cvtColor(yuv, bgr, cv::COLOR_YUV2BGR_I420);
}

}  // namespace zuv
