/*
 * Supplies what differs between the CPU blenders by pixel format: the template blender each one
 * makes, and how an input becomes the 8-bit grey that refineSeam works on. The BGR blender
 * converts through toGrey, while NV12 and YUV420P add just a template blender and the logo call to
 * SeamlessBlenderImpl. The raw blender runs its whole chain in blendImage, from mosaic to colour,
 * through refinement and blend, and back to mosaic. templateBlender_ must exist before a logo or a
 * raw blend is accepted.
 */
#include "ZidaDuzuvuvaViv/SeamlessBlender/BlenderBase/SeamlessBlenderVariants.h"

#include <iostream>

#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/SeamlessBlender/BlenderBase/GammaLut.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBGR/TemplateBlenderBGR.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderRaw.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderNV12/TemplateBlenderNV12.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderYUV420P/TemplateBlenderYUV420P.h"
#include "isp/Demosaic.h"
#include "llog/llog.h"

namespace kor {

namespace {

// Grey of a 3- or 4-channel BGR image; false (logged) for anything else.
bool toGrey(cv::InputArray image, cv::Mat& grey, const char* name) {
  // Stays empty for any other kind of array, which then fails the check below like an empty image
  // does.
  cv::Mat m;
  if (image.kind() == cv::_InputArray::MAT) {
    m = image.getMat();
  } else if (image.kind() == cv::_InputArray::STD_VECTOR_MAT) {
    // Of a list, the first image alone is used.
    std::vector<cv::Mat> list;
    image.getMatVector(list);
    if (!list.empty()) m = list[0];
  }
  // cvtColor throws on an unsuitable channel count and would keep a 16-bit depth, so both are
  // checked first.
  if (m.empty() || m.depth() != CV_8U || (m.channels() != 3 && m.channels() != 4)) {
    LOG(INFO) << name << "wrong input!";
    return false;
  }
  cv::cvtColor(m, grey, m.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
  return true;
}

// A logo that comes before the template blender exists is dropped, not kept for later; the caller
// must send it again.
void forwardLogo(const std::shared_ptr<TemplateBlenderImpl>& t, cv::InputArray logo) {
  if (!t) {
    LOG(INFO) << "kor::SeamlessBlenderImpl::setLogoImage" << " called before init; ignored";
    return;
  }
  t->setLogoImage(logo);
}

}  // namespace

void SeamlessBlenderBGR::setLogoImage(cv::InputArray logo) { forwardLogo(templateBlender_, logo); }

int SeamlessBlenderBGR::setImage(cv::InputArray image) {
  const int64 start = cv::getTickCount();
  cv::Mat grey;
  if (!toGrey(image, grey, "kor::SeamlessBlenderBGR::setImage")) return -1;
  // Apart from the timing, the last argument is the one difference from setFrame, which passes
  // true.
  refineSeam(grey, mapStack_, false);
  std::cout << "kor::SeamlessBlenderBGR::setImage" << " time:"
            << static_cast<double>(cv::getTickCount() - start) / cv::getTickFrequency() << std::endl;
  return 0;
}

int SeamlessBlenderBGR::setFrame(cv::InputArray frame) {
  cv::Mat grey;
  if (!toGrey(frame, grey, "kor::SeamlessBlenderBGR::setFrame")) return -1;
  refineSeam(grey, mapStack_, true);
  return 0;
}

void SeamlessBlenderBGR::createTemplateBlender() { templateBlender_ = std::make_shared<TemplateBlenderBGR>(); }

void SeamlessBlenderNV12::setLogoImage(cv::InputArray logo) { forwardLogo(templateBlender_, logo); }

void SeamlessBlenderNV12::createTemplateBlender() { templateBlender_ = std::make_shared<TemplateBlenderNV12>(); }

void SeamlessBlenderYUV420P::setLogoImage(cv::InputArray logo) { forwardLogo(templateBlender_, logo); }

void SeamlessBlenderYUV420P::createTemplateBlender() {
  templateBlender_ = std::make_shared<TemplateBlenderYUV420P>();
}

SeamlessBlenderRaw::SeamlessBlenderRaw() = default;

SeamlessBlenderRaw::~SeamlessBlenderRaw() { demosaic_.reset(); }

void SeamlessBlenderRaw::createTemplateBlender() { templateBlender_ = std::make_shared<TemplateBlenderRaw>(); }

int SeamlessBlenderRaw::blendImage(cv::InputArray image, cv::OutputArray pano) {
  const char* name = "kor::SeamlessBlenderRaw::blendImage";
  if (!templateBlender_) {
    LOG(ERROR) << name << " called before init";
    return -1;
  }
  if (image.kind() != cv::_InputArray::MAT || pano.kind() != cv::_InputArray::MAT) {
    LOG(INFO) << name << "wrong input!";
    return -1;
  }
  // This header shares the caller's pixels. They are written by the last step alone, so each
  // earlier return leaves them as they were.
  cv::Mat out = pano.getMat();
  if (out.type() != CV_16UC1 || out.cols != outputWidth_ || out.rows != outputHeight_) {
    LOG(ERROR) << name << " the output must be a CV_16UC1 image of " << outputWidth_ << " x " << outputHeight_;
    return -1;
  }
  const cv::Mat in = image.getMat();
  // Four rows give each lens two, enough for one whole 2 x 2 Bayer cell.
  if (in.type() != CV_16UC1 || in.rows < 4 || in.cols < 2) {
    LOG(ERROR) << name << " the input must be a CV_16UC1 mosaic of two lenses";
    return -1;
  }
  // The lenses lie one above the other. An odd last row is dropped: 2001 rows give half = 1000,
  // and row 2000 is not used.
  const int half = in.rows / 2;
  cv::Mat sideBySide;
  // hconcat copies, so the defect correction below changes this copy and not the caller's mosaic.
  cv::hconcat(in.rowRange(0, half), in.rowRange(half, 2 * half), sideBySide);
  const uint16_t white = static_cast<uint16_t>(whiteLevel_);
  if (!demosaic_) {
    demosaic_ = zuv::isp::Demosaic::Create(rawType_, static_cast<float>(white), 0, 0);
    if (!demosaic_) return -1;
  }
  // Must come before the demosaic, which would spread a bad pixel into its neighbours.
  zuv::isp::DefectPixelCorrection(sideBySide, 0.5f, 5, 0.4f);
  cv::Mat colour;
  demosaic_->Exec(sideBySide, colour);
  if (colour.type() != CV_16UC3) return -1;
  cv::Mat grey16;
  cv::cvtColor(colour, grey16, cv::COLOR_BGR2GRAY);
  // Rebuilt on each call, with white + 1 entries; a grey value past the table takes its last
  // entry.
  std::vector<uint8_t> lut;
  zuv::isp::MakeGammaLut(lut, white, true);
  cv::Mat grey8(grey16.rows, grey16.cols, CV_8UC1);
  zuv::isp::ApplyLut(grey16, grey8, lut);
  refineSeam(grey8, mapStack_, false);
  // Starts black, so pixels that the blend does not reach are zero in the output.
  cv::Mat panorama = cv::Mat::zeros(out.rows, out.cols, CV_16UC3);
  // A stopped or failed blend writes no mosaic: leave the output alone.
  if (templateBlender_->blend(colour, panorama, 0) != 0 || templateBlender_->stopFlag() != 0) return -1;
  demosaic_->Mosaic(panorama, out);
  return 0;
}

}  // namespace kor
