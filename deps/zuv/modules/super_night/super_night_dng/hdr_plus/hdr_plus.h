#pragma once

// Turns one stacked raw frame into an 8-bit colour photograph.
//
//   zuv::HDR_Plus merger;
//   merger.params = records[0];                       // levels, layout, neutral, colour matrix
//   merger.SetExposureScales({0.25f, 0.5f, 1.f, 2.f, 4.f});
//   cv::Mat photo;
//   merger.ProcessRawBracket(stack, photo);           // CV_8UC3 B, G, R
//
// The frame is a white-balanced, black-subtracted CV_16UC1 mosaic in
// 0 .. whiteLevel - blackLevel. It is demosaiced, taken from camera RGB to
// linear sRGB, turned into one gamma-encoded 8-bit exposure per scale and
// merged by the HDR facade (multi-band fusion, no ghost suppression).

#include <vector>

#include <opencv2/core.hpp>

#include "dng/dng/Dng.h"

namespace zuv {

class HDR_Plus {
 public:
  HDR_Plus();
  ~HDR_Plus();

  // Replaces the exposure scales with a copy of `scales`, in order.
  void SetExposureScales(const std::vector<float>& scales);

  // Does nothing for an empty frame or one that is not CV_16UC1; writes
  // "input dng params is error" to standard output and does nothing else
  // when params.whiteLevel is 0 (or the range is below 1). Otherwise the
  // 8-bit colour result replaces `output`.
  void ProcessRawBracket(const cv::Mat& raw, cv::Mat& output);

  DngParams params;  // raw parameters of the burst, written by the caller
  std::vector<float> exposureScales{1.f, 0.5f, 2.f, 0.25f, 4.f};
};

}  // namespace zuv
