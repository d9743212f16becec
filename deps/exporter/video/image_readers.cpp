/*
 * Hands out timed video units that carry no samples, beside a synthetic track that tells the rest
 * of the pipeline the picture's size, rate and time base. Init checks its settings first and
 * builds the track last, so a null track_ marks a reader that is not ready, and ReadUnit then
 * reports the end. One reader derives its times from its own frame counter, the other from a clock
 * passed in from outside.
 */
#include "video/image_readers.h"

#include <cmath>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavformat/avformat.h>
}

#include "av_toolbox/muxer.h"
#include "llog/llog.h"
#include "util/time_managers.h"

namespace kor {

namespace {

const char* const kImageReaderDomain = "ImageReader";

// The synthetic track: H.264 in the exporter's hardware-frame format.
std::shared_ptr<MediaAssetTrack> SyntheticTrack(uint32_t width, uint32_t height, AVRational frameRate,
                                                AVRational timeBase, std::shared_ptr<AVStream>* stream) {
  *stream = NewVideoAVStream(static_cast<int>(width), static_cast<int>(height), frameRate, timeBase,
                             AV_CODEC_ID_H264, AV_PIX_FMT_VIDEOTOOLBOX);
  // The track is given a raw pointer, so the owning pointer goes back through `stream` and the
  // reader holds it beside the track.
  return std::make_shared<MediaAssetTrack>(stream->get());
}

}  // namespace

ImageToVideoReader::ImageToVideoReader(uint32_t width, uint32_t height, int32_t fps, int64_t duration)
    : width_(width), height_(height), fps_(fps), duration_(duration) {}

std::shared_ptr<Error> ImageToVideoReader::Init(const VideoReaderConfig&) {
  if (fps_ <= 0) {
    LOG(ERROR) << "image reader frame rate " << fps_ << " is not positive ~~~~";
    return MakeError(kReaderErrorCode, kImageReaderDomain, "frame rate " + std::to_string(fps_) + " is not positive");
  }
  track_ = SyntheticTrack(width_, height_, AVRational{fps_, 1}, AVRational{1, 30000}, &stream_);
  return nullptr;
}

std::shared_ptr<Error> ImageToVideoReader::ReadUnit(std::shared_ptr<MediaUnit>& unit) {
  unit.reset();
  if (!track_) return nullptr;  // not initialised
  // Worked out from the counter each time, so rounding does not add up: at 30 fps frames 1, 2 and
  // 3 fall at 33, 66 and 100 ms.
  const auto t = static_cast<int64_t>(std::trunc(frameCount_ * 1000.0 / fps_));
  if (t > duration_) return nullptr;  // the counter stays past the end
  ++frameCount_;
  unit = std::make_shared<MediaUnit>(kMediaUnitVideo, t);
  return nullptr;
}

ImageReader::ImageReader(uint32_t width, uint32_t height, int64_t duration, AVRational frameRate,
                         AVRational timeBase, std::shared_ptr<PtsManager> clock)
    : width_(width),
      height_(height),
      duration_(duration),
      frameRate_(frameRate),
      timeBase_(timeBase),
      clock_(std::move(clock)) {}

std::shared_ptr<Error> ImageReader::Init(const VideoReaderConfig&) {
  if (frameRate_.num <= 0 || frameRate_.den <= 0 || timeBase_.num <= 0 || timeBase_.den <= 0 || !clock_) {
    LOG(ERROR) << "image reader needs a positive frame rate, a time base and a clock ~~~~";
    return MakeError(kReaderErrorCode, kImageReaderDomain,
                     "frame rate " + std::to_string(frameRate_.num) + "/" + std::to_string(frameRate_.den) +
                         " or time base unusable, or no clock");
  }
  track_ = SyntheticTrack(width_, height_, frameRate_, timeBase_, &stream_);
  return nullptr;
}

std::shared_ptr<Error> ImageReader::ReadUnit(std::shared_ptr<MediaUnit>& unit) {
  unit.reset();
  if (!track_) return nullptr;
  // The clock steps before it is read, and it steps on a call past the end too, so whoever shares
  // it sees that move.
  clock_->NextPts();
  const int64_t t = clock_->GetLastTime();
  if (t > duration_) return nullptr;
  unit = std::make_shared<MediaUnit>(kMediaUnitVideo, t);
  return nullptr;
}

}  // namespace kor
