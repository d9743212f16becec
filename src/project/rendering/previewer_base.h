#pragma once

// The previewer the player canvas drives: it owns the preview engine
// (kor::Previewer2), the on-screen renderer (zetrender::HybridRender, at 30
// frames per second in the player's OpenGL widget) and the sequence source
// between them, holds the render delegate its subclass makes, and turns the
// engine's notices into Qt signals.
//
//   auto previewer = std::make_shared<ProjectPreviewer>(project, widget);
//   connect(previewer.get(), &PreviewerBase::playPrepareFinished, ..., Qt::QueuedConnection);
//   previewer->Prepare();   // renderer up on return; the engine prepares on the pool
//   previewer->Play(); ... previewer->Stop(); previewer->Release();
//
// Threads: every operation belongs to the GUI thread. The preparation runs
// on the Qt global thread pool; the notices arrive on the engine's threads,
// so GUI receivers connect queued. Release waits for a preparation still
// under way and releases its engine.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QObject>

#include "av_toolbox/any/any.h"
#include "editor2/preview2/clip_config.h"
#include "models/time_sections.h"

namespace Oryol {
class OryolWidget;
}
namespace kor {
class AudioRender;
class Previewer2;
class VideoSampleGroup;
enum class PreviewerNotifyType : int;
}  // namespace kor
namespace zetrender {
class HybridRender;
class SequenceSource;
}  // namespace zetrender

namespace atelier {

class CudaContext;
class KorvaMetadata;
class Project;
class RenderDelegateBase;

class PreviewerBase : public QObject {
  Q_OBJECT

 public:
  using FrameCallback = std::function<void()>;
  using DecoderSettings = std::map<int, kor::any>;

  // Decoder setting keys handed to the engine.
  enum DecoderKey : int { kHwaccel = 1, kCopyHwaccel = 2, kDecodeThreads = 3, kGlVersion = 7, kCudaContext = 22 };

  PreviewerBase(std::shared_ptr<Project> project, Oryol::OryolWidget* widget);
  // Releases what Release would, so no thread calls into a gone previewer.
  ~PreviewerBase() override;

  virtual void Prepare();
  virtual void Reprepare() { Prepare(); }
  virtual void Release();
  virtual void Pause();
  virtual void Play();
  virtual void Seek(int64_t ms);
  virtual bool IsPlaying();
  virtual void SetVolume(double volume);
  virtual double GetVolume();
  virtual int64_t GetDuration() = 0;
  // The play position in ms: the engine's media time for Zippa footage,
  // else the source time it maps to; 0 without an engine or a mapping.
  virtual int64_t GetCurrentPosition();
  virtual void TakeScreenShot(const QString& path);
  std::shared_ptr<RenderDelegateBase> GetRenderDelegate() const { return renderDelegate_; }
  virtual void Stop();
  // Before Prepare: the list is read on the render thread without a lock.
  virtual void AddFrameCallback(const FrameCallback& callback) { frameCallbacks_.push_back(callback); }

  // The decoder settings for a CUDA context (may be null) and the two
  // settings "codec/hardware_decoding_preview" and "codec/cuda_accel".
  static DecoderSettings BuildDecoderSettings(void* cudaContext, bool hardwareDecoding, bool cudaAccel);

  // Where the sound of the previewers made from now on goes; null (the
  // default) is the engine's OpenAL output. Process-wide: tests listen here.
  using AudioRenderFactory = std::function<std::shared_ptr<kor::AudioRender>()>;
  static void SetAudioRenderFactory(AudioRenderFactory factory);

  std::shared_ptr<zetrender::HybridRender> GetRenderer() const { return renderer_; }
  std::shared_ptr<zetrender::SequenceSource> GetSequenceSource() const { return sequenceSource_; }
  std::shared_ptr<kor::Previewer2> GetEngine() const;
  std::shared_ptr<Project> GetProject() const { return project_; }

 signals:
  void playCompleted();
  void playSeeked();
  void playPrepareStarted();
  void playError(int code, std::string desc);
  void playPrepareFinished();
  void playPreparedError(int error_code);
  void audioChanged(bool has_audio);

 protected:
  // Builds and starts the renderer and the render delegate; returns once
  // the render thread is up.
  virtual void InitRenderer() = 0;
  // Builds the engine and starts its preparation (on a pool thread).
  virtual void PreparePreviewer() = 0;

  void SetupRenderer();
  // The InitRenderer procedure, with `createDelegate` as the subclass's step;
  // `onState` (render thread) sees every render-state notification too (its type).
  void RunInitRenderer(const std::function<void()>& createDelegate,
                       const std::function<void(int)>& onState = {});
  // A new engine with its cache folder, decoder settings, volume, play rate
  // and tracks; not yet kept.
  std::shared_ptr<kor::Previewer2> SetupPreviewer();
  // The PreparePreviewer procedure: the engine, the notifier (`onPrepared`
  // runs before playPrepareFinished), the video render callback, then
  // PrepareAsync at the start time the callback gives.
  void RunPreparePreviewer(const std::function<void()>& onPrepared,
                           const std::function<void(const std::shared_ptr<kor::VideoSampleGroup>&)>& videoRender,
                           const std::function<double(kor::Previewer2&)>& startTime);
  std::shared_ptr<KorvaMetadata> GetMetadata();
  std::vector<std::shared_ptr<kor::RenderTrackConfig>> CreateMediaClips();
  std::vector<kor::TimeScale> BuildTimeScales();
  bool IsZippaFootage();
  void RunFrameCallbacks();

  // Runs the preparation (tests may run it on their own thread).
  void StartPreparation();

  std::shared_ptr<CudaContext> cudaContext_;
  Oryol::OryolWidget* widget_;
  std::shared_ptr<zetrender::HybridRender> renderer_;
  std::shared_ptr<zetrender::SequenceSource> sequenceSource_;
  std::shared_ptr<Project> project_;
  std::shared_ptr<RenderDelegateBase> renderDelegate_;
  std::vector<FrameCallback> frameCallbacks_;

 private:
  void SetEngine(const std::shared_ptr<kor::Previewer2>& engine);
  std::shared_ptr<kor::Previewer2> TakeEngine();
  void WaitForPreparation();

  mutable std::mutex engineMutex_;
  std::shared_ptr<kor::Previewer2> engine_;
  // The preparation under way, and whether Release asked it to stop.
  std::shared_future<void> preparation_;
  std::atomic<bool> cancelPreparation_{false};
};

// The engine's media times of a project item's sections.
std::vector<kor::TimeScale> ToEngineTimeScales(const std::vector<TimeScaleSection>& sections);

}  // namespace atelier

Q_DECLARE_METATYPE(std::string)
