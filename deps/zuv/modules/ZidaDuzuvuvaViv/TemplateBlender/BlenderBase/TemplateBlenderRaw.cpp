/*
 * Runs each raw photo through defect correction, demosaicing, blending and re-mosaicing, with the
 * intermediate images local to the call and only the demosaicer kept between calls.
 */
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderRaw.h"

#include "isp/Demosaic.h"
#include "llog/llog.h"

namespace kor {

TemplateBlenderRaw::TemplateBlenderRaw() = default;

TemplateBlenderRaw::~TemplateBlenderRaw() { demosaic_.reset(); }

int TemplateBlenderRaw::blendImage(cv::InputArray images, cv::OutputArray pano) {
  if (images.kind() != cv::_InputArray::MAT || pano.kind() != cv::_InputArray::MAT) {
    LOG(INFO) << "kor::TemplateBlenderRaw::blendImage" << "wrong input!";
    return -1;
  }
  const cv::Mat in = images.getMat();
  cv::Mat out = pano.getMat();
  if (out.type() != CV_16UC1 || out.cols != mapWidth_ || out.rows != mapHeight_) {
    LOG(ERROR) << "kor::TemplateBlenderRaw::blendImage" << " the output must be a CV_16UC1 image of "
               << mapWidth_ << " x " << mapHeight_;
    return -1;
  }
  if (in.type() != CV_16UC1 || in.rows < 4 || in.cols < 2) {
    LOG(ERROR) << "kor::TemplateBlenderRaw::blendImage" << " the input must be a CV_16UC1 mosaic of two lenses";
    return -1;
  }
  // An odd last row is dropped: 7 rows give two halves of 3, as hconcat needs equal heights.
  const int half = in.rows / 2;
  cv::Mat sideBySide;
  cv::hconcat(in.rowRange(0, half), in.rowRange(half, 2 * half), sideBySide);
  // Created at the first frame that needs it and then reused; if creation fails the pointer stays
  // null and the next call tries again.
  if (!demosaic_) {
    demosaic_ = zuv::isp::Demosaic::Create(rawType_, static_cast<float>(static_cast<uint16_t>(whiteLevel_)), 0, 0);
    if (!demosaic_) return -1;
  }
  // Works on the joined copy, so the caller's mosaic keeps its values.
  zuv::isp::DefectPixelCorrection(sideBySide, 0.5f, 5, 0.4f);
  cv::Mat colour;
  demosaic_->Exec(sideBySide, colour);
  if (colour.type() != CV_16UC3) return -1;
  cv::Mat panorama = cv::Mat::zeros(out.rows, out.cols, CV_16UC3);
  // A stopped blender writes no panorama: leave the output alone.
  if (blend(colour, panorama, 0) != 0 || stopFlag_.load() != 0) return -1;
  demosaic_->Mosaic(panorama, out);
  return 0;
}

}  // namespace kor
