#include "HDR/mbb_hdr/HDR.h"

#include <algorithm>

#include "HDR/mbb_hdr/GDF_HDR.h"
#include "HDR/mbb_hdr/MBB_HDR.h"
#include "ZidaDuzuvuvaViv/common/RunThreads.h"
#include "llog/llog.h"

namespace zuv {

HDR::HDR() = default;

int HDR::process(const std::vector<cv::Mat>& exposures, cv::Mat& output) {
  cv::Mat merged;
  if (method == 0 || method == 2) {
    MBB_HDR fusion;
    if (customCentreSet) {
      fusion.customCentreSet = true;
      fusion.customCentre = customCentre;
    }
    fusion.toneMappingMethod = method == 0 ? 1 : 2;
    fusion.deghost = deghost;
    if (fusion.run(exposures, merged) != 1) merged.release();
  } else if (method == 1) {
    GDF_HDR fusion;
    fusion.deghost = deghost;
    if (fusion.run(exposures, merged) != 0) merged.release();
  } else {
    LOG(ERROR) << "HDR: unknown method " << method;
    return -1;
  }
  if (merged.empty()) {
    LOG(ERROR) << "HDR: method " << method << " merged nothing";
    return -1;
  }
  result = merged;
  result.copyTo(output);
  if (method != 2) saturationBoost(output, saturation);
  return 0;
}

int saturationBoost(cv::Mat& image, float factor) {
  if (image.type() != CV_8UC3 || !image.isContinuous()) {
    LOG(ERROR) << "saturation boost: needs a continuous 8-bit three-channel image";
    return -1;
  }
  const size_t n = image.total() * 3, d = ((n / 8 + 3) / 3) * 3;
  uchar* data = image.data;
  detail::runThreads(8, [&](int i) {
    const size_t end = std::min(d * (i + 1), n);
    for (size_t p = std::min(d * i, n); p < end; p += 3) {
      uchar* c = data + p;
      const float m = float(c[0] + c[1] + c[2]) / 3.f;
      for (int k = 0; k < 3; ++k) {
        const int v = int((float(c[k]) - m) * factor + m);
        c[k] = uchar(std::min(255, std::max(0, v)));
      }
    }
  });
  return 0;
}

}  // namespace zuv
