#pragma once

// Turns a numbered sequence of frames that the application renders on
// request (a photo sequence) into one video file with an AAC track of
// background music, or of silence when there is none.
//
//   auto exporter = std::make_shared<SequenceExporter>(frameCount, musicClips, info);
//   exporter->SetSequenceRenderCallback([&](std::shared_ptr<SequenceRender>& r) { r = render; return true; });
//   exporter->SetRenderEndCallback([&] { ...release the renderer...; return true; });
//   exporter->SetStateCallback(...);   // exactly one end state
//   exporter->Start();
//   ... wait for the end state ...
//   exporter->Release();
//
// Frames are asked for one by one on the exporter's event thread and
// written on its write queue, which also makes the audio that keeps pace
// with the video. The file appears at `destFile` only when the export is
// complete; a cancelled or failed export leaves no file (and an earlier
// file of that name as it was).

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "av_toolbox/media_sample.h"
#include "av_toolbox/setting_keys.h"
#include "exporter/export_records.h"
#include "exporter/exporter.h"

namespace knife {
class DispatchQueue;
}

namespace kor {

class AudioTimeManager;
class BgmMixer;
class EventDispatcher;
class ExporterFileClip;
class FPSLogger;
class PtsManager;
class VideoWriter;

// The application's renderer of the sequence.
class SequenceRender {
 public:
  virtual ~SequenceRender() = default;
  // True when `sample` holds frame `index` of `count`.
  virtual bool GetMediaSample(int32_t count, int32_t index, std::shared_ptr<MediaSample>& sample) = 0;
};

extern const char* const kSequenceExportDomain;  // "sequence export"
constexpr int kSequenceConfigurationErrorCode = 224;
constexpr int kSequenceRenderErrorCode = 226;

class SequenceExporter : public Exporter {
 public:
  using RenderCallback = std::function<bool(std::shared_ptr<SequenceRender>&)>;
  using RenderEndCallback = std::function<bool()>;
  using SettingsCallback = std::function<void(std::map<InputSettingKey, kor::any>&)>;

  enum EventType : int {
    kEventPrepare = 0,
    kEventCancel = 1,
    kEventNext = 2,
    kEventComplete = 3,
    kEventError = 4,
  };

  SequenceExporter(int32_t frameCount, const std::vector<std::shared_ptr<ExporterFileClip>>& music,
                   std::shared_ptr<ExporterInfo> info);
  ~SequenceExporter() override;

  void SetSequenceRenderCallback(RenderCallback callback) { renderCallback = std::move(callback); }
  // Told when no more frames will be asked for; may be called a second time.
  void SetRenderEndCallback(RenderEndCallback callback) { renderEndCallback = std::move(callback); }
  void SetInputSettingsCallback(SettingsCallback callback) { inputSettingsCallback = std::move(callback); }
  void SetWriterSettingsCallback(SettingsCallback callback) { writerSettingsCallback = std::move(callback); }

  void Start() override;
  void Cancel() override;
  // Stops the event thread (events still queued are dropped) and waits for
  // the write queue.
  void Release() override;
  int64_t GetEstimatedFileSize() override;
  void HandleEvent(std::shared_ptr<Event> event) override;

  // For inspection.
  int64_t durationMs() const { return duration; }
  const std::vector<std::shared_ptr<ExporterFileClip>>& music() const { return musicClips; }

 private:
  void Post(int type);
  void PerformPrepare();
  void PerformCancel();
  void PerformNext();
  void PerformComplete();
  void PerformError();
  // The end state, once.
  void End(State state, const std::shared_ptr<Error>& endError);
  void WriteTask(const std::shared_ptr<MediaSample>& sample);
  std::shared_ptr<Error> WriteSample(const std::shared_ptr<MediaSample>& sample);
  void CallRenderEnd();

  std::shared_ptr<ExporterInfo> exporterInfo;
  std::atomic<bool> canceled{false};
  bool rateValid = true;
  int64_t duration = 0;
  int32_t audioBitRate = kAudioBitrate;
  int32_t audioSampleRate = 48000;
  int32_t audioFrameSize = 1024;
  AVRational outputFrameRate{30, 1};
  AVRational videoTimeBase{1, 30000};
  AVRational audioTimeBase{1, 48000};
  int32_t frameCount;
  int32_t nextFrame = 0;
  std::shared_ptr<Error> error;
  std::shared_ptr<FPSLogger> fpsLogger;
  std::shared_ptr<EventDispatcher> dispatcher;
  std::shared_ptr<BgmMixer> bgmMixer;
  ErrorSlot writeError;
  std::shared_ptr<VideoWriter> writer;
  std::shared_ptr<knife::DispatchQueue> writeQueue;  // after the writer: destroyed before it
  std::vector<std::shared_ptr<ExporterFileClip>> musicClips;
  std::shared_ptr<PtsManager> ptsManager;
  std::shared_ptr<AudioTimeManager> audioTimeManager;
  std::shared_ptr<SequenceRender> sequenceRender;
  RenderCallback renderCallback;
  RenderEndCallback renderEndCallback;
  SettingsCallback inputSettingsCallback;
  SettingsCallback writerSettingsCallback;
  bool ended = false;
  std::atomic<std::thread::id> loopThread{};
};

}  // namespace kor
