/*
 * Renders each video unit as it arrives and queues the result in pending until NextOutputUnit
 * hands it on. If the clip asks for head repeats, copies of the first rendered frame go out before
 * it, one per call. videoClock stamps what is written, while positionClock runs ahead to tell the
 * position filter when a unit being rendered will be written. InitVideo must come before the first
 * unit, since the repeats and both clocks are fixed once from its values.
 */
#include "component/image_component.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include "av_toolbox/frame_utils.h"
#include "component/head_repeats.h"
#include "component/render_component.h"
#include "component/unit_frames.h"
#include "llog/llog.h"
#include "util/time_managers.h"

namespace kor {

namespace {
constexpr AVRational kMs{1, 1000};
}  // namespace

ImageComponent::ImageComponent(int32_t index, std::shared_ptr<ClipItemInfo> item, std::shared_ptr<FrameRender> render)
    : Component(index), clipItemInfo(std::move(item)), frameRender(std::move(render)) {}

ImageComponent::~ImageComponent() {
  pending.clear();
  frameRender.reset();
  clipItemInfo.reset();
  hardwareFrameMapper.reset();
  positionClock.reset();
  videoClock.reset();
}

void ImageComponent::InitVideo(AVRational timeBase, AVRational frameRate) {
  outputTimeBase = timeBase;
  outputFrameRate = frameRate;
}

void ImageComponent::FixRepeats() {
  if (repeatsFixed) return;
  // Set before the early return, so a clip without repeats is not asked again and its clocks stay
  // unset. As an example, 30 copies at 30 fps give a repeatDuration of 1000 ms.
  repeatsFixed = true;
  const int32_t repeats = HeadRepeatCount(clipItemInfo.get(), outputFrameRate);
  if (repeats <= 0 || outputFrameRate.num <= 0) return;
  repeatsLeft = repeats;
  videoClock = NewHeadRepeatClock(outputFrameRate, outputTimeBase);
  ResetPositionClock();
  repeatDuration = HeadRepeatDurationMs(outputFrameRate, repeats);
  LOG(INFO) << "clip " << clipIndex << " repeat first frame:" << repeats;
}

void ImageComponent::ResetPositionClock() {
  // Starts at the last written time and steps over the copies still owed and the units waiting:
  // with 3 copies and 1 unit, the next unit gets the fifth time. Needs videoClock.
  positionClock = std::make_shared<VideoTimeManager>(*videoClock);
  for (int32_t i = 0; i < repeatsLeft; ++i) positionClock->NextPts();
  for (size_t i = 0; i < pending.size(); ++i) positionClock->NextPts();
}

std::shared_ptr<Error> ImageComponent::ProcessUnit(const std::shared_ptr<MediaUnit>& unit) {
  return NextUnit(unit, pending);
}

std::shared_ptr<Error> ImageComponent::NextUnit(const std::shared_ptr<MediaUnit>& unit,
                                                std::vector<std::shared_ptr<SuperMediaUnit>>& output) {
  if (!unit) return nullptr;
  if (unit->type != kMediaUnitVideo) {
    // Has to come before the reset, which counts the units in pending, the list ProcessUnit passes
    // as output.
    output.clear();
    if (positionClock) ResetPositionClock();  // the dropped units are not written
    return nullptr;
  }
  const int64_t t = unit->time;
  for (const auto& sample : unit->samples) {
    if (sample) sample->GetMeta()->attributes["outputTime"] = kor::any(static_cast<double>(t + startTime));
  }
  if (!frameRender->UpdateUnit(unit)) {
    LOG(ERROR) << "update unit failed ~~~~";
    return MakeError(kRenderComponentErrorCode, kRenderComponentDomain, "update image unit");
  }
  auto position = std::make_shared<MediaPosition>(clipIndex, t, t, t, 0, t + startTime, static_cast<double>(t));
  FixRepeats();
  // With repeats the filter sees the unit at the time it is written with:
  // the grid's next frame after the copies and the units before it.
  bool render = true;
  std::shared_ptr<VideoTimeManager> before;
  if (positionClock) {
    // Kept so the step can be undone if the renderer gives no frame.
    before = std::make_shared<VideoTimeManager>(*positionClock);
    positionClock->NextPts();
    MediaPosition written = *position;
    written.outputTime = positionClock->OutputTime();
    written.exportTime = written.outputTime + startTime;
    // The base check is called directly because the time already includes the repeats; this
    // class's own version would add them again.
    render = Component::CheckPosition(written);
  } else {
    render = CheckPosition(*position);
  }
  std::shared_ptr<Error> error;
  std::shared_ptr<MediaSample> sample;
  frameRender->RenderMediaSample(error, *position, sample, 0, &render);
  if (error || !HasFrame(sample)) {
    // Without this, every later unit would be checked one frame too late. A missing frame without
    // an error drops the unit quietly.
    if (before) *positionClock = *before;  // nothing is written for this unit
    return error;
  }
  // For example, 40 ms becomes 3600 in a 1/90000 time base. With repeats, FollowClock replaces
  // this value later.
  const int64_t pts = av_rescale_q(t, kMs, outputTimeBase);
  output.push_back(std::make_shared<SuperMediaUnit>(VideoUnitOf(sample, FirstFrame(*unit), pts, t), position));
  return nullptr;
}

bool ImageComponent::CheckPosition(const MediaPosition& position) {
  MediaPosition shifted = position;
  // Moves the position past the copies: with 1000 ms of them, 200 is checked as 1200.
  shifted.outputTime += repeatDuration;
  shifted.exportTime += repeatDuration;
  return Component::CheckPosition(shifted);
}

std::shared_ptr<SuperMediaUnit> ImageComponent::RepeatFirstFrame(const SuperMediaUnit& first) {
  const auto frame = FirstFrame(*first.unit);
  auto copy = CopyForRepeat(hardwareFrameMapper.get(), frame);
  if (!copy) return nullptr;
  // Stepped only once the copy exists, so a failed copy uses up no frame time.
  videoClock->NextPts();
  const int64_t time = videoClock->OutputTime();
  return std::make_shared<SuperMediaUnit>(VideoUnitOf(copy, frame, videoClock->OutputPts(), time),
                                          HeadRepeatPosition(first, clipIndex, time, startTime));
}

bool ImageComponent::NextOutputUnit(std::vector<std::shared_ptr<SuperMediaUnit>>& units, std::shared_ptr<Error>& error) {
  if (pending.empty()) return false;
  FixRepeats();
  error = nullptr;

  // The repeats of the first frame, one per call, before any unit.
  const auto& first = pending.front();
  // The first unit stays in pending while its copies go out. Without a frame to copy, the repeats
  // are skipped.
  if (repeatsLeft > 0 && FirstFrame(*first->unit)) {
    auto copy = RepeatFirstFrame(*first);
    if (!copy) {
      error = MakeError(-1, kRenderComponentDomain, "copy first frame");
      // True although nothing was added, so that the caller looks at the error.
      return true;
    }
    units.clear();
    units.push_back(copy);
    --repeatsLeft;
    return true;
  }

  if (videoClock) {
    // The same clock stamped the copies, so the units continue right after them on the frame grid.
    for (const auto& entry : pending) FollowClock(*entry, *videoClock, startTime);
  }
  // Appends to what the caller passed in, whereas a repeat replaces it.
  units.insert(units.end(), pending.begin(), pending.end());
  pending.clear();
  return true;
}

std::shared_ptr<Error> ImageComponent::RenderCutUnit(const std::shared_ptr<SuperMediaUnit>& previous,
                                                     const std::shared_ptr<SuperMediaUnit>& current,
                                                     std::shared_ptr<SuperMediaUnit>& output) {
  return RenderCutBetween(*frameRender, previous, current, output);
}

void ImageComponent::EndCutRender() { frameRender->EndCutRender(); }

void ImageComponent::PrepareRender() {
  if (frameRender) frameRender->Prepare();
}

}  // namespace kor
