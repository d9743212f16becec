#include "super_night/super_night_dng/hdr_plus/hdr_plus.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>

#include "HDR/mbb_hdr/HDR.h"
#include "isp/Demosaic.h"
#include "isp/common/GammaLut.h"
#include "isp/common/common.h"
#include "llog/llog.h"

namespace zuv {

HDR_Plus::HDR_Plus() = default;
HDR_Plus::~HDR_Plus() = default;

void HDR_Plus::SetExposureScales(const std::vector<float>& scales) { exposureScales = scales; }

void HDR_Plus::ProcessRawBracket(const cv::Mat& raw, cv::Mat& output) {
  if (raw.empty() || raw.type() != CV_16UC1) return;
  const float range = params.whiteLevel - params.blackLevel;
  if (params.whiteLevel == 0 || !(range >= 1.f)) {
    std::cout << "input dng params is error" << std::endl;
    return;
  }
  const float top = std::min(range, 65535.f);
  cv::Mat colour;
  if (!isp::Demosaic::DemosaicOnce(raw, colour, params.rawType, top, 0, 0).ok()) return;
  isp::ConvertCameraRGB2SRGB(colour, static_cast<uint16_t>(top), params.colorMatrix);

  // Exposure s: value v reads as (v s / range)^(1/2.2), clipped at white.
  std::vector<cv::Mat> exposures;
  for (float scale : exposureScales) {
    if (!(scale > 0.f)) continue;
    const double span = std::min(65535.0, std::max(1.0, std::round(static_cast<double>(top) / scale)));
    std::vector<uint8_t> table;
    isp::MakeGammaLut(table, static_cast<uint16_t>(span), false);
    cv::Mat exposure(colour.size(), CV_8UC3);
    if (!isp::ApplyLut(colour, exposure, table).ok()) return;
    exposures.push_back(exposure);
  }
  if (exposures.empty()) return;
  HDR hdr;
  hdr.method = 0;
  hdr.deghost = false;
  cv::Mat merged;
  if (hdr.process(exposures, merged) != 0) {
    LOG(ERROR) << "raw bracket merge refused its exposures";
    return;
  }
  output = merged;
}

}  // namespace zuv
