#pragma once

// The night-mode photo: a burst of nine 8-bit BGR shots of one scene merged
// into one finished photograph.
//
//   zuv::superNight night;
//   night.computeType = zuv::kComputeCpu;
//   cv::Mat photo;
//   zuv::Status s = night.run(burst, photo);   // burst: 9 CV_8UC3 images, even sizes
//
// Shots 1 to 8 (1 the reference) are denoised over time into one clean
// frame; a brightened copy of it is chroma-smoothed and DCT-denoised; shot
// 0 as taken, the clean frame and the bright copy are merged by exposure
// fusion, and local contrast (clarity 50) finishes the photograph.
//
// The burst is consumed: reordered, shortened to eight and its images
// released. Statuses: -10 for a burst of another size than nine ("input
// images count:" logged, the images untouched); -5 when `canceled` is seen
// (the output holds what the last finished step wrote); -4 with the text of
// an exception below (an odd size gives OpenCV's); the sequence denoise's
// own status when it cannot open.

#include <atomic>
#include <vector>

#include <opencv2/core.hpp>

#include "llog/status.h"

namespace zuv {

class superNight {
 public:
  Status run(std::vector<cv::Mat>& burst, cv::Mat& out);
  Status runImpl(std::vector<cv::Mat>& burst, cv::Mat& out);

  // The exponent p in [0.5, 0.8] that takes the picture's mean to 90 (a mean
  // of at least 32 assumed), and every byte through min(255 (i / 255)^p,
  // 2 i / p). In place.
  float brightenImage(cv::Mat& image);
  // The U and V planes halved, self-guided smoothed and enlarged back.
  void smoothChroma(cv::Mat& image);

  std::atomic<bool> canceled{false};
  int computeType = kComputeCpu;  // for the temporal denoise
};

}  // namespace zuv
