// The per-format parts of the OpenCL template blender: logo preparation and
// the raw Bayer frame path.

#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/Opencl/TemplateBlender/BlenderBase/OpenclTemplateBlenderImpl.h"
#include "isp/Demosaic.h"
#include "llog/llog.h"

namespace kor {

namespace {

// The logo as a host BGR image and its alpha (channel 3, or opaque); false
// with the info line for other channel counts.
bool bgrLogo(cv::InputArray logo, const char* who, cv::Mat& bgr, cv::Mat& alpha) {
  // A deep copy, because the three-channel branch hands this very matrix out as bgr, which would
  // otherwise share the caller's pixels.
  const cv::Mat image = logo.getMat().clone();
  const int c = image.channels();
  if (image.empty() || image.depth() != CV_8U || (c != 1 && c != 3 && c != 4)) {
    LOG(INFO) << who << "setLogoImage channels = " << c << ", not supported!";
    return false;
  }
  if (c == 4) {
    std::vector<cv::Mat> parts;
    cv::split(image, parts);
    alpha = parts[3];
    parts.resize(3);
    cv::merge(parts, bgr);
  } else if (c == 1) {
    cv::cvtColor(image, bgr, cv::COLOR_GRAY2BGR);
  } else {
    bgr = image;
  }
  // Only the four-channel branch sets alpha, so callers pass it in empty to get the opaque
  // default; a filled one would be kept.
  if (alpha.empty()) alpha = cv::Mat(bgr.size(), CV_8UC1, cv::Scalar(255));
  return true;
}

// The planes come out in the order Y, U, V, all at the logo's full size with no chroma
// subsampling. On failure yuv is left as it was.
bool yuvLogo(cv::InputArray logo, const char* who, std::vector<cv::Mat>& yuv, cv::Mat& alpha) {
  cv::Mat bgr;
  if (!bgrLogo(logo, who, bgr, alpha)) return false;
  cv::Mat converted;
  cv::cvtColor(bgr, converted, cv::COLOR_BGR2YUV);
  cv::split(converted, yuv);
  return true;
}

}  // namespace

void OpenclTemplateBlenderBGR::setLogoImage(cv::InputArray logo) {
  cv::Mat bgr, alpha;
  if (bgrLogo(logo, "kor::OpenclTemplateBlenderBGR::setLogoImage", bgr, alpha)) setLogoImages({bgr}, {alpha});
}

// A logo's place in the list is the plane number blend looks it up by: 0 for Y, 1 for the
// interleaved chroma with U first. Both planes use the same full-size alpha. An unsupported logo
// returns before setLogoImages, so the previous one stays.
void OpenclTemplateBlenderNV12::setLogoImage(cv::InputArray logo) {
  std::vector<cv::Mat> yuv;
  cv::Mat alpha, uv;
  if (!yuvLogo(logo, "kor::OpenclTemplateBlenderNV12::setLogoImage", yuv, alpha)) return;
  cv::merge(std::vector<cv::Mat>{yuv[1], yuv[2]}, uv);
  setLogoImages({yuv[0], uv}, {alpha, alpha});
}

void OpenclTemplateBlenderYUV420P::setLogoImage(cv::InputArray logo) {
  std::vector<cv::Mat> yuv;
  cv::Mat alpha;
  if (!yuvLogo(logo, "kor::OpenclTemplateBlenderYUV420P::setLogoImage", yuv, alpha)) return;
  setLogoImages(yuv, {alpha, alpha, alpha});
}

OpenclTemplateBlenderRaw::OpenclTemplateBlenderRaw() = default;

OpenclTemplateBlenderRaw::~OpenclTemplateBlenderRaw() { demosaic_.reset(); }

// Failures come in two stages. Until the output is known to have the right type and size, it is
// left untouched; after that, failed checks and a failed blend go through fail, which clears it.
// The seamless blender's raw path has similar steps but keeps the old output instead.
int OpenclTemplateBlenderRaw::blendImage(cv::InputArray images, cv::OutputArray pano) {
  constexpr const char* who = "kor::OpenclTemplateBlenderRaw::blendImage";
  const int inKind = images.kind(), outKind = pano.kind();
  if ((inKind != cv::_InputArray::MAT && inKind != cv::_InputArray::UMAT) ||
      (outKind != cv::_InputArray::MAT && outKind != cv::_InputArray::UMAT)) {
    LOG(INFO) << who << "wrong input!";
    return -1;
  }
  if (pano.type() != CV_16UC1 || pano.size() != cv::Size(mapWidth_, mapHeight_)) {
    LOG(ERROR) << who << " the output must be a CV_16UC1 image of " << mapWidth_ << " x " << mapHeight_;
    return -1;
  }
  auto fail = [&]() {
    pano.setTo(cv::Scalar::all(0));
    return -1;
  };
  const cv::Mat in = images.getMat();
  if (in.type() != CV_16UC1 || in.rows < 4 || in.cols < 2) {
    LOG(ERROR) << who << " the input must be a CV_16UC1 mosaic of two lenses";
    return fail();
  }
  // Integer division leaves out an odd last row: 7 rows give two lenses of 3.
  const int half = in.rows / 2;
  cv::Mat sideBySide;
  // Builds a new matrix with lens 0 on the left, so the correction and demosaic below do not work
  // on the caller's mosaic.
  cv::hconcat(in.rowRange(0, half), in.rowRange(half, 2 * half), sideBySide);
  if (!demosaic_) {
    demosaic_ = zuv::isp::Demosaic::Create(rawType_, static_cast<float>(static_cast<uint16_t>(whiteLevel_)), 0, 0);
    if (!demosaic_) return fail();
  }
  zuv::isp::DefectPixelCorrection(sideBySide, 0.5f, 5, 0.4f);
  cv::Mat colour;
  demosaic_->Exec(sideBySide, colour);
  if (colour.type() != CV_16UC3) return fail();
  cv::UMat deviceColour;
  colour.copyTo(deviceColour);
  cv::UMat blended(mapHeight_, mapWidth_, CV_16UC3, cv::Scalar::all(0));
  // Given a single image, blend uses it for both lenses, so each lens's map is applied to the
  // whole side-by-side frame.
  if (blend(deviceColour, blended, 0) != 0) {
    LOG(ERROR) << who << " the 16-bit blend failed; the output is cleared";
    return fail();
  }
  // The clone owns its pixels, so the device image need not stay mapped while the mosaic is made.
  cv::Mat hostBlended = blended.getMat(cv::ACCESS_READ).clone();
  cv::Mat mosaic(mapHeight_, mapWidth_, CV_16UC1, cv::Scalar(0));
  demosaic_->Mosaic(hostBlended, mosaic);
  mosaic.copyTo(pano);
  return 0;
}

}  // namespace kor
