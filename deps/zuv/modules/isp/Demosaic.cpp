/*
 * Turns a one-channel Bayer mosaic into a B, G, R image with OpenCV's cvtColor, and turns such an
 * image back into a mosaic by keeping one channel per pixel. The object's raw type picks the
 * conversion code in the first direction and the channel table in the second. Images that fail a
 * check are logged and the output is left alone.
 */
#include "isp/Demosaic.h"

#include <opencv2/imgproc.hpp>

#include "llog/llog.h"

namespace zuv {
namespace isp {

namespace {

// OpenCV names a Bayer layout by the second row's second and third sites.
int demosaicCode(int rawType) {
  switch (rawType) {
    // In RGGB the second row reads G B G B, so its second and third sites are B G and the OpenCV
    // code is BayerBG.
    case kRGGB: return cv::COLOR_BayerBG2BGR;
    case kGRBG: return cv::COLOR_BayerGB2BGR;
    case kGBRG: return cv::COLOR_BayerGR2BGR;
    default: return cv::COLOR_BayerRG2BGR;
  }
}

// BGR channel of site (x, y) for a layout.
int siteChannel(int rawType, int x, int y) {
  static const int cells[4][4] = {
      {2, 1, 1, 0},  // RGGB
      {1, 2, 0, 1},  // GRBG
      {1, 0, 2, 1},  // GBRG
      {0, 1, 1, 2},  // BGGR
  };
  const int t = rawType >= 0 && rawType <= 3 ? rawType : kBGGR;
  // The lowest bits of y and x select the cell entry: site (5, 2) gives 0 * 2 + 1, entry 1.
  return cells[t][(y & 1) * 2 + (x & 1)];
}

}  // namespace

std::shared_ptr<Demosaic> Demosaic::Create(int rawType, float whiteLevel, int algorithm, int target) {
  if (algorithm != 0 || target != 0) {
    LOG(ERROR) << "not implemented yet.";
    return nullptr;
  }
  return std::shared_ptr<Demosaic>(new Demosaic(rawType, whiteLevel));
}

void Demosaic::Exec(cv::InputArray in, cv::OutputArray out) {
  const cv::Mat src = in.getMat();
  if (src.type() != CV_16UC1 || src.rows < 2 || src.cols < 2) {
    LOG(ERROR) << "Demosaic::Exec needs a CV_16UC1 mosaic of at least 2 x 2";
    return;
  }
  cv::cvtColor(src, out, demosaicCode(rawType_));
}

void Demosaic::Mosaic(cv::InputArray in, cv::OutputArray out) {
  const cv::Mat src = in.getMat();
  if (out.empty() || out.type() != CV_16UC1 || out.size() != src.size()) {
    LOG(ERROR) << "output not pre-allocated";
    return;
  }
  if (src.type() != CV_16UC3) {
    LOG(ERROR) << "Demosaic::Mosaic needs a CV_16UC3 image";
    return;
  }
  // This header shares the caller's pixels, so writing to dst fills the output without a copy
  // back.
  cv::Mat dst = out.getMat();
  for (int y = 0; y < src.rows; ++y) {
    const auto* s = src.ptr<cv::Vec<uint16_t, 3>>(y);
    auto* d = dst.ptr<uint16_t>(y);
    for (int x = 0; x < src.cols; ++x) d[x] = s[x][siteChannel(rawType_, x, y)];
  }
}

}  // namespace isp
}  // namespace zuv
