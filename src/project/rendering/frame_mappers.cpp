#include "project/rendering/frame_mappers.h"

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

}  // namespace atelier
