#pragma once

// The component of a video-file clip: retimes its units for speed changes
// (dropping, or inserting interpolated frames), lifts 25, 50, 100, 24 and
// 15 fps sources to 30 when the export asks for it, repeats the clip's
// first frame where its incoming transition reaches before the source
// (filling the audio gap with silence), has the application render every
// output frame and restamps the clip's audio.
//
//   auto c = std::make_shared<RenderComponent>(index, clipItem, render, exporterInfo);
//   c->SetFrameRenderInfo(renderInfo);
//   c->InitVideo(&outTimeBase, &outRate, &srcTimeBase, &srcRate, fpsScale);
//   c->InitAudio(layout, format, frameSize, sampleRate, &audioTimeBase, mute);  // with an audio track
//   c->SetStartTime(ms);
//   c->Init();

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

class AudioPtsRebuild;
class AudioTimeManager;
class Fps25To30;
class RawVideoFrameInsert;
class VideoFrameInsert;
class VideoPtsRebuild;
class VideoTimeManager;

// The renderer's domain and code of a unit it refuses.
extern const char* const kRenderComponentDomain;  // "RenderComponent"

// The cut render of a transition frame between two clips' units: the
// incoming unit's first-frame properties and pts are kept.
std::shared_ptr<Error> RenderCutBetween(FrameRender& frameRender, const std::shared_ptr<SuperMediaUnit>& previous,
                                        const std::shared_ptr<SuperMediaUnit>& current,
                                        std::shared_ptr<SuperMediaUnit>& output);

constexpr int kRenderComponentErrorCode = 225;

class RenderComponent : public Component {
 public:
  RenderComponent(int32_t clipIndex, std::shared_ptr<ClipItemInfo> clipItemInfo, std::shared_ptr<FrameRender> frameRender,
                  std::shared_ptr<ExporterInfo> exporterInfo);
  ~RenderComponent() override;

  void SetFrameRenderInfo(std::shared_ptr<FrameRenderInfo> info) { frameRenderInfo = std::move(info); }
  void SetFrameMapper(std::shared_ptr<FrameMapper> mapper) { frameMapper = std::move(mapper); }
  // Copies the first frame for its repeats; without one a CPU copy is made.
  void SetHardwareFrameMapper(std::shared_ptr<HardwareFrameMapper> mapper) { hardwareFrameMapper = std::move(mapper); }
  // `fpsScale`: source frames per export frame (at least 1).
  void InitVideo(const AVRational* outputTimeBase, const AVRational* outputFrameRate, const AVRational* sourceTimeBase,
                 const AVRational* sourceFrameRate, double fpsScale);
  // Only for clips with an audio track; `frameSize` 0 means 1024.
  void InitAudio(uint64_t channelLayout, int32_t sampleFormat, int32_t frameSize, int32_t sampleRate,
                 const AVRational* audioTimeBase, bool mute);

  std::shared_ptr<Error> Init() override;
  void PrepareRender() override;
  std::shared_ptr<Error> ProcessUnit(const std::shared_ptr<MediaUnit>& unit) override;
  bool NextOutputUnit(std::vector<std::shared_ptr<SuperMediaUnit>>& units, std::shared_ptr<Error>& error) override;
  std::shared_ptr<Error> RenderCutUnit(const std::shared_ptr<SuperMediaUnit>& previous,
                                       const std::shared_ptr<SuperMediaUnit>& current,
                                       std::shared_ptr<SuperMediaUnit>& output) override;
  void WillRenderTurnBack() override;
  // The renderer's error is not passed on; the output unit is written
  // whenever the input has samples.
  std::shared_ptr<Error> RenderTurnBackUnit(const std::shared_ptr<SuperMediaUnit>& input,
                                            std::shared_ptr<SuperMediaUnit>& output) override;
  void EndCutRender() override;
  // The position shifted by the first-frame repeats.
  bool CheckPosition(const MediaPosition& position) override;

  // Routes a unit by type into `target`.
  virtual std::shared_ptr<Error> ActionUnit(const std::shared_ptr<MediaUnit>& unit,
                                            std::vector<std::shared_ptr<SuperMediaUnit>>& target);

  // Whether the clip is lifted to 30 fps (after InitVideo).
  bool converts25To30() const { return fps25To30 != nullptr; }
  int64_t repeatDurationMs() const { return repeatDuration; }

 private:
  std::shared_ptr<Error> ActionVideoUnit(const std::shared_ptr<MediaUnit>& unit,
                                         std::vector<std::shared_ptr<SuperMediaUnit>>& target);
  std::shared_ptr<Error> ActionAudioUnit(const std::shared_ptr<MediaUnit>& unit,
                                         std::vector<std::shared_ptr<SuperMediaUnit>>& target);
  std::shared_ptr<Error> RenderVideoFrame(const std::shared_ptr<MediaUnit>& unit, const std::vector<int64_t>& pts,
                                          std::vector<std::shared_ptr<SuperMediaUnit>>& target);
  std::shared_ptr<Error> RenderVideoFrameInsert(const std::shared_ptr<MediaUnit>& unit, const std::vector<int64_t>& pts,
                                                std::vector<std::shared_ptr<SuperMediaUnit>>& target);
  std::shared_ptr<Error> RawVideoFrameInsertPath(const std::shared_ptr<MediaUnit>& unit,
                                                 std::vector<std::shared_ptr<SuperMediaUnit>>& target);
  // Stamps the unit's samples with their output time and tells the renderer.
  std::shared_ptr<Error> UpdateUnit(const std::shared_ptr<MediaUnit>& unit, int64_t outputMs);
  // Frame duration (ms) at source time t in the 25 fps rebuild.
  int64_t FrameDurationAt(int64_t t) const;
  // The first pending video unit's copy for one repeat, or null.
  std::shared_ptr<SuperMediaUnit> RepeatFirstFrame(const SuperMediaUnit& first);

  bool muteAudio = false;
  bool firstOutput = true;
  bool repeatEmitted = false;
  int32_t repeatCount = 0;
  int32_t repeatDuration = 0;
  std::shared_ptr<FrameRenderInfo> frameRenderInfo;
  std::shared_ptr<ExporterInfo> exporterInfo;
  std::shared_ptr<ClipItemInfo> clipItemInfo;
  std::shared_ptr<HardwareFrameMapper> hardwareFrameMapper;
  AVRational outputTimeBase{1, 30000};
  AVRational outputFrameRate{30, 1};
  AVRational rebuildTimeBase{1, 30000};
  AVRational sourceTimeBase{1, 30000};
  AVRational sourceFrameRate{30, 1};
  AVRational audioTimeBase{1, 48000};
  int32_t sampleRate = 48000;
  int32_t frameSize = 1024;
  uint64_t channelLayout = 3;
  int32_t sampleFormat = 8;
  std::shared_ptr<FrameRender> frameRender;
  std::shared_ptr<FrameMapper> frameMapper;
  std::shared_ptr<VideoPtsRebuild> videoPtsRebuild;
  std::shared_ptr<AudioPtsRebuild> audioPtsRebuild;
  std::shared_ptr<VideoFrameInsert> frameInsert;
  std::shared_ptr<RawVideoFrameInsert> rawFrameInsert;
  std::shared_ptr<Fps25To30> fps25To30;
  std::shared_ptr<VideoTimeManager> repeatVideoClock;
  std::shared_ptr<AudioTimeManager> repeatAudioClock;
  std::vector<std::shared_ptr<SuperMediaUnit>> pending;
};

}  // namespace kor
