/*
 * Blends the four pixels around a position, weighted by its fractional parts, separately for each
 * channel.
 */
#include "ZidaDuzuvuvaViv/common/BilinearSample.h"

#include <algorithm>

namespace kor {

void bilinearSample(const cv::Mat& src, cv::Point2f p, float* out, int cn) {
  // Whole numbers fall on pixels. At the last column fx is 0 and x1 equals x0, so that pixel comes
  // back unchanged.
  const float x = std::min(std::max(p.x, 0.f), float(src.cols - 1));
  const float y = std::min(std::max(p.y, 0.f), float(src.rows - 1));
  const int x0 = int(x), y0 = int(y);
  const int x1 = std::min(x0 + 1, src.cols - 1), y1 = std::min(y0 + 1, src.rows - 1);
  const float fx = x - x0, fy = y - y0;
  const float* r0 = src.ptr<float>(y0);
  const float* r1 = src.ptr<float>(y1);
  for (int c = 0; c < cn; ++c)
    out[c] = (1 - fx) * (1 - fy) * r0[x0 * cn + c] + fx * (1 - fy) * r0[x1 * cn + c] + (1 - fx) * fy * r1[x0 * cn + c] +
             fx * fy * r1[x1 * cn + c];
}

}  // namespace kor
