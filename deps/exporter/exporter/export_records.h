#pragma once

// The records that travel between the application and the export engine:
// the export description, the per-clip records of the render set-up hook,
// and the units that go from the readers through the components to the
// writer.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include <opencv2/core.hpp>

#include "av_toolbox/media_sample.h"

namespace kor {

class FrameRender;

// What to export and how. Built by the application, shared read-only with
// the exporter (which writes back only `fps`).
struct ExporterInfo {
  std::string destFile;
  std::string cacheDir;  // folder (or "file://" URL) of the transition caches
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bitrate = 0;  // video, bit/s
  int32_t fps = 0;       // integer output rate; also the GOP size
  bool turnBack = false;
  bool spherical = false;
  bool fixed30Fps = false;
  bool renderQueuePerClip = false;
  bool softwareDecoder = false;
  bool softwareEncoder = false;
  int32_t renderQueueSize = 2;
  int32_t writeQueueSize = 2;
  double frameInsertFactor = 1.0;
  int64_t bgmFadeOutSeconds = 1;
  int32_t fragmentMode = 0;  // 1: fragmented MP4
  std::shared_ptr<void> frameInsertContext;
  // Optional texts count as present when set, even when empty.
  std::shared_ptr<std::string> encoderPreset;  // none: "veryfast"
  std::shared_ptr<std::string> make;
  std::shared_ptr<std::string> model;
  std::shared_ptr<std::string> comment;
  std::shared_ptr<AVRational> frameRate;  // the exact output rate, when known
  bool highProfile = false;
};

// The prepare step's rule for `fps` when an exact rate is known: the
// integer part of num / den + 0.5. Without `frameRate` (or with one that is
// not positive) `fps` stays.
void ApplyExactFrameRate(ExporterInfo* info);

struct ClipInfo {
  int32_t clipIndex = 0;
  bool hasVideoInfo = false;  // false for image clips
  int32_t width = 0;
  int32_t height = 0;
};

struct TransformRenderInfo {
  bool hasTransform = false;  // the clip starts with a transition from the previous one
  int32_t previousClipIndex = 0;
  int64_t transformStartTime = 0;
  int64_t transformEndTime = 0;
};

// The crop margins the frame inserter keeps clear, in pixels.
struct CropMargins {
  int32_t left = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t top = 0;
};

struct OverlayRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// Made by the exporter for every clip, filled by the application's
// set-up hook, read by the clip's components.
struct FrameRenderInfo {
  int64_t applicationTag = 0;  // the application's own; not read by the engine
  CropMargins interpolationSetting;
  std::shared_ptr<FrameRender> frameRender;
  bool denoise = false;
  bool hdr = false;
  bool superNight = false;
  float superNightStrength = 3.0f;
  float hdrStrength = 0.3f;
  uint32_t renderFlags = 0;
  float denoiseLevel = 3.0f;
  OverlayRect overlayRect;
  std::shared_ptr<cv::Mat> overlayImage;  // with alpha; optional
};

enum MediaUnitType : int32_t {
  kMediaUnitAudio = 0,
  kMediaUnitVideo = 1,
};

// One unit of a clip as read or rendered: a video frame (or a pair of lens
// frames), an audio frame, or a timed placeholder without samples.
class MediaUnit {
 public:
  MediaUnit() = default;
  MediaUnit(int32_t type, int64_t time) : type(type), time(time) {}

  // Blocks until every sample's picture is complete (MediaSample::WaitReady):
  // the first failure of the work that wrote one, empty when none failed.
  std::shared_ptr<Error> WaitReady() const {
    std::shared_ptr<Error> first;
    for (const auto& sample : samples) {
      if (!sample) continue;
      auto failed = sample->WaitReady();
      if (failed && !first) first = std::move(failed);
    }
    return first;
  }

  int32_t type = kMediaUnitAudio;
  int64_t time = 0;         // ms; source time for read units
  double rotation = 0.0;    // the video track's rotation (file clips)
  AVRational timeBase{0, 1};  // the stream's time base (video units), when known
  std::vector<std::shared_ptr<MediaSample>> samples;
};

// Where a rendered unit lies.
struct MediaPosition {
  MediaPosition() = default;
  MediaPosition(int32_t clipIndex, int64_t sourceTime, int64_t outputTime, int64_t exportTime)
      : clipIndex(clipIndex),
        sourceTime(sourceTime),
        renderTime(sourceTime),
        outputTime(outputTime),
        exportTime(exportTime),
        sourceTimeValue(static_cast<double>(sourceTime)) {}
  MediaPosition(int32_t clipIndex, int64_t sourceTime, int64_t renderTime, int64_t outputTime, int64_t reserved,
                int64_t exportTime, double sourceTimeValue)
      : clipIndex(clipIndex),
        sourceTime(sourceTime),
        renderTime(renderTime),
        outputTime(outputTime),
        reserved(reserved),
        exportTime(exportTime),
        sourceTimeValue(sourceTimeValue) {}

  int32_t clipIndex = 0;
  int64_t sourceTime = 0;  // ms in the source
  int64_t renderTime = 0;  // ms at which it is rendered (offset for inserted frames)
  int64_t outputTime = 0;  // ms on the clip's output line
  int64_t reserved = 0;
  int64_t exportTime = 0;  // ms on the whole export's line
  double sourceTimeValue = 0.0;
};

struct SuperMediaUnit {
  SuperMediaUnit() = default;
  SuperMediaUnit(std::shared_ptr<MediaUnit> unit, std::shared_ptr<MediaPosition> position)
      : unit(std::move(unit)), position(std::move(position)) {}

  std::shared_ptr<MediaUnit> unit;
  std::shared_ptr<MediaPosition> position;
};

}  // namespace kor
