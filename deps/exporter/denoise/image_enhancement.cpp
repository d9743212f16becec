/*
 * Holds what the enhancement stages share: the choice of a zuv format, the turning of a status
 * into an error, and the queue that pairs processed images with units. Take maps a unit's frame,
 * empties the unit and queues it; Complete pops the oldest unit, fills it and calls back. The
 * pairing rests on order alone, so a processor must return its images in the order it got them.
 */
#include "denoise/image_enhancement.h"

#include "av_toolbox/media_sample.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace kor {

namespace {
constexpr int kFrameQueueErrorCode = 232;
}  // namespace

int ZuvPixelFormatOfImageKind(int imageKind) {
  switch (imageKind) {
    case kFrameMapperBgra:
      return zuv::kPixelBGRA32;
    case kFrameMapperYuv420:
      return zuv::kPixelYUV420;
    default:
      return zuv::kPixelBGR24;
  }
}

std::shared_ptr<Error> ZuvError(const zuv::Status& status) {
  return MakeError(status.code, "zuv.aError", status.category + ":" + status.message);
}

std::shared_ptr<Error> PendingUnits::Take(FrameMapper* mapper, const std::shared_ptr<MediaUnit>& unit,
                                          std::shared_ptr<cv::Mat>* image) {
  if (!mapper || !unit || unit->samples.empty() || !unit->samples.front() || !unit->samples.front()->GetFrame()) {
    LOG(ERROR) << name_ << " Error: unit without a frame";
    return MakeError(kFrameQueueErrorCode, domain_, "unit without frame");
  }
  *image = mapper->FrameToCVMat(unit->samples.front()->GetFrame());
  if (!*image || (*image)->empty()) {
    LOG(ERROR) << name_ << " Error: frame to image failed";
    return MakeError(kFrameQueueErrorCode, domain_, "frame to image failed");
  }
  // Cleared only once the mapping has worked, so a refused unit keeps its samples. Complete relies
  // on the empty list to leave exactly one sample.
  unit->samples.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  ++sendIndex_;
  units_.push_back(unit);
  return nullptr;
}

std::shared_ptr<Error> PendingUnits::Complete(FrameMapper* mapper, const cv::Mat& image,
                                              const EnhancementUnitCallback& callback) {
  std::shared_ptr<MediaUnit> unit;
  {
    // The lock ends before the mapping and the callback, so a callback may ask for the counts
    // without deadlocking on this non-recursive mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    if (units_.empty()) {
      LOG(ERROR) << name_ << " Error: receive frame queue null";
      return MakeError(kFrameQueueErrorCode, domain_, "frame queue error");
    }
    ++readIndex_;
    unit = units_.front();
    units_.pop_front();
  }
  auto sample = mapper->CVMatToMediaSample(image);
  if (!sample) {
    LOG(ERROR) << name_ << " Error: image to frame failed";
    return MakeError(kFrameQueueErrorCode, domain_, "image to frame failed");
  }
  unit->samples.push_back(sample);
  return callback ? callback(unit) : nullptr;
}

uint32_t PendingUnits::sendIndex() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sendIndex_;
}

uint32_t PendingUnits::readIndex() {
  std::lock_guard<std::mutex> lock(mutex_);
  return readIndex_;
}

// After three units taken and one completed this gives 2, the same as sendIndex_ minus readIndex_.
size_t PendingUnits::size() {
  std::lock_guard<std::mutex> lock(mutex_);
  return units_.size();
}

}  // namespace kor
