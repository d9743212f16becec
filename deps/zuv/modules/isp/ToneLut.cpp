/*
 * Cuts an image's rows into eight bands, runs each on a thread of its own, and uses that to send
 * 16-bit images through a 16-bit table once kinds, sizes and depths have been checked.
 */
#include "isp/ToneLut.h"

#include <algorithm>
#include <thread>

namespace zuv {
namespace isp {

void ForEachRowBand(int rows, const std::function<void(int, int)>& fn) {
  // Rounding up makes early bands full and late ones short or empty: 20 rows give b = 3, band 6
  // gets rows 18 and 19, band 7 none.
  const int band = (rows + 7) / 8;
  std::vector<std::thread> threads;
  for (int k = 0; k < 8; ++k) {
    const int begin = std::min(k * band, rows);
    const int end = k == 7 ? rows : std::min((k + 1) * band, rows);
    threads.emplace_back(fn, begin, end);
  }
  // Joining before returning keeps objects that fn captured by reference alive while the threads
  // use them.
  for (auto& t : threads) t.join();
}

Status ApplyLutU16(cv::InputArray input, cv::OutputArray output, std::vector<uint16_t> table) {
  if (input.kind() != cv::_InputArray::MAT || output.kind() != cv::_InputArray::MAT) return Status(kNotImplement);
  const cv::Mat src = input.getMat();
  cv::Mat& dst = output.getMatRef();
  if (table.empty() || src.rows != dst.rows || src.cols != dst.cols || src.channels() != dst.channels() ||
      src.depth() != CV_16U || dst.depth() != CV_16U || !src.isContinuous() || !dst.isContinuous())
    return Status(kInvalidParam);
  MapThroughTable(src, dst, table);
  return Status(kOk);
}

}  // namespace isp
}  // namespace zuv
