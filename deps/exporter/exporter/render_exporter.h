#pragma once

// Exports a list of clips (video files and still images) to one video
// file: every clip is read unit by unit, rendered by the application
// through the clip's component, optionally denoised or night-enhanced,
// mixed with background music and written. The tail of a clip can blend
// into the head of the next one through an on-disk cache of its rendered
// frames, and the export can end with the forward pass played backwards.
//
//   auto exporter = std::make_shared<RenderExporter>(clips, music, 0.0, info);
//   exporter->SetFrameRenderInfoCallback([&](const ClipInfo&, std::shared_ptr<FrameRenderInfo>& r,
//                                            const TransformRenderInfo&) { r->frameRender = render; return true; });
//   exporter->SetFrameMapper(mapper);
//   exporter->SetPixelFormatCallback([](AVPixelFormat& f) { f = AV_PIX_FMT_NV12; });
//   exporter->SetStateCallback(...);   // exactly one end state, on the exporter's thread
//   exporter->Start();
//   ... exporter->Cancel() at any time ...
//   exporter->Release();
//
// Threads: the exporter's event thread reads and decides, a render queue
// renders, an enhancement queue (per clip, when asked) enhances, a write
// queue stamps, mixes and writes; full queues pace the stage before them.
// The file appears at `destFile` only when the export is complete; a
// cancelled or failed export leaves no file (an earlier one as it was) and
// no cache file.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include "av_toolbox/error.h"
#include "av_toolbox/setting_keys.h"
#include "exporter/export_records.h"
#include "exporter/exporter.h"
#include "exporter/frame_render.h"

namespace knife {
class DispatchQueue;
}

namespace kor {

class AudioTimeManager;
class BgmMixer;
class ClipItemInfo;
class ClipWriteTimeChecker;
class Component;
class CutsceneCacheMgr;
class EventDispatcher;
class ExporterClip;
class ExporterFileClip;
class ExporterImageClip;
class FPSLogger;
class ImageEnhancement;
class MediaSample;
class PtsManager;
class VideoReader;
class VideoTimeManager;
class VideoWriter;

extern const char* const kRenderExporterDomain;  // "RenderExporter"
constexpr int kRenderConfigurationErrorCode = 224;
constexpr int kInvalidClipTypeErrorCode = 229;

// The background music after loop expansion: the first looped clip with a
// positive out point is followed by exportDuration / out + 2 copies from 0;
// clips after it are dropped. A looped clip without out point plays once.
std::vector<std::shared_ptr<ExporterFileClip>> ExpandLoopedMusic(
    const std::vector<std::shared_ptr<ExporterFileClip>>& music, int64_t exportDuration);

class RenderExporter : public Exporter {
 public:
  using FrameRenderInfoCallback =
      std::function<bool(const ClipInfo&, std::shared_ptr<FrameRenderInfo>&, const TransformRenderInfo&)>;
  using ClipIndexCallback = std::function<bool(int clipIndex)>;
  using PixelFormatCallback = std::function<void(AVPixelFormat&)>;
  using ReaderSettingsCallback = std::function<void(int clipIndex, std::map<OutputSettingKey, kor::any>&)>;
  using SettingsCallback = std::function<void(std::map<InputSettingKey, kor::any>&)>;

  enum EventType : int {
    kEventPrepare = 0,
    kEventCancel = 1,
    kEventNext = 2,
    kEventComplete = 3,
    kEventTurnBack = 4,
    kEventError = 5,
  };

  // How long Release waits for a running export to end after cancelling it.
  static constexpr int kReleaseWaitSeconds = 60;

  RenderExporter(const std::vector<std::shared_ptr<ExporterClip>>& clips,
                 const std::vector<std::shared_ptr<ExporterFileClip>>& music, double bgmVolume,
                 std::shared_ptr<ExporterInfo> info);
  ~RenderExporter() override;

