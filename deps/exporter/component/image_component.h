#pragma once

// The component of a still-image clip: has the application render every
// unit the image reader gives, stamps the frame with the unit's time in the
// output time base and hands the units out in order. A clip whose incoming
// transition reaches before it starts repeats its first rendered frame:
// the copies come first, then every unit follows on one frame grid, and
// the position callback sees each unit at the clip time it is written
// with.
//
//   auto c = std::make_shared<ImageComponent>(index, clipItem, render);
//   c->InitVideo(outTimeBase, outRate);
//   c->SetStartTime(ms);
//   c->Init();
//   c->SetPositionCallback(filter);
//   for each unit: c->ProcessUnit(unit); while (c->NextOutputUnit(out, error)) write(out);

#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "component/component.h"
#include "exporter/clip_item_info.h"
#include "exporter/frame_render.h"

namespace kor {

class VideoTimeManager;

class ImageComponent : public Component {
 public:
  ImageComponent(int32_t clipIndex, std::shared_ptr<ClipItemInfo> clipItemInfo, std::shared_ptr<FrameRender> frameRender);
  ~ImageComponent() override;

  void InitVideo(AVRational outputTimeBase, AVRational outputFrameRate);
  // Copies the first frame for its repeats; without one a CPU copy is made.
  void SetHardwareFrameMapper(std::shared_ptr<HardwareFrameMapper> mapper) { hardwareFrameMapper = std::move(mapper); }

  std::shared_ptr<Error> Init() override { return nullptr; }
  void PrepareRender() override;
  std::shared_ptr<Error> ProcessUnit(const std::shared_ptr<MediaUnit>& unit) override;
  bool NextOutputUnit(std::vector<std::shared_ptr<SuperMediaUnit>>& units, std::shared_ptr<Error>& error) override;
  // `previous` is the outgoing clip's unit, `current` this clip's.
  std::shared_ptr<Error> RenderCutUnit(const std::shared_ptr<SuperMediaUnit>& previous,
                                       const std::shared_ptr<SuperMediaUnit>& current,
                                       std::shared_ptr<SuperMediaUnit>& output) override;
  void EndCutRender() override;
  // The position shifted by the first-frame repeats' duration (the units
  // rendered here are checked at their exact grid times).
  bool CheckPosition(const MediaPosition& position) override;

  // Renders a video unit into `output`; an audio unit empties it.
  std::shared_ptr<Error> NextUnit(const std::shared_ptr<MediaUnit>& unit,
                                  std::vector<std::shared_ptr<SuperMediaUnit>>& output);

  int64_t repeatDurationMs() const { return repeatDuration; }

 private:
  // Fixes the repeat count, once, before the first position check.
  void FixRepeats();
  // Puts positionClock at the frame after the copies and the pending units.
  void ResetPositionClock();
  std::shared_ptr<SuperMediaUnit> RepeatFirstFrame(const SuperMediaUnit& first);

  bool repeatsFixed = false;
  int32_t repeatsLeft = 0;
  int32_t repeatDuration = 0;
  AVRational outputFrameRate{30, 1};
  AVRational outputTimeBase{1, 30000};
  std::shared_ptr<VideoTimeManager> videoClock;
  // Runs ahead of videoClock to the frame the next rendered unit becomes.
  std::shared_ptr<VideoTimeManager> positionClock;
  std::shared_ptr<HardwareFrameMapper> hardwareFrameMapper;
  std::shared_ptr<ClipItemInfo> clipItemInfo;
  std::shared_ptr<FrameRender> frameRender;
  std::vector<std::shared_ptr<SuperMediaUnit>> pending;
};

}  // namespace kor
