#pragma once

// A 16-bit lookup table applied to 16-bit host images on eight threads.
//
//   zuv::isp::ApplyLutU16(grey16, grey16, table);   // in place

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "llog/status.h"

namespace zuv {
namespace isp {

// output = table[min(input, last index)], element by element (rows x
// columns x channels). -2 unless both are host matrices; -10 for an empty
// table, another size or channel count, a depth other than 16 bits or a
// non-continuous image. The output is untouched on failure; it may be the
// input.
Status ApplyLutU16(cv::InputArray input, cv::OutputArray output, std::vector<uint16_t> table);

}  // namespace isp
}  // namespace zuv
