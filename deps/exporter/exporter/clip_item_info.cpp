/*
 * Works out the source range a clip must supply once its neighbouring transitions are counted in,
 * and limits the frames written for clips that carry a frame count. The ClipItemInfo constructor
 * fixes the range; its other methods compute from the two clips on demand. ClipWriteTimeChecker
 * keeps its counts across clips, so Configure must run at each clip's start, before ShouldWrite.
 */
#include "exporter/clip_item_info.h"

#include <cmath>

namespace kor {

ClipItemInfo::ClipItemInfo(std::shared_ptr<ExporterClip> previous, std::shared_ptr<ExporterClip> current)
    : previousClip(std::move(previous)), clip(std::move(current)) {
  if (previousClip && previousClip->transitionDuration > 0) {
    startTime = clip->GetExtendedStart(startSpeed, previousClip->transitionDuration);
  } else {
    startTime = clip->GetStart();
  }
  if (clip->transitionDuration < 1) {
    endTime = clip->GetEnd();
  } else {
    endTime = clip->GetExtendedEnd(endSpeed);
  }
}

int64_t ClipItemInfo::TailTransitionStart() const {
  const int64_t h = previousClip ? static_cast<int64_t>(previousClip->transitionDuration * 0.5) : 0;
  // With 1000 ms in, a 5000 ms clip and 600 ms out: 500 + 5000 - 300 = 5200.
  return static_cast<int64_t>(static_cast<double>(h + clip->GetDuration()) - clip->transitionDuration * 0.5);
}

int32_t ClipItemInfo::HeadFrameCount(double fps) const {
  if (!previousClip) return 0;
  return clip->GetHeadExtensionFrames(fps, previousClip->transitionDuration);
}

int32_t ClipItemInfo::RepeatFrameCount(double fps, int64_t t) const {
  if (!previousClip) return 0;
  return previousClip->GetTailExtensionFrames(fps, t);
}

int64_t ClipItemInfo::RepeatSpan(double fps, int64_t t) const {
  if (!previousClip) return 0;
  // Three frames at 30 fps last 3 * 1000 / 30 = 100 ms.
  return static_cast<int64_t>(RepeatFrameCount(fps, t) * 1000 / fps);
}

std::vector<SpeedSegment> ClipItemInfo::SpeedSegments() const {
  if (const auto* file = dynamic_cast<const ExporterFileClip*>(clip.get())) return file->GetSegmentsInRange();
  return {SpeedSegment{1.0, SourceStart(), endTime, 0}};
}

void ClipWriteTimeChecker::Configure(const ExporterClip& clip) {
  limitActive = clip.frameCount > 0;
  enforce = limitActive && clip.transitionDuration <= 0;
  if (limitActive) {
    // Targets add up over consecutive counted clips, so frames one clip left unwritten remain
    // available to the next; a clip without a count clears both numbers.
    frameTarget += clip.frameCount;
  } else {
    writtenFrames = 0;
    frameTarget = 0;
  }
}

bool ClipWriteTimeChecker::ShouldWrite() {
  if (enforce) {
    if (writtenFrames + 1 <= frameTarget) {
      ++writtenFrames;
      return true;
    }
    return false;
  }
  // A counted clip with an outgoing transition is never cut short, but its frames still use up the
  // shared target.
  if (limitActive) ++writtenFrames;
  return true;
}

int32_t ClipWriteTimeChecker::RemainingFrames() const {
  const int32_t left = frameTarget - writtenFrames;
  return left > 0 ? left : 0;
}

}  // namespace kor
