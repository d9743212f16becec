#pragma once

// Frames and pictures for the frame-conversion tests.

#include <cstdint>
#include <memory>

#include <opencv2/core.hpp>

extern "C" {
#include <libavutil/frame.h>
}

#include "av_toolbox/frame_utils.h"

namespace atelier {
namespace test {

// A smooth BGR picture, constant over each 2 x 2 block so that every way
// of sub-sampling chroma agrees (also at an odd last column or row).
inline cv::Mat BlockPicture(int width, int height, int seed = 0) {
  cv::Mat m(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int bx = x / 2, by = y / 2;
      m.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uint8_t>(30 + (bx * 3 + seed) % 190),
                                        static_cast<uint8_t>(40 + (by * 5 + bx + seed * 7) % 170),
                                        static_cast<uint8_t>(20 + (bx * by + seed * 3) % 200));
    }
  }
  return m;
}

// A planar or semi-planar 8-bit frame with smooth, distinct plane values.
inline std::shared_ptr<AVFrame> PatternFrame(int width, int height, int format, int align = 32) {
  auto f = kor::NewVideoAVFrame(width, height, format, align);
  for (int p = 0; p < 4 && f->data[p]; ++p) {
    const int rows = p == 0 ? height : (format == AV_PIX_FMT_YUVJ422P ? height : (height + 1) / 2);
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < f->linesize[p]; ++x) {
        f->data[p][y * f->linesize[p] + x] =
            static_cast<uint8_t>(p == 0 ? 40 + (x + 2 * y) % 170 : 90 + ((x / 2) * (p + 1) + y) % 80);
      }
    }
  }
  return f;
}

inline int MaxDifference(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return 1 << 20;
  cv::Mat d;
  cv::absdiff(a, b, d);
  double mx = 0;
  cv::minMaxLoc(d.reshape(1), nullptr, &mx);
  return static_cast<int>(mx);
}

// One plane of a frame as a matrix view (8-bit samples, `cols` columns).
inline cv::Mat PlaneView(const AVFrame& f, int plane, int rows, int cols, int type = CV_8UC1) {
  return cv::Mat(rows, cols, type, f.data[plane], f.linesize[plane]);
}

}  // namespace test
}  // namespace atelier
