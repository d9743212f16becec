/*
 * Converts rendered frames to OpenCV images and back for the export engine, adding a
 * tone-processing variant and a small ring of image copies. Both mappers end in
 * DefaultFrameMapper::CVMatToMediaSample on the way back, so the stored pixel format holds for
 * toned frames as well.
 */
#include "project/rendering/frame_mappers.h"

#include <stdexcept>

#include "HDR/mbb_hdr/HdrToneProcess.h"
#include "utilities/frame_conversion.h"

namespace atelier {

int DefaultFrameMapper::GetImageFormat() { return kor::kFrameMapperBgr; }

std::shared_ptr<cv::Mat> DefaultFrameMapper::FrameToCVMat(const std::shared_ptr<AVFrame>& frame) {
  return util::FrameConversion::FrameToMat(frame);
}

std::shared_ptr<kor::MediaSample> DefaultFrameMapper::CVMatToMediaSample(const cv::Mat& image) {
  if (image.empty()) return nullptr;
  auto frame = util::FrameConversion::MatToFrame(image, pixelFormat_);
  return frame ? std::make_shared<kor::MediaSample>(frame) : nullptr;
}

MatRing::MatRing(size_t size) : size_(size) {
  if (size == 0) throw std::invalid_argument("size can not be zero.");
}

void MatRing::Fill(const cv::Mat& image) {
  images_.assign(size_, cv::Mat());
  for (cv::Mat& slot : images_) image.copyTo(slot);
  filled_ = true;
}

void MatRing::Push(const cv::Mat& image) {
  // Lets Push write to a ring that was never filled or was just cleared: the missing slots come
  // into being as empty images.
  if (images_.size() < size_) images_.resize(size_);
  image.copyTo(images_[index_]);
  // With three slots the write index runs 0, 1, 2, 0; after that wrap LastIndex() gives (3 + 0 -
  // 1) % 3 = 2.
  index_ = (index_ + 1) % size_;
}

void MatRing::Clear() {
  images_.clear();
  index_ = 0;
  filled_ = false;  // an empty ring holds nothing to read
}

HdrFrameMapper::HdrFrameMapper() = default;

std::shared_ptr<kor::MediaSample> HdrFrameMapper::CVMatToMediaSample(const cv::Mat& image) {
  if (image.empty() || image.type() != CV_8UC3) return nullptr;
  cv::Mat toned;
  {
    zuv::HdrToneProcess tone;  // its state is made anew for every frame
    tone.process(image, toned);
  }
  return DefaultFrameMapper::CVMatToMediaSample(toned);
}

}  // namespace atelier