  // Hooks; set before Start.
  void SetFrameMapper(std::shared_ptr<FrameMapper> mapper) { frameMapper = std::move(mapper); }
  void SetHardwareFrameMapper(std::shared_ptr<HardwareFrameMapper> mapper) { hardwareFrameMapper = std::move(mapper); }
  void SetFrameRenderInfoCallback(FrameRenderInfoCallback callback) { frameRenderInfoCallback = std::move(callback); }
  // Told on the render queue when a clip has been read, and on cancel and error.
  void SetClipIndexCallback(ClipIndexCallback callback) { clipIndexCallback = std::move(callback); }
  void SetPixelFormatCallback(PixelFormatCallback callback) { pixelFormatCallback = std::move(callback); }
  void SetReaderSettingsCallback(ReaderSettingsCallback callback) { readerSettingsCallback = std::move(callback); }
  void SetInputSettingsCallback(SettingsCallback callback) { inputSettingsCallback = std::move(callback); }
  void SetWriterSettingsCallback(SettingsCallback callback) { writerSettingsCallback = std::move(callback); }

  void Start() override;
  void Cancel() override;
  // A running export is cancelled first and its end state awaited (at most
  // kReleaseWaitSeconds); then the event thread stops. Once.
  void Release() override;
  int64_t GetEstimatedFileSize() override;
  void HandleEvent(std::shared_ptr<Event> event) override;

  // For inspection.
  int64_t exportDurationMs() const { return exportDuration; }
  int64_t totalClipDurationMs() const { return totalClipDuration; }
  const std::vector<std::shared_ptr<ExporterFileClip>>& music() const { return bgmClips; }

 private:
  void Post(int type);
  void PostError(std::shared_ptr<Error> failed);
  void PerformPrepare();
  void PerformCancel();
  void PerformNext();
  void PerformComplete();
  void PerformTurnBack();
  void PerformError();
  std::shared_ptr<Error> CheckPrepare() const;
  // The end state, once; clears both caches.
  void End(State state, int code, const std::shared_ptr<Error>& endError);
  // Cancel and error: the clip-end hook, the queues drained, the writer
  // finished and its file discarded.
  std::shared_ptr<Error> StopStages();
  std::shared_ptr<Error> FirstSlotError() const;
  void WaitQueues();

  // Clip progression.
  std::shared_ptr<Error> InitNextClip(const std::shared_ptr<ExporterClip>& clip);
  std::shared_ptr<Error> InitNextFileClip(const std::shared_ptr<ExporterFileClip>& clip);
  std::shared_ptr<Error> InitNextImageClip(const std::shared_ptr<ExporterImageClip>& clip);
  // Queues the new clip's renderer set-up ahead of its first unit.
  void PrepareClipRender();
  // The write queue's first job: opens the file and the encoders.
  void StartWriter();
  std::shared_ptr<Error> CreateImageEnhancement(const FrameRenderInfo& renderInfo);
  std::shared_ptr<Error> EndImageEnhancement(bool flush);
  std::shared_ptr<Error> ConfigureRender(const ClipInfo& clipInfo, std::shared_ptr<FrameRenderInfo>& renderInfo);
  int64_t ClipStartOffset() const;

  // Per unit.
  void RenderJob(const std::shared_ptr<MediaUnit>& unit);
  // False ends the render job.
  bool RouteRenderedUnit(const std::shared_ptr<SuperMediaUnit>& unit);
  bool BlendStep(const std::shared_ptr<SuperMediaUnit>& unit);
  void TurnBackJob(const std::shared_ptr<SuperMediaUnit>& unit);
  bool PositionFilter(const MediaPosition& position) const;
  void WriterUnit(const std::shared_ptr<SuperMediaUnit>& unit);
  std::shared_ptr<Error> WriterVideoUnit(const std::shared_ptr<MediaUnit>& unit);
  std::shared_ptr<Error> WriterAudioUnit(const std::shared_ptr<MediaUnit>& unit);
  std::shared_ptr<Error> WriterAudioSample(const std::shared_ptr<MediaSample>& sample);
  // The previous clip's tail audio due by audio time `t`, to the transition
  // mixer (`transform`) or as program audio.
  std::shared_ptr<Error> SendTransitionAudio(int64_t t, bool transform);
  std::shared_ptr<Error> WriteMixed();
  void FlushBgmMixer();

