#pragma once

// CPU stand-ins of what the application gives the render exporter, for the
// export engine's tests: a renderer that scales each unit's first frame to
// the output size (a still for units without samples, a linear cross-fade
// for transition frames; images for frame insertion in BGRA), the default
// image mapper, and a hardware mapper that only copies and counts.

#include <atomic>
#include <functional>
#include <memory>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <opencv2/core.hpp>

#include "exporter/frame_render.h"

struct AVFrame;

namespace kor_export_test {

// `frame` (any software pixel format) as an 8-bit BGR image of
// width x height (its own size when 0); BT.601 limited range.
cv::Mat FrameToBgr(const AVFrame& frame, int width = 0, int height = 0);
// `bgr` as a new frame of `format` at width x height (the image's size
// when 0).
std::shared_ptr<AVFrame> BgrToFrame(const cv::Mat& bgr, AVPixelFormat format, int width = 0, int height = 0);
// A sample of width x height (NV12 unless told) showing `index` as a frame
// code over a mid-grey picture.
std::shared_ptr<kor::MediaSample> CodedSample(int width, int height, int index, AVPixelFormat format = AV_PIX_FMT_NV12);

class CpuFrameRender : public kor::FrameRender {
 public:
  CpuFrameRender(int width, int height, AVPixelFormat format = AV_PIX_FMT_NV12);

  int InterpolationMode() override { return 0; }
  bool UpdateDiscardUnit(const kor::MediaPosition& position, const std::shared_ptr<kor::MediaUnit>& unit, double rate,
                         double speedRatio) override;
  bool UpdateUnit(const std::shared_ptr<kor::MediaUnit>& unit) override;
  void RenderMediaSample(std::shared_ptr<kor::Error>& error, const kor::MediaPosition& position,
                         std::shared_ptr<kor::MediaSample>& sample, int twoFrames, const bool* render) override;
  void RenderInsertedMediaSample(std::shared_ptr<kor::Error>& error, const kor::MediaPosition& position,
                                 cv::Mat& image) override;
  void WillRenderTurnBack() override { ++turnBackAnnouncements; }
  void RenderTurnBackMediaSample(std::shared_ptr<kor::Error>& error, const kor::MediaPosition& position,
                                 const std::shared_ptr<kor::MediaSample>& input,
                                 std::shared_ptr<kor::MediaSample>& sample) override;
  void ClipExtensionCVMatEnd() override { ++extensionEnds; }
  std::shared_ptr<kor::MediaSample> RenderClipExtensionCVMat(const cv::Mat& image) override;
  void RenderCutMediaSample(std::shared_ptr<kor::Error>& error, const kor::MediaPosition& positionA,
                            const std::shared_ptr<kor::MediaUnit>& a, const kor::MediaPosition& positionB,
                            const std::shared_ptr<kor::MediaUnit>& b, std::shared_ptr<kor::MediaSample>& sample) override;
  void EndCutRender() override { ++cutEnds; }
  void ReleaseClip() override { ++releases; }
  void Init() override { ++inits; }

  // The BGR picture a unit shows at the output size: its first frame, or
  // the still.
  cv::Mat UnitPicture(const std::shared_ptr<kor::MediaUnit>& unit) const;

  // Shown for units without samples (image clips); mid grey by default.
  cv::Mat still;
  // Weight of the incoming unit in a transition frame; 0.5 by default.
  std::function<double(const kor::MediaPosition& a, const kor::MediaPosition& b)> cutWeight;
  // Answers of UpdateUnit / UpdateDiscardUnit.
  bool acceptUnits = true;

  std::atomic<int> updates{0};
  std::atomic<int> discards{0};
  std::atomic<int> renders{0};
  std::atomic<int> cuts{0};
  std::atomic<int> cutEnds{0};
  std::atomic<int> turnBackAnnouncements{0};
  std::atomic<int> extensionEnds{0};
  std::atomic<int> releases{0};
  std::atomic<int> inits{0};

 private:
  std::shared_ptr<kor::MediaSample> ToSample(const cv::Mat& bgr) const;

  int width_;
  int height_;
  AVPixelFormat format_;
  std::shared_ptr<kor::MediaUnit> current_;
};

// Works in BGR (image format 2); samples in the output pixel format told.
class CpuFrameMapper : public kor::FrameMapper {
 public:
  int GetImageFormat() override { return kor::kFrameMapperBgr; }
  void SetOutputPixelFormat(int pixelFormat) override { outputFormat = static_cast<AVPixelFormat>(pixelFormat); }
  std::shared_ptr<cv::Mat> FrameToCVMat(const std::shared_ptr<AVFrame>& frame) override;
  std::shared_ptr<kor::MediaSample> CVMatToMediaSample(const cv::Mat& image) override;

  std::atomic<AVPixelFormat> outputFormat{AV_PIX_FMT_NV12};
};

// Copies frames with kor::CloneAVFrame and counts the copies.
class CountingHardwareFrameMapper : public kor::HardwareFrameMapper {
 public:
  std::shared_ptr<AVFrame> MapToYuv(const std::shared_ptr<AVFrame>& frame) override;
  std::shared_ptr<AVFrame> MapFromYuv(const std::shared_ptr<AVFrame>& frame) override;
  std::shared_ptr<kor::MediaSample> CopyFrame(kor::Exporter* exporter, const std::shared_ptr<AVFrame>& frame) override;

  std::atomic<int> maps{0};
  std::atomic<int> copies{0};
};

}  // namespace kor_export_test
