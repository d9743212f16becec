#pragma once

// A 16-bit lookup table applied to 16-bit host images on eight threads.
//
//   zuv::isp::ApplyLutU16(grey16, grey16, table);   // in place

#include <cstdint>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>

#include "llog/status.h"

namespace zuv {
namespace isp {

// Runs fn(begin, end) over eight row bands of `rows` on eight threads:
// band k (k < 7) is rows [k b, (k + 1) b) with b = (rows + 7) / 8, band 7 the
// rest; returns when all are done.
void ForEachRowBand(int rows, const std::function<void(int, int)>& fn);

// dst = table[min(src, last index)] for a continuous 16-bit src and a dst of
// its size and channels, on ForEachRowBand; the table must not be empty.
template <typename Out>
void MapThroughTable(const cv::Mat& src, cv::Mat& dst, const std::vector<Out>& table) {
  const size_t last = table.size() - 1;
  const size_t width = static_cast<size_t>(src.cols) * static_cast<size_t>(src.channels());
  ForEachRowBand(src.rows, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      const uint16_t* in = src.ptr<uint16_t>(i);
      Out* out = dst.ptr<Out>(i);
      for (size_t j = 0; j < width; ++j) out[j] = table[in[j] < last ? in[j] : last];
    }
  });
}

// output = table[min(input, last index)], element by element (rows x
// columns x channels). -2 unless both are host matrices; -10 for an empty
// table, another size or channel count, a depth other than 16 bits or a
// non-continuous image. The output is untouched on failure; it may be the
// input.
Status ApplyLutU16(cv::InputArray input, cv::OutputArray output, std::vector<uint16_t> table);

}  // namespace isp
}  // namespace zuv
