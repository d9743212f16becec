// The raw Bayer frame path of the OpenCL seamless blender: demosaic, a tone
// mapped 8-bit grey for the seam update, the 16-bit colour blend and the
// mosaic back into the output.

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/Opencl/SeamlessBlender/BlenderBase/OpenclSeamlessBlenderImpl.h"
#include "ZidaDuzuvuvaViv/Opencl/TemplateBlender/BlenderBase/OpenclTemplateBlenderImpl.h"
#include "isp/Demosaic.h"
#include "isp/ToneLut.h"
#include "llog/llog.h"

namespace kor {

std::vector<uint16_t> makeRawToneLut(uint16_t whiteLevel, bool sCurve) {
  std::vector<uint16_t> lut;
  if (whiteLevel == 0) return lut;
  lut.resize(static_cast<size_t>(whiteLevel) + 1);
  const float s = std::sin(1.428f);
  for (size_t i = 0; i < lut.size(); ++i) {
    float c = std::pow(static_cast<float>(i) / static_cast<float>(whiteLevel), 0.45454544f);
    // Leaves 0, 0.5 and 1 where they are: at c = 0 the sine is that of -1.428, which over s gives
    // -1 and so 0. In between it steepens the mid tones, by about 1.44 at the centre, and flattens
    // both ends.
    if (sCurve) c = (std::sin((c - 0.5f) * 2.856f) / s + 1.0f) * 0.5f;
    const float v = c * 65535.0f + 0.5f;
    // The clamp comes before the cast because converting a float outside the range of uint16_t is
    // undefined. At c = 1, v is 65535.5 and is held at 65535 here.
    lut[i] = v < 0.0f ? 0 : v > 65535.0f ? 65535 : static_cast<uint16_t>(v);
  }
  return lut;
}

OpenclSeamlessBlenderRaw::OpenclSeamlessBlenderRaw() = default;

OpenclSeamlessBlenderRaw::~OpenclSeamlessBlenderRaw() { demosaic_.reset(); }

void OpenclSeamlessBlenderRaw::createTemplateBlender() {
  templateBlender_ = std::make_shared<OpenclTemplateBlenderRaw>();
}

void OpenclSeamlessBlenderRaw::setWhiteLevel(int level) {
  whiteLevel_ = std::min(std::max(level, 0), 65535);
}

int OpenclSeamlessBlenderRaw::blendImage(cv::InputArray image, cv::OutputArray pano) {
  constexpr const char* who = "kor::OpenclSeamlessBlenderRaw::blendImage";
  if (!readyFor("blendImage")) return -1;
  const int inKind = image.kind(), outKind = pano.kind();
  if ((inKind != cv::_InputArray::MAT && inKind != cv::_InputArray::UMAT) ||
      (outKind != cv::_InputArray::MAT && outKind != cv::_InputArray::UMAT)) {
    LOG(INFO) << who << "wrong input";
    return -1;
  }
  if (image.type() != CV_16UC1 || image.rows() < 4 || image.cols() < 2) {
    LOG(ERROR) << who << " the input must be a CV_16UC1 mosaic of two lenses";
    return -1;
  }
  // pano has to be allocated beforehand. With its type and size already right, the copyTo at the
  // end fills the caller's image without reallocating it.
  if (pano.type() != CV_16UC1 || pano.size() != cv::Size(outputWidth_, outputHeight_)) {
    LOG(ERROR) << who << " the output must be a CV_16UC1 image of " << outputWidth_ << " x " << outputHeight_;
    return -1;
  }
  if (whiteLevel_ == 0) {
    LOG(ERROR) << who << " no white level set: the tone table would divide by 0";
    return -1;
  }
  const cv::Mat in = image.getMat();
  const int half = in.rows / 2;
  cv::Mat sideBySide;
  // Lens 0 goes to the left of lens 1, so a mosaic of 1920 rows by 960 columns becomes 960 rows by
  // 1920. The result is a new matrix, which keeps the defect correction below away from the
  // caller's pixels.
  cv::hconcat(in.rowRange(0, half), in.rowRange(half, 2 * half), sideBySide);
  if (!demosaic_) {
    demosaic_ = zuv::isp::Demosaic::Create(rawType_, static_cast<float>(whiteLevel_), 0, 0);
    if (!demosaic_) return -1;
  }
  zuv::isp::DefectPixelCorrection(sideBySide, 0.5f, 5, 0.4f);
  cv::Mat colour;
  demosaic_->Exec(sideBySide, colour);
  if (colour.type() != CV_16UC3) return -1;
  cv::Mat grey;
  cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
  zuv::isp::ApplyLutU16(grey, grey, makeRawToneLut(static_cast<uint16_t>(whiteLevel_), true));
  cv::Mat grey8;
  // The factor is 1/256: 32768 becomes 128, while 65535 gives 255.996, which rounds to 256 and
  // saturates to 255.
  grey.convertTo(grey8, CV_8U, 0.00390625, 0);
  cv::UMat deviceGrey;
  grey8.copyTo(deviceGrey);
  // Runs before the blend because it rewrites the lens map the blend reads. Its result is dropped,
  // so when the update cannot run the frame is still blended with the map as it stands.
  processFrame({deviceGrey}, false, "blendImage");

  cv::UMat deviceColour;
  colour.copyTo(deviceColour);
  cv::UMat blended(outputHeight_, outputWidth_, CV_16UC3, cv::Scalar::all(0));
  if (templateBlender_->blend(deviceColour, blended, 0) != 0) {
    LOG(ERROR) << who << " the 16-bit blend failed; the output is left as it was";
    return -1;
  }
  cv::Mat hostBlended = blended.getMat(cv::ACCESS_READ).clone();
  cv::Mat mosaic(outputHeight_, outputWidth_, CV_16UC1, cv::Scalar(0));
  demosaic_->Mosaic(hostBlended, mosaic);
  mosaic.copyTo(pano);
  return 0;
}

}  // namespace kor
