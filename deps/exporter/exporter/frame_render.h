#pragma once

// The interfaces the application implements for the render exporter: the
// renderer of a clip's frames, the mapper between rendered frames and
// images, and the optional mapper of hardware frames.

#include <memory>

#include <opencv2/core.hpp>

#include "av_toolbox/error.h"
#include "av_toolbox/media_sample.h"
#include "exporter/export_records.h"

struct AVFrame;

namespace kor {

class Exporter;

class FrameRender {
 public:
  virtual ~FrameRender() = default;

  // Picks the frame-interpolation setting of the clip's frame inserter.
  virtual int InterpolationMode() = 0;
  // A unit that produces no frame (dropped by a speed change); false fails the clip.
  virtual bool UpdateDiscardUnit(const MediaPosition& position, const std::shared_ptr<MediaUnit>& unit, double rate,
                                 double speedRatio) = 0;
  // Before a unit's samples are rendered; false fails the clip.
  virtual bool UpdateUnit(const std::shared_ptr<MediaUnit>& unit) = 0;
  // The frame at `position` of the unit given last; `twoFrames` 1 asks for
  // the first of two frames made from one unit. `render` false: the frame
  // lies outside what is written and may be skipped.
  virtual void RenderMediaSample(std::shared_ptr<Error>& error, const MediaPosition& position,
                                 std::shared_ptr<MediaSample>& sample, int twoFrames, const bool* render) = 0;
  // The current frame at the output size as an image, for frame insertion.
  virtual void RenderInsertedMediaSample(std::shared_ptr<Error>& error, const MediaPosition& position,
                                         cv::Mat& image) = 0;
  virtual void WillRenderTurnBack() = 0;
  virtual void RenderTurnBackMediaSample(std::shared_ptr<Error>& error, const MediaPosition& position,
                                         const std::shared_ptr<MediaSample>& input,
                                         std::shared_ptr<MediaSample>& sample) = 0;
  virtual void ClipExtensionCVMatEnd() = 0;
  // An image back as a sample in the output pixel format; an empty image
  // gives a blank frame.
  virtual std::shared_ptr<MediaSample> RenderClipExtensionCVMat(const cv::Mat& image) = 0;
  // A transition frame between the outgoing unit `a` and the incoming `b`.
  virtual void RenderCutMediaSample(std::shared_ptr<Error>& error, const MediaPosition& positionA,
                                    const std::shared_ptr<MediaUnit>& a, const MediaPosition& positionB,
                                    const std::shared_ptr<MediaUnit>& b, std::shared_ptr<MediaSample>& sample) = 0;
  virtual void EndCutRender() = 0;
  // Drops the per-clip render state (called by the application).
  virtual void ReleaseClip() = 0;
  virtual void Init() = 0;
  // At a clip's start, on the thread that renders the clip and before its
  // first unit, while the exporter opens its writer meanwhile: a renderer
  // may make its per-clip state here rather than at the first unit.
  // Nothing by default.
  virtual void Prepare() {}
};

// Image kinds a mapper works in (GetImageFormat).
enum FrameMapperImageFormat : int {
  kFrameMapperBgra = 0,
  kFrameMapperYuv420 = 1,
  kFrameMapperBgr = 2,
};

class FrameMapper {
 public:
  virtual ~FrameMapper() = default;
  virtual int GetImageFormat() = 0;
  // The final output pixel format (an AVPixelFormat value).
  virtual void SetOutputPixelFormat(int pixelFormat) = 0;
  virtual std::shared_ptr<cv::Mat> FrameToCVMat(const std::shared_ptr<AVFrame>& frame) = 0;
  virtual std::shared_ptr<MediaSample> CVMatToMediaSample(const cv::Mat& image) = 0;
};

class HardwareFrameMapper {
 public:
  virtual ~HardwareFrameMapper() = default;
  virtual std::shared_ptr<AVFrame> MapToYuv(const std::shared_ptr<AVFrame>& frame) = 0;
  virtual std::shared_ptr<AVFrame> MapFromYuv(const std::shared_ptr<AVFrame>& frame) = 0;
  // A new sample holding a copy of the frame.
  virtual std::shared_ptr<MediaSample> CopyFrame(Exporter* exporter, const std::shared_ptr<AVFrame>& frame) = 0;
};

}  // namespace kor
