#pragma once

// The export engine's frame mapper of the application: rendered frames to
// BGR images for the enhancement stages, and those images back into frames
// of the encoder's input pixel format.
//
//   auto mapper = std::make_shared<atelier::DefaultFrameMapper>();
//   exporter->SetFrameMapper(mapper);   // the engine sets the output format

#include <memory>

#include "exporter/frame_render.h"

namespace atelier {

class DefaultFrameMapper : public kor::FrameMapper {
 public:
  // BGR images (kor::kFrameMapperBgr).
  int GetImageFormat() override;
  void SetOutputPixelFormat(int pixelFormat) override { pixelFormat_ = pixelFormat; }
  std::shared_ptr<cv::Mat> FrameToCVMat(const std::shared_ptr<AVFrame>& frame) override;
  // A frame of the stored pixel format (YUV420P until one is set); null for
  // an empty image.
  std::shared_ptr<kor::MediaSample> CVMatToMediaSample(const cv::Mat& image) override;

  int GetOutputPixelFormat() const { return pixelFormat_; }

 private:
  int pixelFormat_ = 0;  // AV_PIX_FMT_YUV420P
};

}  // namespace atelier
