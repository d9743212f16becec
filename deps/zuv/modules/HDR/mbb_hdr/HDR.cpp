#include "HDR/mbb_hdr/HDR.h"

#include <algorithm>

#include "HDR/mbb_hdr/GDF_HDR.h"
#include "HDR/mbb_hdr/MBB_HDR.h"
#include "ZidaDuzuvuvaViv/common/RunThreads.h"
#include "llog/llog.h"

namespace zuv {
namespace {

// destination = source with every channel pushed from its pixel's mean by
// `factor`; the two may be one image. Eight threads over byte ranges that
// start on pixel boundaries.
void boostInto(const cv::Mat& source, cv::Mat& destination, float factor) {
  const size_t n = source.total() * 3, d = ((n / 8 + 3) / 3) * 3;
  const uchar* in = source.data;
  uchar* out = destination.data;
  detail::runThreads(8, [&](int i) {
    const size_t end = std::min(d * (i + 1), n);
    for (size_t p = std::min(d * i, n); p < end; p += 3) {
      const uchar* c = in + p;
      const float m = float(c[0] + c[1] + c[2]) / 3.f;
      for (int k = 0; k < 3; ++k) {
        const int v = int((float(c[k]) - m) * factor + m);
        out[p + k] = uchar(std::min(255, std::max(0, v)));
      }
    }
  });
}

}  // namespace

HDR::HDR() = default;

int HDR::process(const std::vector<cv::Mat>& exposures, cv::Mat& output) {
  // A refused merge leaves `result` as it was; a merge reuses its storage.
  bool merged = false;
  if (method == 0 || method == 2) {
    MBB_HDR fusion;
    if (customCentreSet) {
      fusion.customCentreSet = true;
      fusion.customCentre = customCentre;
    }
    fusion.toneMappingMethod = method == 0 ? 1 : 2;
    fusion.deghost = deghost;
    merged = fusion.run(exposures, result) == 1;
  } else if (method == 1) {
    GDF_HDR fusion;
    fusion.deghost = deghost;
    merged = fusion.run(exposures, result) == 0;
  } else {
    LOG(ERROR) << "HDR: unknown method " << method;
    return -1;
  }
  if (!merged || result.empty()) {
    LOG(ERROR) << "HDR: method " << method << " merged nothing";
    return -1;
  }
  if (method == 2) {
    result.copyTo(output);
  } else {
    output.create(result.size(), CV_8UC3);
    if (output.isContinuous()) {
      boostInto(result, output, saturation);
    } else {  // the caller's region of a larger image
      for (int y = 0; y < result.rows; ++y) {
        cv::Mat row = output.row(y);
        boostInto(result.row(y), row, saturation);
      }
    }
  }
  return 0;
}

int saturationBoost(cv::Mat& image, float factor) {
  if (image.type() != CV_8UC3 || !image.isContinuous()) {
    LOG(ERROR) << "saturation boost: needs a continuous 8-bit three-channel image";
    return -1;
  }
  boostInto(image, image, factor);
  return 0;
}

}  // namespace zuv
