#pragma once

// The frames of a slowed clip that the source lacks, made by optical-flow
// interpolation between two rendered frames, and the crop and overlay of
// every image on its way out. With a 25-to-30 counter the timestamps come
// from it and every N-th image is emitted twice.
//
//   VideoFrameInsert insert(left, right, bottom, top, kRenderFormatBgra, spherical);
//   insert.SetClipInfo(clipIndex, clipStartMs, timeBase);
//   insert.SetOverlay(renderInfo, nullptr);
//   auto images = insert.InsertFrame(frame, pts.size() - 1, unitMs, pts);  // in-between frames, then the frame
//   insert.Reset();  // before a frame rendered without insertion

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include <opencv2/core.hpp>

#include "exporter/export_records.h"

namespace kor {

class Fps25To30;

// Held by the render component while a range repeats source frames.
class RawVideoFrameInsert {};

enum RenderFormat : int32_t {
  kRenderFormatBgra = 0,  // packed 8-bit BGRA
  kRenderFormatI420 = 1,  // planar YUV 4:2:0 in one matrix of 3H/2 rows
};

class VideoFrameInsert {
 public:
  struct MediaCVMat {
    int64_t pts = 0;
    std::shared_ptr<cv::Mat> mat;
    std::shared_ptr<MediaPosition> position;
  };
  using FrameCallback = std::function<void(cv::Mat&, const std::shared_ptr<MediaPosition>&)>;
  using OverlayFilter = std::function<bool(const MediaPosition&)>;

  // In I420 odd margins are taken one pixel smaller (chroma is cut at
  // exactly half the luma).
  VideoFrameInsert(int32_t left, int32_t right, int32_t bottom, int32_t top, int32_t renderFormat, bool panorama);

  // The overlay of `info` (rectangle in the cropped frame, RGBA/BGRA image
  // with alpha). No image, or a rectangle without area, draws none; only
  // the part of the rectangle inside the frame is drawn. Packed frames
  // whose export time is not before `overlayEnd` get none.
  void SetOverlay(const FrameRenderInfo& info, std::shared_ptr<int64_t> overlayEnd);
  void SetFps25To30(std::shared_ptr<Fps25To30> fps25To30, int64_t sourceFrameDurationMs);
  void SetClipInfo(int32_t clipIndex, int64_t clipStart, AVRational timeBase);
  // Called on every packed image before the overlay.
  void SetFrameCallback(FrameCallback callback) { frameCallback_ = std::move(callback); }
  // False keeps the overlay off that image.
  void SetOverlayFilter(OverlayFilter filter) { overlayFilter_ = std::move(filter); }
  void Reset();

  // `count` frames between the previous frame and `frame`, then `frame`,
  // each cropped and overlaid.
  std::vector<std::shared_ptr<MediaCVMat>> InsertFrame(const std::shared_ptr<cv::Mat>& frame, int32_t count,
                                                       int64_t inputMs, const std::vector<int64_t>& pts);
  std::shared_ptr<cv::Mat> ProcessFrame(const std::shared_ptr<cv::Mat>& image,
                                        const std::shared_ptr<MediaPosition>& position);

  // The in-between images of `previous` and `next` (the interpolator's
  // image type follows the render format).
  std::vector<cv::Mat> Interpolate(const cv::Mat& previous, const cv::Mat& next, int32_t count) const;

 private:
  std::shared_ptr<MediaPosition> Position(int64_t sourceTime, int64_t pts) const;
  // Appends the image (and its 25-to-30 twin) with `pts` or the counter's;
  // the image's position.
  std::shared_ptr<MediaPosition> Emit(const cv::Mat& image, int64_t sourceTime, int64_t pts, int32_t count,
            std::vector<std::shared_ptr<MediaCVMat>>* out);
  void BlendPacked(cv::Mat& image) const;
  void BlendPlanar(cv::Mat& y, cv::Mat& u, cv::Mat& v) const;

  bool cropEnabled_;
  bool overlayPresent_ = false;
  bool panorama_;
  int32_t clipIndex_ = 0;
  int64_t clipStart_ = 0;
  int64_t sourceFrameDuration_ = 0;
  AVRational timeBase_{1, 30000};
  int32_t renderFormat_;
  int32_t left_, right_, bottom_, top_;
  OverlayRect overlayRect_;
  std::shared_ptr<cv::Mat> overlayImage_;
  std::vector<cv::Mat> overlayPacked_;  // B, G, R (as stored) and alpha
  cv::Mat overlayY_, overlayU_, overlayV_, overlayAlpha_, overlayAlphaHalf_;
  std::shared_ptr<cv::Mat> previousFrame_;
  std::shared_ptr<MediaPosition> previousPosition_;
  std::shared_ptr<int64_t> overlayEnd_;
  std::shared_ptr<Fps25To30> fps25To30_;
  FrameCallback frameCallback_;
  OverlayFilter overlayFilter_;
};

}  // namespace kor
