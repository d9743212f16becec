#pragma once

// The optional enhancement stage of a video clip's rendered units: the
// exporter sets the frame mapper and the unit callback, calls Init on its
// event thread, then SendUnit for every video unit and SendEOF at the end
// of the clip from its enhancement queue. Every unit comes back once
// through the callback, in arrival order, holding its processed frame as
// its only sample.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <opencv2/core.hpp>

#include "av_toolbox/error.h"
#include "denoise/enhancement_facades.h"
#include "exporter/export_records.h"
#include "exporter/frame_render.h"
#include "llog/status.h"

namespace kor {

using EnhancementUnitCallback = std::function<std::shared_ptr<Error>(const std::shared_ptr<MediaUnit>&)>;

class ImageEnhancement {
 public:
  virtual ~ImageEnhancement() = default;
  virtual std::shared_ptr<Error> Init() = 0;
  virtual std::shared_ptr<Error> SendUnit(const std::shared_ptr<MediaUnit>& unit) = 0;
  virtual std::shared_ptr<Error> SendEOF() = 0;

  void SetFrameMapper(const std::shared_ptr<FrameMapper>& mapper) { frameMapper_ = mapper; }
  void SetUnitCallback(const EnhancementUnitCallback& callback) { unitCallback_ = callback; }

 protected:
  std::shared_ptr<FrameMapper> frameMapper_;
  EnhancementUnitCallback unitCallback_;
};

// The zuv pixel format for a mapper's image kind: 0 -> BGRA32, 1 -> YUV420,
// others -> BGR24.
int ZuvPixelFormatOfImageKind(int imageKind);

// A zuv status as an error: its code, domain "zuv.aError", "category:text".
std::shared_ptr<Error> ZuvError(const zuv::Status& status);

// The units of a stage waiting for their processed images, oldest first;
// thread-safe. `name` and `domain` tell the stages' log lines and errors
// apart ("Denoise" / "export denoise", "superNight" / "export superNight").
class PendingUnits {
 public:
  PendingUnits(const char* name, const char* domain) : name_(name), domain_(domain) {}

  // The image of the unit's first frame, the unit emptied and queued.
  // A unit without a frame, or one the mapper cannot map, is refused
  // (code 232) and not queued.
  std::shared_ptr<Error> Take(FrameMapper* mapper, const std::shared_ptr<MediaUnit>& unit,
                              std::shared_ptr<cv::Mat>* image);
  // Gives `image` to the oldest waiting unit and hands that unit to the
  // callback (called without the lock). Code 232 "frame queue error" when
  // no unit waits.
  std::shared_ptr<Error> Complete(FrameMapper* mapper, const cv::Mat& image, const EnhancementUnitCallback& callback);

  uint32_t sendIndex();
  uint32_t readIndex();
  size_t size();

 private:
  const char* name_;
  const char* domain_;
  std::mutex mutex_;
  std::deque<std::shared_ptr<MediaUnit>> units_;
  uint32_t sendIndex_ = 0;
  uint32_t readIndex_ = 0;
};

// An enhancement stage built on the zuv facades: the factories it opens them
// with and its waiting units, whose counts the stage reports.
class FacadeEnhancement : public ImageEnhancement {
 public:
  uint32_t sendIndex() { return pending_.sendIndex(); }
  uint32_t readIndex() { return pending_.readIndex(); }
  size_t waitingUnits() { return pending_.size(); }

 protected:
  // `name` and `domain` as for PendingUnits.
  FacadeEnhancement(const char* name, const char* domain, EnhancementFacades facades)
      : facades_(std::move(facades)), pending_(name, domain) {}

  EnhancementFacades facades_;
  PendingUnits pending_;
};

}  // namespace kor
