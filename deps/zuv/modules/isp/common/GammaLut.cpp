/*
 * Builds an 8-bit gamma table with one entry per input level and maps 16-bit images through it on
 * the row bands of ToneLut. Samples above the table's maximum take its last entry.
 */
#include "isp/common/GammaLut.h"

#include <algorithm>
#include <cmath>

#include "isp/ToneLut.h"

namespace zuv {
namespace isp {

void MakeGammaLut(std::vector<uint8_t>& table, uint16_t maximum, bool sCurve) {
  const size_t size = static_cast<size_t>(maximum) + 1;
  if (table.size() != size) table.resize(size);
  // Leaving here avoids the division 0 / 0 below.
  if (maximum == 0) {
    table[0] = 0;
    return;
  }
  const float s = std::sin(1.428f);
  const float inv = 1.0f / s;
  for (size_t i = 0; i < size; ++i) {
    float c = std::pow(static_cast<float>(i) / static_cast<float>(maximum), 0.45454544f);
    // 2.856 is twice 1.428, so 0, 0.5 and 1 map to themselves. A maximum of 2 gives {0, 206, 255}
    // with the curve and {0, 186, 255} without.
    if (sCurve) c = (std::sin((c - 0.5f) * 2.856f) * inv + 1.0f) * 0.5f;
    // Adding 0.5 makes the truncating cast round to nearest; the limit keeps full scale, 255.5, at
    // 255.
    const float v = std::min(255.0f, std::max(0.0f, c * 255.0f + 0.5f));
    table[i] = static_cast<uint8_t>(v);
  }
}

Status ApplyLut(cv::InputArray source, cv::OutputArray destination, std::vector<uint8_t> table) {
  if (source.kind() != cv::_InputArray::MAT || destination.kind() != cv::_InputArray::MAT) return Status(kNotImplement);
  const cv::Mat src = source.getMat();
  cv::Mat& dst = destination.getMatRef();
  if (src.rows != dst.rows || src.cols != dst.cols || src.channels() != dst.channels() || !src.isContinuous() ||
      !dst.isContinuous() || src.depth() != CV_16U || dst.depth() != CV_8U || table.empty())
    return Status(kInvalidParam);
  MapThroughTable(src, dst, table);
  return Status(kOk);
}

}  // namespace isp
}  // namespace zuv
