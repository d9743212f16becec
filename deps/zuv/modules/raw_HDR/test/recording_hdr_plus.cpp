/*
 * Supplies HDR_Plus members for tests: ProcessRawBracket appends the current scales, record and a
 * deep copy of the raw to one process-wide list, then outputs uniform grey, so callers can check
 * the hand-over.
 */
#include "raw_HDR/test/recording_hdr_plus.h"

#include "super_night/super_night_dng/hdr_plus/hdr_plus.h"

namespace raw_hdr_test {

std::vector<MergerCall>& MergerCalls() {
  static std::vector<MergerCall> calls;
  return calls;
}

}  // namespace raw_hdr_test

namespace zuv {

HDR_Plus::HDR_Plus() = default;
HDR_Plus::~HDR_Plus() = default;

void HDR_Plus::SetExposureScales(const std::vector<float>& scales) { exposureScales = scales; }

void HDR_Plus::ProcessRawBracket(const cv::Mat& raw, cv::Mat& output) {
  raw_hdr_test::MergerCalls().push_back({exposureScales, params, raw.clone()});
  output = cv::Mat(raw.size(), CV_8UC3, cv::Scalar::all(128));
}

}  // namespace zuv
