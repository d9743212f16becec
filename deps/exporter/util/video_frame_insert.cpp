/*
 * Turns a rendered frame into the images to be written: cropped, overlaid, and preceded by
 * interpolated ones when an earlier frame is held. InsertFrame asks Interpolate for the in-between
 * images and passes each, then the frame itself, to Emit, which builds the position, may add a
 * twin and has ProcessFrame work on a copy. SetClipInfo, SetOverlay and SetFps25To30 set the state
 * these steps read, so they come before the frames they apply to. The previous frame and position
 * carry over between calls until Reset drops them.
 */
#include "util/video_frame_insert.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/mathematics.h>
}

#include <opencv2/imgproc.hpp>

#include "Denoise/frameInterp/FrameInterp.h"
#include "llog/llog.h"
#include "util/pts_rebuild.h"

namespace kor {

namespace {

constexpr AVRational kMs{1, 1000};

// Rounds towards minus infinity, also below zero: 5 gives 4 and -3 gives -4.
int32_t EvenDown(int32_t v) { return v - (v & 1); }

// One plane of an I420 image: `rows` x `cols` bytes from `offset`.
cv::Mat PlaneOf(const cv::Mat& image, size_t offset, int rows, int cols) {
  // The result is a view without ownership: writes land in `image`, whose buffer must be
  // continuous and outlive the view.
  return cv::Mat(rows, cols, CV_8UC1, const_cast<uint8_t*>(image.ptr<uint8_t>()) + offset);
}

void SplitI420(const cv::Mat& image, cv::Mat* y, cv::Mat* u, cv::Mat* v) {
  // A 1920x1080 picture has 1620 rows here, which gives height 1080, U at byte 2073600 and V at
  // 2592000.
  const int height = image.rows * 2 / 3;
  const int width = image.cols;
  const size_t lumaBytes = static_cast<size_t>(height) * width;
  const size_t chromaBytes = lumaBytes / 4;
  *y = PlaneOf(image, 0, height, width);
  *u = PlaneOf(image, lumaBytes, height / 2, width / 2);
  *v = PlaneOf(image, lumaBytes + chromaBytes, height / 2, width / 2);
}

cv::Mat MergeI420(const cv::Mat& y, const cv::Mat& u, const cv::Mat& v) {
  cv::Mat out(y.rows * 3 / 2, y.cols, CV_8UC1);
  cv::Mat oy, ou, ov;
  SplitI420(out, &oy, &ou, &ov);
  // copyTo writes into the views, and so into `out`, only while sizes match; otherwise it would
  // allocate a new buffer and `out` would miss the plane.
  y.copyTo(oy);
  u.copyTo(ou);
  v.copyTo(ov);
  return out;
}

// `plane` = (plane x (255 - alpha) + overlay x alpha) / 255 over the part of
// `rect` inside the plane; `overlay` and `alpha` cover the whole `rect`.
void BlendPlane(cv::Mat& plane, const cv::Mat& overlay, const cv::Mat& alpha, cv::Rect rect) {
  const cv::Rect inside = rect & cv::Rect(0, 0, plane.cols, plane.rows);
  if (inside.empty()) return;
  for (int r = 0; r < inside.height; ++r) {
    uint8_t* d = plane.ptr<uint8_t>(inside.y + r) + inside.x;
    // The overlay is entered as far in as `rect` was clipped: with rect.x = -10, drawing starts at
    // plane column 0 and overlay column 10.
    const uint8_t* o = overlay.ptr<uint8_t>(inside.y - rect.y + r) + (inside.x - rect.x);
    const uint8_t* a = alpha.ptr<uint8_t>(inside.y - rect.y + r) + (inside.x - rect.x);
    for (int c = 0; c < inside.width; ++c) {
      // Adding 127 rounds to nearest: 100 under 200 at alpha 129 gives 151, where plain division
      // would give 150.
      d[c] = static_cast<uint8_t>((d[c] * (255 - a[c]) + o[c] * a[c] + 127) / 255);
    }
  }
}

}  // namespace

VideoFrameInsert::VideoFrameInsert(int32_t left, int32_t right, int32_t bottom, int32_t top, int32_t renderFormat,
                                   bool panorama)
    : panorama_(panorama), renderFormat_(renderFormat), left_(left), right_(right), bottom_(bottom), top_(top) {
  if (renderFormat_ == kRenderFormatI420) {
    // Chroma is cut at half the luma margins: odd margins would make it
    // wider than half the picture.
    left_ = EvenDown(left_);
    right_ = EvenDown(right_);
    bottom_ = EvenDown(bottom_);
    top_ = EvenDown(top_);
  }
  // Tested after the rounding, so an I420 margin of 1 alone does not switch cropping on.
  cropEnabled_ = left_ != 0 || right_ != 0 || bottom_ != 0 || top_ != 0;
}

void VideoFrameInsert::SetOverlay(const FrameRenderInfo& info, std::shared_ptr<int64_t> overlayEnd) {
  overlayEnd_ = std::move(overlayEnd);
  // The old overlay is dropped before the checks, so a rejected one leaves nothing of its
  // predecessor to be drawn.
  overlayPresent_ = false;
  overlayImage_.reset();
  overlayPacked_.clear();
  OverlayRect rect = info.overlayRect;
  if (renderFormat_ == kRenderFormatI420) {
    // The chroma planes take the rectangle at half size.
    rect.x = EvenDown(rect.x);
    rect.y = EvenDown(rect.y);
    rect.width = EvenDown(rect.width);
    rect.height = EvenDown(rect.height);
  }
  if (!info.overlayImage || info.overlayImage->empty() || info.overlayImage->channels() != 4 || rect.width <= 0 ||
      rect.height <= 0) {
    if (info.overlayImage) LOG(INFO) << "overlay " << rect.width << "x" << rect.height << " is not drawn ~~~~";
    return;
  }
  overlayPresent_ = true;
  overlayRect_ = rect;
  overlayImage_ = info.overlayImage;
  cv::Mat resized;
  cv::resize(*info.overlayImage, resized, cv::Size(rect.width, rect.height), 0, 0, cv::INTER_LINEAR);
  if (renderFormat_ == kRenderFormatI420) {
    cv::Mat yuv;
    cv::cvtColor(resized, yuv, cv::COLOR_RGBA2YUV_I420);
    cv::Mat y, u, v;
    SplitI420(yuv, &y, &u, &v);
    // The planes are views into the local `yuv`, which is freed on return, so they have to be
    // cloned.
    overlayY_ = y.clone();
    overlayU_ = u.clone();
    overlayV_ = v.clone();
    cv::extractChannel(resized, overlayAlpha_, 3);
    // Each chroma sample covers 2x2 luma pixels and needs one alpha of its own.
    cv::resize(overlayAlpha_, overlayAlphaHalf_, cv::Size(rect.width / 2, rect.height / 2), 0, 0, cv::INTER_LINEAR);
  } else {
    cv::split(resized, overlayPacked_);
  }
}

void VideoFrameInsert::SetFps25To30(std::shared_ptr<Fps25To30> fps25To30, int64_t sourceFrameDurationMs) {
  fps25To30_ = std::move(fps25To30);
  sourceFrameDuration_ = sourceFrameDurationMs;
}

void VideoFrameInsert::SetClipInfo(int32_t clipIndex, int64_t clipStart, AVRational timeBase) {
  clipIndex_ = clipIndex;
  clipStart_ = clipStart;
  timeBase_ = timeBase;
}

void VideoFrameInsert::Reset() {
  previousFrame_.reset();
  previousPosition_.reset();
}

std::shared_ptr<MediaPosition> VideoFrameInsert::Position(int64_t sourceTime, int64_t pts) const {
  // The pts counts from the clip's start: 1001 at 1/30000 is 33 ms, and with clipStart_ 2000 the
  // export time is 2033.
  const int64_t clipTime = av_rescale_q(pts, timeBase_, kMs);
  return std::make_shared<MediaPosition>(clipIndex_, sourceTime, sourceTime, clipTime, 0, clipTime + clipStart_,
                                         static_cast<double>(sourceTime));
}

std::vector<cv::Mat> VideoFrameInsert::Interpolate(const cv::Mat& previous, const cv::Mat& next, int32_t count) const {
  const int type = renderFormat_ == kRenderFormatI420 ? 2 : 4;
  std::vector<cv::Mat> images;
  FrameInterp interp;
  if (panorama_) {
    interp.panoImageInterp(previous, next, count, images, type);
  } else {
    interp.setFrame(previous, next, type);
    for (int i = 0; i < count; ++i) {
      // A new matrix per pass: copying a cv::Mat shares its pixels, so a reused one could leave
      // the entries showing the same image.
      cv::Mat image;
      interp.getInterpolatedFrame(count, i, image);
      images.push_back(image);
    }
  }
  return images;
}

std::shared_ptr<MediaPosition> VideoFrameInsert::Emit(const cv::Mat& image, int64_t sourceTime, int64_t pts,
                                                      int32_t count, std::vector<std::shared_ptr<MediaCVMat>>* out) {
  int64_t extraPts = 0;
  bool extra = false;
  if (fps25To30_) extra = fps25To30_->NextPtsPair(pts, pts, extraPts);
  auto image1 = std::make_shared<cv::Mat>(image.clone());
  auto position = Position(sourceTime, pts);
  out->push_back(std::make_shared<MediaCVMat>(MediaCVMat{pts, ProcessFrame(image1, position), position}));
  if (!extra) return position;
  // The twin shows the same picture but has its own position, so the overlay filter, the overlay
  // end and the frame callback are applied to it separately.
  auto twin = Position(sourceTime, extraPts);
  // Half an inserted step after the image, with the step divided in integers: 40 ms and count 2
  // give 13, so source time 100 becomes 106.
  twin->renderTime =
      static_cast<int64_t>(static_cast<double>(sourceFrameDuration_ / (count + 1)) * 0.5 + static_cast<double>(sourceTime));
  auto copy = std::make_shared<cv::Mat>(image.clone());
  out->push_back(std::make_shared<MediaCVMat>(MediaCVMat{extraPts, ProcessFrame(copy, twin), twin}));
  return position;
}

std::vector<std::shared_ptr<VideoFrameInsert::MediaCVMat>> VideoFrameInsert::InsertFrame(
    const std::shared_ptr<cv::Mat>& frame, int32_t count, int64_t inputMs, const std::vector<int64_t>& pts) {
  std::vector<std::shared_ptr<MediaCVMat>> out;
  const int64_t lastPts = pts.empty() ? 0 : pts.back();
  // Without a previous frame, as on the first call or after Reset, only `frame` itself comes out.
  if (previousFrame_ && previousPosition_ && count > 0) {
    const auto images = Interpolate(*previousFrame_, *frame, count);
    if (images.size() + 1 != pts.size()) LOG(INFO) << "insert frame size != video pts rebuild size ~~~~~~~~~~~~";
    // One entry of `pts` belongs to `frame` itself. The empty case is tested apart because size()
    // - 1 would wrap to a huge unsigned number.
    const size_t inserted = std::min(images.size(), pts.empty() ? size_t{0} : pts.size() - 1);
    const int64_t previousTime = previousPosition_->sourceTime;
    for (size_t c = 0; c < inserted; ++c) {
      // Spaces the images evenly between the two frames: from 100 to 140 with count 3 they fall at
      // 110, 120 and 130.
      const double sourceTime =
          static_cast<double>(inputMs - previousTime) * static_cast<double>(c + 1) / (count + 1) + previousTime;
      Emit(images[c], static_cast<int64_t>(sourceTime), lastPts, count, &out);
    }
  }
  previousPosition_ = Emit(*frame, inputMs, lastPts, count, &out);
  // Only the pointer is kept, so the caller must not draw over these pixels before the next call
  // has interpolated from them.
  previousFrame_ = frame;  // as rendered, not cropped
  return out;
}

void VideoFrameInsert::BlendPacked(cv::Mat& image) const {
  const cv::Rect rect(overlayRect_.x, overlayRect_.y, overlayRect_.width, overlayRect_.height);
  const cv::Rect inside = rect & cv::Rect(0, 0, image.cols, image.rows);
  if (inside.empty()) return;
  for (int r = 0; r < inside.height; ++r) {
    // Four bytes per pixel; the loop writes the first three and leaves the frame's own fourth byte
    // as it is.
    uint8_t* d = image.ptr<uint8_t>(inside.y + r) + 4 * inside.x;
    const int oy = inside.y - rect.y + r;
    const int ox = inside.x - rect.x;
    const uint8_t* a = overlayPacked_[3].ptr<uint8_t>(oy) + ox;
    const uint8_t* o0 = overlayPacked_[0].ptr<uint8_t>(oy) + ox;
    const uint8_t* o1 = overlayPacked_[1].ptr<uint8_t>(oy) + ox;
    const uint8_t* o2 = overlayPacked_[2].ptr<uint8_t>(oy) + ox;
    for (int c = 0; c < inside.width; ++c, d += 4) {
      const int alpha = a[c];
      const int keep = 255 - alpha;
      d[0] = static_cast<uint8_t>((d[0] * keep + o0[c] * alpha + 127) / 255);
      d[1] = static_cast<uint8_t>((d[1] * keep + o1[c] * alpha + 127) / 255);
      d[2] = static_cast<uint8_t>((d[2] * keep + o2[c] * alpha + 127) / 255);
    }
  }
}

void VideoFrameInsert::BlendPlanar(cv::Mat& y, cv::Mat& u, cv::Mat& v) const {
  const cv::Rect rect(overlayRect_.x, overlayRect_.y, overlayRect_.width, overlayRect_.height);
  // Exact, because SetOverlay made the rectangle even for I420; an odd x would shift the colour
  // against the luma.
  const cv::Rect half(rect.x / 2, rect.y / 2, rect.width / 2, rect.height / 2);
  BlendPlane(y, overlayY_, overlayAlpha_, rect);
  BlendPlane(u, overlayU_, overlayAlphaHalf_, half);
  BlendPlane(v, overlayV_, overlayAlphaHalf_, half);
}

std::shared_ptr<cv::Mat> VideoFrameInsert::ProcessFrame(const std::shared_ptr<cv::Mat>& image,
                                                        const std::shared_ptr<MediaPosition>& position) {
  const bool show = overlayPresent_ && (!overlayFilter_ || overlayFilter_(*position));
  if (renderFormat_ == kRenderFormatI420) {
    cv::Mat y, u, v;
    SplitI420(*image, &y, &u, &v);
    if (cropEnabled_) {
      // Cloned so that the blend below does not draw into the caller's image. With margins 10 and
      // 6, 1920 luma columns become 1904 and 960 chroma columns become 952.
      y = y(cv::Rect(left_, top_, y.cols - left_ - right_, y.rows - bottom_ - top_)).clone();
      const cv::Rect chroma(left_ / 2, top_ / 2, u.cols - right_ / 2 - left_ / 2, u.rows - bottom_ / 2 - top_ / 2);
      u = u(chroma).clone();
      v = v(chroma).clone();
      if (show) BlendPlanar(y, u, v);
      return std::make_shared<cv::Mat>(MergeI420(y, u, v));
    }
    auto copy = std::make_shared<cv::Mat>(image->clone());
    if (show) {
      SplitI420(*copy, &y, &u, &v);
      BlendPlanar(y, u, v);
    }
    return copy;
  }
  std::shared_ptr<cv::Mat> copy;
  if (cropEnabled_) {
    copy = std::make_shared<cv::Mat>(
        (*image)(cv::Range(top_, image->rows - bottom_), cv::Range(left_, image->cols - right_)).clone());
  } else {
    copy = std::make_shared<cv::Mat>(image->clone());
  }
  if (frameCallback_) frameCallback_(*copy, position);
  // The end is read through the shared pointer for every image, so its owner can still move it
  // after SetOverlay. An image exactly at the end gets no overlay.
  if (show && (!overlayEnd_ || position->exportTime < *overlayEnd_)) BlendPacked(*copy);
  return copy;
}

}  // namespace kor