  // Configuration.
  std::shared_ptr<ExporterInfo> exporterInfo;
  std::vector<std::shared_ptr<ExporterClip>> clips;
  std::vector<std::shared_ptr<ExporterFileClip>> bgmClips;
  double bgmVolume;
  int64_t totalClipDuration = 0;
  int64_t exportDuration = 0;
  int32_t audioBitRate = kAudioBitrate;
  int32_t audioSampleRate = 48000;
  int32_t audioFrameSize = 1024;
  AVRational outputFrameRate{30, 1};
  AVRational videoTimeBase{1, 30000};
  AVRational audioTimeBase{1, 48000};
  AVRational clipAudioTimeBase{1, 48000};

  // Hooks.
  std::shared_ptr<FrameMapper> frameMapper;
  std::shared_ptr<HardwareFrameMapper> hardwareFrameMapper;
  FrameRenderInfoCallback frameRenderInfoCallback;
  ClipIndexCallback clipIndexCallback;
  PixelFormatCallback pixelFormatCallback;
  ReaderSettingsCallback readerSettingsCallback;
  SettingsCallback inputSettingsCallback;
  SettingsCallback writerSettingsCallback;

  // Stages. The queues are declared last among them: they are destroyed
  // (joined) before what their jobs use.
  std::shared_ptr<EventDispatcher> dispatcher;
  std::shared_ptr<FPSLogger> fpsLogger;
  std::shared_ptr<VideoWriter> writer;
  std::shared_ptr<BgmMixer> bgmMixer;
  std::shared_ptr<PtsManager> ptsManager;
  std::shared_ptr<AudioTimeManager> audioTimeManager;
  std::shared_ptr<CutsceneCacheMgr> transitionCache;
  std::shared_ptr<CutsceneCacheMgr> turnBackCache;
  std::shared_ptr<ClipWriteTimeChecker> clipWriteTimeChecker;
  std::shared_ptr<ClipItemInfo> clipItemInfo;
  // Advanced on the event thread, read in the queues' log lines.
  std::atomic<int32_t> clipIndex{0};
  std::shared_ptr<VideoReader> reader;
  std::shared_ptr<Component> component;
  bool clipHasAudio = false;
  bool readsFile = false;  // the clip is read from a video file
  std::shared_ptr<ImageEnhancement> enhancement;
  std::shared_ptr<VideoTimeManager> turnBackTimeManager;
  std::shared_ptr<knife::DispatchQueue> writeQueue;
  std::shared_ptr<knife::DispatchQueue> enhancementQueue;
  std::shared_ptr<knife::DispatchQueue> renderQueue;

  // State and error slots.
  std::atomic<bool> canceled{false};
  std::atomic<bool> writerStartFailed{false};  // set on the write thread
  std::atomic<bool> writerOpenFailed{false};   // the same, with any error
  std::shared_ptr<Error> error;
  ErrorSlot renderError;
  ErrorSlot writeError;
  ErrorSlot enhancementError;
  ErrorSlot cacheError;

  // Audio alignment of the current clip (write queue).
  bool firstAudio = true;
  int64_t firstAudioTime = 0;
  bool firstVideo = true;
  int64_t firstVideoUnitTime = 0;
  int64_t firstVideoOutputTime = 0;
  bool audioSyncPending = true;
  std::vector<std::shared_ptr<MediaUnit>> pendingAudioUnits;

  // Transitions (render queue, set up between clips).
  bool hasTransform = false;
  bool headTransitionPending = false;
  bool tailTransition = false;
  int64_t tailTransitionStart = 0;
  int32_t repeatLastFrame = 0;
  int64_t transformEndTime = 0;
  std::shared_ptr<SuperMediaUnit> lastCutUnit;
  std::shared_ptr<VideoTimeManager> repeatTimeManager;
  std::deque<std::shared_ptr<SuperMediaUnit>> tailAudio;
  std::deque<std::shared_ptr<SuperMediaUnit>> transitionAudio;
  int64_t transitionAudioBase = 0;
  AVRational previousClipAudioTimeBase{1, 48000};
  bool turnBackStarted = false;

  // The end state and Release.
  std::mutex endMutex;
  std::condition_variable endSignal;
  bool started = false;
  bool ended = false;
  bool released = false;
  std::atomic<std::thread::id> loopThread{};
};

}  // namespace kor
