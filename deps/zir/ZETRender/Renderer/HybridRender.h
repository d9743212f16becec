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
//
// A frame is drawn only when something changed since the last one: a new
// frame group of the source, a model or source set, the display's size, an
// input event, a snapshot, a RequestRedraw (any thread: the owner's
// setters), or the camera of the last drawn frame still moving (an
// animation or a fling settling). A paused player on a still frame draws
// nothing.
//
// Where OpenGL is a software renderer, the frames of a two-lens panorama
// (the flat panorama, or a view from inside the sphere) with nothing drawn
// over it come from the processor (ProcessorPicture): the decoded frame is
// stitched into a picture of the drawn size and copied into the display
// without shading, and the source leaves it unuploaded. A frame the
// processor cannot make (another object, a view from outside the sphere)
// is uploaded and drawn by OpenGL; so is every frame of a model with a
// logo, sticker or filter, of a multisampled display, and every frame on
// a hardware renderer.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "Core/App.h"
#include "Renderer/ShaderCacher.h"

namespace Oryol {
class InteractionDispatcher;
struct PlatformData;
}  // namespace Oryol

namespace zetrender {

class FrameTextureData;
class HybridRenderCapturer;
class MediaTextureGroup;
class ProcessorPicture;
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
  // Samples of the display, set before the widget starts the render
  // thread's graphics; 0 (the default) gives 4, or 1 where OpenGL is a
  // software renderer, which shades every sample on the processor.
  void SetSampleCount(int32_t samples) { sampleCount_ = samples; }
  static int32_t DefaultSampleCount(bool softwareRenderer) { return softwareRenderer ? 1 : 4; }

  // Any thread: draw the next frame even when nothing it can see changed
  // (a change of the model made by the owner).
  void RequestRedraw() { redrawRequested_.store(true); }
  // Frames drawn into the display since the start.
  int64_t GetFramesDrawn() const { return framesDrawn_.load(); }
  // Of those, the frames drawn from the processor's picture.
  int64_t GetProcessorFramesDrawn() const { return processorFramesDrawn_.load(); }
  // Process-wide switch of the processor's pictures (on by default), for
  // the tests and benchmarks that compare the two roads; every loop draws
  // its next frame by the road it now gives.
  static void SetProcessorPictureAllowed(bool allowed);
  static bool IsProcessorPictureAllowed();
  // Whether the display shows the last picture: the latest frame found
  // nothing to draw and no redraw is pending.
  bool IsResting() const { return resting_.load() && !redrawRequested_.load(); }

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
  // Hands the current group to the root model: its frame time alone where
  // the processor is to make the picture, else its textures.
  void HandFrameGroup();
  // Binds the current group's textures to the root model, uploading them
  // first where the source left them to be uploaded on demand.
  void BindFrameGroup();
  // The current group's frame where the processor may make the root
  // model's picture of it (one decoded sample it reads); null where OpenGL
  // draws the model.
  std::shared_ptr<FrameTextureData> ProcessorFrame() const;
  // Whether the root model's frames may come from the processor.
  bool ProcessorTakesModel() const;
  bool OnRenderThread() const { return IsInsideRenderThread(); }
  // The view of the root model as last drawn: its cameras' matrices and its
  // model rotation; empty without a model.
  std::vector<float> ViewSignature() const;

  StateListener stateListener_;
  std::function<void()> renderLoopCallback_;
  std::mutex mutex_;
  std::unique_ptr<HybridRenderCapturer> capturer_;
  int32_t windowWidth_ = 800;
  int32_t windowHeight_ = 600;
  std::string windowTitle_;
  std::atomic<int32_t> sampleCount_{0};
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
  std::atomic<bool> redrawRequested_{true};
  std::atomic<int64_t> framesDrawn_{0};
  std::atomic<bool> resting_{false};
  // What the last drawn frame showed, to tell whether the next differs.
  const RenderModel* drawnModel_ = nullptr;
  glm::vec4 drawnViewport_{0.0f};
  std::vector<float> drawnView_;
  bool viewMoving_ = false;
  bool drawnProcessorAllowed_ = true;
  // Where OpenGL is a software renderer (render thread).
  std::unique_ptr<ProcessorPicture> picture_;
  // The root model holds the current group's textures.
  bool groupBound_ = false;
  // The current group while the processor draws it: its uploaded textures,
  // if any, go back to the loader unsampled when the next one comes.
  std::shared_ptr<MediaTextureGroup> unboundGroup_;
  // The processor could not make the last frame it was asked for: the
  // source uploads ahead until it can again.
  bool processorFailed_ = false;
  std::atomic<int64_t> processorFramesDrawn_{0};
  ShaderCacher shaderCacher_;
};

}  // namespace zetrender
