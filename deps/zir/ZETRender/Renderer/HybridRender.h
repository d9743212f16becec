#pragma once

// The renderer behind the player: an engine application on a render thread
// of its own that draws the current frame group of a source through a root
// render model into the display every frame, and takes snapshots or
// recordings of what it draws.
//
//   auto render = std::make_unique<HybridRender>(platformData);
//   widget->setRenderer(render.get());
//   render->SetFps(30);
//   render->SetSource(source);
//   render->SetRootRenderModel(model);
//   render->Start();
//   ... render->Pause(); render->Start(); ...
//   render->Quit();
//
// Model and source changes after Start happen on the render thread, from
// the render-loop callback.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Core/App.h"
#include "Renderer/ShaderCacher.h"

namespace Oryol {
class InteractionDispatcher;
struct PlatformData;
}  // namespace Oryol

namespace zetrender {

class HybridRenderCapturer;
class RenderModel;
class SceneRenderer;
class Source;
struct SnapShotRequest;

class HybridRender : public Oryol::App {
 public:
  enum NotifyType : int32_t {
    INITED = 1,
    PRE_CLEANUP = 2,
    SOURCE_PREPARED = 10,
    SOURCE_EOS = 11,
    SOURCE_DESTROY = 12,
    RENDERMODEL_CREATED = 20,
    RENDERMODEL_DESTROYED = 21,
  };
  // Carries nothing in the loop's own notifications.
  struct State {};
  using StateListener = std::function<void(NotifyType, int32_t, int32_t, const State&)>;

  static const char* NotifyTypeName(int32_t type);

  HybridRender();
  explicit HybridRender(Oryol::PlatformData* platformData);
  ~HybridRender() override;

  Oryol::AppState::Code OnInit() override;
  Oryol::AppState::Code OnRunning() override;
  Oryol::AppState::Code OnCleanup() override;
  void Quit() override;

  void SetRenderStateListener(StateListener listener) { stateListener_ = std::move(listener); }
  void SetRenderLoopCallback(std::function<void()> callback) { renderLoopCallback_ = std::move(callback); }
  void SetClearColor(float r, float g, float b, float a);
  void SetSource(const std::shared_ptr<Source>& source);
  std::shared_ptr<Source> GetSource() const { return source_; }
  void SetRootRenderModel(const std::shared_ptr<RenderModel>& model);
  std::shared_ptr<RenderModel> GetRootRenderModel() const;
  void SetInteractionEnabled(bool enabled) { interactionEnabled_ = enabled; }
  bool IsInteractionEnabled() const { return interactionEnabled_; }
  void SetLogFps(bool log);
  // Samples of the display; 4 unless set before the widget starts the
  // render thread's graphics.
  void SetSampleCount(int32_t samples) { sampleCount_ = samples; }

  void Start();
  void Pause();
  // Detaches model and source on the render thread and waits for it.
  void StopAndReset();

  // Any thread: the next frame is captured.
  void SnapShot(const SnapShotRequest& request);
  // Render thread only.
  void StartRecording(const SnapShotRequest& request);
  void StopRecording();

  int32_t GetRenderState() const { return renderState_.load(); }
  Oryol::InteractionDispatcher* GetInteractionDispatcher() const { return interactionDispatcher_.get(); }

 private:
  void Construct();
  void Notify(NotifyType type);
  void InitSource();
  void DeinitSource();
  void InitRootModel();
  void ReleaseRootModel();
  void HandFrameGroup();
  bool OnRenderThread() const { return IsInsideRenderThread(); }

  StateListener stateListener_;
  std::function<void()> renderLoopCallback_;
  std::mutex mutex_;
  std::unique_ptr<HybridRenderCapturer> capturer_;
  int32_t windowWidth_ = 800;
  int32_t windowHeight_ = 600;
  std::string windowTitle_;
  std::atomic<int32_t> sampleCount_{4};
  // 1 created or stopped, 2 started, 3 paused; written by the owner's
  // thread, read on the render thread.
  std::atomic<int32_t> renderState_{1};
  bool running_ = false;
  bool firstFrameDone_ = false;
  std::shared_ptr<Source> source_;
  std::unique_ptr<SceneRenderer> sceneRenderer_;
  std::shared_ptr<RenderModel> rootRenderModel_;
  std::unique_ptr<Oryol::InteractionDispatcher> interactionDispatcher_;
  std::atomic<bool> interactionEnabled_{true};  // set on the owner's thread
  bool refreshRequested_ = false;
  ShaderCacher shaderCacher_;
};

}  // namespace zetrender
