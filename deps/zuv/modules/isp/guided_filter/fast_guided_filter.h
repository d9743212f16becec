#pragma once

// Fast guided filter: an edge-preserving smoothing whose output is, in every
// window, a linear function of a guide image fitted to the image filtered.
// The window statistics are computed on copies reduced by `scale`; only the
// two coefficient images are enlarged back.
//
//   // a one-channel float detail map filtered in place, guided by itself
//   zuv::isp::GuidedFilter(map, map, map, 8, 0.0005, 4, 65535);
//
// Host images (cv::Mat), continuous, CV_8U, CV_16U or CV_32F, one or three
// channels; a three-channel guide filters each channel of a three-channel
// source with its own channel. The box is k x k with k = 2 radius / scale + 1
// on the reduced images (reflect-101 border).
//
// `eps` is in units of the normalised range squared: 8-bit samples / 255,
// float samples as they are, 16-bit samples gamma-encoded (power 1 / 2.2 of
// value / maxValue) over 0..65535. 16-bit guide and source are re-encoded in
// place through that gamma table and stay encoded after the call (an image
// that is also `dst` ends holding the decoded result); values above
// `maxValue` count as `maxValue`. 8-bit calls ignore `maxValue`.
//
// `dst` may be `src`. A `dst` of another size or type is (re)created, with
// the warning "ALLOCATE MEMORY INSIDE, CONSIDERING INITILIZATION OUTSIDE!!".
//
// Statuses, each logged, with every image untouched: -2 "not implemtented. "
// for images that are not cv::Mat, -10 for different depths ("INPUT AND GUIDE
// DEPTH NOT MATCH!!") or sizes ("INPUT AND GUIDE SIZE NOT MATCH!!"), a scale
// below 1 or larger than a side, a maxValue outside 1..65535 for 16 bits, a
// guide, source or destination that is not continuous; -3 "type not
// supported" for other depths; -2 "not implemented yet" for a three-channel
// guide with a one-channel source; -3 "only supports 1 ot 3 channel image. "
// for any other channel count.

#include <opencv2/core.hpp>

#include "llog/status.h"

namespace zuv {
namespace isp {

Status GuidedFilter(cv::InputOutputArray guide, cv::InputOutputArray src, cv::OutputArray dst, int radius, double eps,
                    int scale, int maxValue);

}  // namespace isp
}  // namespace zuv
