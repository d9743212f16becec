#pragma once

// The export engine's frame mappers of the application: rendered frames to
// BGR images for the enhancement stages, and those images back into frames
// of the encoder's input pixel format. `HdrFrameMapper` tone-processes each
// image on the way back.
//
//   auto mapper = std::make_shared<atelier::DefaultFrameMapper>();
//   exporter->SetFrameMapper(mapper);   // the engine sets the output format

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "HDR/mbb_hdr/MBB_HDR.h"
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

// A fixed number of images written round-robin, the newest at LastIndex().
class MatRing {
 public:
  // Throws std::invalid_argument("size can not be zero.") for size 0.
  explicit MatRing(size_t size);

  // Every slot a copy of `image`; the ring counts as filled.
  void Fill(const cv::Mat& image);
  // A copy of `image` into the slot at the write index, which moves on.
  void Push(const cv::Mat& image);
  // Drops every image and starts writing at slot 0 again.
  void Clear();

  bool IsFilled() const { return filled_; }
  size_t Size() const { return size_; }
  int LastIndex() const { return static_cast<int>((size_ + index_ - 1) % size_); }
  const std::vector<cv::Mat>& Images() const { return images_; }

 private:
  size_t size_;
  std::vector<cv::Mat> images_;
  bool filled_ = false;
  size_t index_ = 0;
};

// Brightens and re-contrasts each image (zuv::HdrToneProcess, a fresh
// processor per frame) before the default conversion back to a frame.
class HdrFrameMapper : public DefaultFrameMapper {
 public:
  HdrFrameMapper();
  // Null for an empty image or one the tone processor refuses (anything but
  // 8-bit three-channel).
  std::shared_ptr<kor::MediaSample> CVMatToMediaSample(const cv::Mat& image) override;

 private:
  zuv::MBB_HDR fusion_;  // kept with the mapper for bracket merges
  MatRing history_{3};
};

}  // namespace atelier
