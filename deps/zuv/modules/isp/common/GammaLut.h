#pragma once

// An 8-bit tone table for a 16-bit range (gamma 1/2.2, optionally with an
// S-curve) and its application to 16-bit images on eight threads.
//
//   std::vector<uint8_t> lut;
//   zuv::isp::MakeGammaLut(lut, whiteLevel, true);
//   cv::Mat grey8(grey16.size(), CV_8UC1);
//   zuv::isp::ApplyLut(grey16, grey8, lut);

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "llog/status.h"

namespace zuv {
namespace isp {

// Resizes the table to maximum + 1 entries; maximum 0 gives the table {0}.
void MakeGammaLut(std::vector<uint8_t>& table, uint16_t maximum, bool sCurve);

// destination = table[min(source, last index)]. The destination must be a
// CV_8U matrix already allocated with the source's size and channels, the
// source CV_16U; both continuous. -2 for array kinds other than a matrix,
// -10 for other depths, sizes, layouts or an empty table; the destination
// is then untouched.
Status ApplyLut(cv::InputArray source, cv::OutputArray destination, std::vector<uint8_t> table);

}  // namespace isp
}  // namespace zuv
