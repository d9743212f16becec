#include "isp/ToneLut.h"

#include <algorithm>
#include <thread>

namespace zuv {
namespace isp {

Status ApplyLutU16(cv::InputArray input, cv::OutputArray output, std::vector<uint16_t> table) {
  if (input.kind() != cv::_InputArray::MAT || output.kind() != cv::_InputArray::MAT) return Status(kNotImplement);
  const cv::Mat src = input.getMat();
  cv::Mat& dst = output.getMatRef();
  if (table.empty() || src.rows != dst.rows || src.cols != dst.cols || src.channels() != dst.channels() ||
      src.depth() != CV_16U || dst.depth() != CV_16U || !src.isContinuous() || !dst.isContinuous())
    return Status(kInvalidParam);
  const size_t last = table.size() - 1;
  const size_t width = static_cast<size_t>(src.cols) * static_cast<size_t>(src.channels());
  const int band = (src.rows + 7) / 8;
  std::vector<std::thread> threads;
  for (int k = 0; k < 8; ++k) {
    const int begin = std::min(k * band, src.rows);
    const int end = k == 7 ? src.rows : std::min((k + 1) * band, src.rows);
    threads.emplace_back([&, begin, end]() {
      for (int i = begin; i < end; ++i) {
        const uint16_t* in = src.ptr<uint16_t>(i);
        uint16_t* out = dst.ptr<uint16_t>(i);
        for (size_t j = 0; j < width; ++j) out[j] = table[std::min(static_cast<size_t>(in[j]), last)];
      }
    });
  }
  for (auto& t : threads) t.join();
  return Status(kOk);
}

}  // namespace isp
}  // namespace zuv
