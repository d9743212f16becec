#pragma once

// A recording stand-in for the raw bracket merger: what the stacker handed
// over, and a grey 8-bit colour image of the frame's size as its result.

#include <vector>

#include <opencv2/core.hpp>

#include "dng/dng/Dng.h"

namespace raw_hdr_test {

struct MergerCall {
  std::vector<float> scales;
  zuv::DngParams params;
  cv::Mat raw;
};

// Calls since the last Reset, in order.
std::vector<MergerCall>& MergerCalls();

}  // namespace raw_hdr_test
