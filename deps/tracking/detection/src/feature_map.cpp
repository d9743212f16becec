/*
 * Holds a network output as one contiguous float matrix and derives four extents and strides from
 * it, so that at() needs a single sum of products.
 */
#include "detection/feature_map.h"

namespace bva {

MNNFeatureMap::MNNFeatureMap(const cv::Mat& output) {
  if (output.depth() == CV_32F && output.channels() == 1) {
    host_ = output;
  } else {
    output.reshape(1, output.dims, output.size.p).convertTo(host_, CV_32F);
  }
  if (!host_.isContinuous()) host_ = host_.clone();
  const int dims = host_.dims;
  const int first = 4 - std::min(dims, 4);
  // Right-aligned: the last extents of the output fill the last entries.
  for (int i = 0; i < 4; ++i) {
    shape_[i] = 1;
    strides_[i] = 0;
  }
  for (int i = first; i < 4; ++i) {
    const int d = dims - 4 + i;
    shape_[i] = host_.size[d];
    strides_[i] = host_.step[d] / sizeof(float);
  }
  // Absent leading extents still get a whole-block stride: (3, 4, 5) gives 60, 20, 5, 1.
  for (int i = first - 1; i >= 0; --i) strides_[i] = strides_[i + 1] * shape_[i + 1];
  data_ = host_.ptr<float>();
}

}  // namespace bva
