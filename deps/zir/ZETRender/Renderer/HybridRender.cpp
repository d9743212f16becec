/*
 * Runs a render loop that draws a model textured from a media source and skips drawing while
 * nothing visible has changed. Each running pass asks the source for a new frame, hands its
 * texture group to the model or holds it back for the processor, then draws through the capturer,
 * the processor picture or OpenGL. Control calls such as start, pause and stop post closures that
 * switch the loop's state, while a mutex guards the capturer. A source or model set before the
 * first running pass is only stored, and that pass initialises it.
 */
#include "Renderer/HybridRender.h"

#include <chrono>
#include <future>

#include "Base/MediaTextureGroup.h"
#include "Core/Core.h"
#include "Core/private/qt/platform.h"
#include "Engine/Control/InteractionDispatcher.h"
#include "Gfx/Gfx.h"
#include "Gfx/GfxEvent.h"
#include "Input/Input.h"
#include "Input/InputEvent.h"
#include "RenderModel/CompositeRenderModel.h"
#include "RenderModel/RenderModel.h"
#include "Util/CameraController/SphereRotateController.h"
#include "Renderer/HybridRenderCapturer.h"
#include "Renderer/ModelCpuStitcher.h"
#include "Renderer/ProcessorPicture.h"
#include "Renderer/SceneRenderer.h"
#include "Source/Source.h"
#include "llog/llog.h"

namespace zetrender {

namespace {
constexpr int64_t kSlowFrameMs = 70;
std::atomic<bool> processorPictureAllowed{true};
}  // namespace

// The flag is shared by every renderer in the process. OnRunning compares it with the value used
// for the last drawn picture, so flipping it causes a redraw even when the view and source stand
// still.
void HybridRender::SetProcessorPictureAllowed(bool allowed) { processorPictureAllowed.store(allowed); }

bool HybridRender::IsProcessorPictureAllowed() { return processorPictureAllowed.load(); }

const char* HybridRender::NotifyTypeName(int32_t type) {
  switch (type) {
    case INITED: return "INITED";
    case PRE_CLEANUP: return "PRE_CLEANUP";
    case SOURCE_PREPARED: return "SOURCE_PREPARED";
    case SOURCE_EOS: return "SOURCE_EOS";
    case SOURCE_DESTROY: return "SOURCE_DESTROY";
    case RENDERMODEL_CREATED: return "RENDERMODEL_CREATED";
    case RENDERMODEL_DESTROYED: return "RENDERMODEL_DESTROYED";
    default: return "Unknown";
  }
}

HybridRender::HybridRender() { Construct(); }

HybridRender::HybridRender(Oryol::PlatformData* platformData) : Oryol::App(platformData) { Construct(); }

// The scene renderer and a do-nothing listener are in place before the main loop starts, because
// OnInit notifies and OnRunning draws through them.
void HybridRender::Construct() {
  sceneRenderer_.reset(new SceneRenderer());
  stateListener_ = [](NotifyType, int32_t, int32_t, const State&) {};
  StartMainLoop();
  Pause();
}

HybridRender::~HybridRender() = default;

void HybridRender::Notify(NotifyType type) {
  if (stateListener_) {
    stateListener_(type, 0, 0, State());
  }
}

Oryol::AppState::Code HybridRender::OnInit() {
  Oryol::GfxSetup setup = Oryol::GfxSetup::Window(windowWidth_, windowHeight_, windowTitle_.c_str());
  const int32_t samples = sampleCount_.load();
  // Zero or a negative count means no explicit choice, so the default for the renderer kind is
  // used; a count of 4 is passed on as 4.
  setup.SampleCount = samples > 0 ? samples : DefaultSampleCount(Oryol::PlatformIsSoftwareRenderer());
  setup.DepthFormat = Oryol::PixelFormat::DEPTH;  // 16-bit depth, no stencil
  gfx()->Setup(setup);
  input()->Setup(GetAppContext());
  interactionDispatcher_.reset(new Oryol::InteractionDispatcher(GetAppContext()));
  if (interactionEnabled_) {
    interactionDispatcher_->Activate();
  }
  input()->Subscribe([this](const Oryol::InputEvent&) { redrawRequested_.store(true); });
  gfx()->Subscribe([this](const Oryol::GfxEvent& event) {
    if (Oryol::GfxEvent::DisplayModified == event.Type) redrawRequested_.store(true);
    // Before the first frame there is nothing to adjust: InitRootModel sets the interaction area
    // itself from the display size of that moment.
    if (Oryol::GfxEvent::DisplayModified == event.Type && firstFrameDone_ && rootRenderModel_) {
      rootRenderModel_->AdjustInteractionArea(
          interactionDispatcher_.get(),
          glm::vec4(0, 0, event.Attrs.FramebufferWidth, event.Attrs.FramebufferHeight), 0);
    }
  });
  shaderCacher_.appContext_ = GetAppContext();
  shaderCacher_.MakeShaderCache();
  core()->SignalEvent("");
  Notify(INITED);
  return Oryol::AppState::Running;
}

// Decides who gets the current group. Clearing the refresh flag first means the later check in the
// same OnRunning pass hands the group over again only if the render loop callback asked for
// another refresh.
void HybridRender::HandFrameGroup() {
  refreshRequested_ = false;
  const std::shared_ptr<MediaTextureGroup> group = source_ ? source_->GetMediaTextureGroup() : nullptr;
  // A held-back group is signalled only once a different group replaces it. On a refresh with the
  // same group its textures may still be bound, so they must not be given back yet.
  if (unboundGroup_ && unboundGroup_ != group) {
    // textures uploaded ahead that nothing sampled: the loader may fill them again
    for (const auto& texture : unboundGroup_->GetTextureList()) {
      if (texture) texture->SignalGpuSync();
    }
    unboundGroup_.reset();
  }
  // A non-null result implies a source, a root model and a group with one texture, which is why
  // group and model are used here without further checks.
  if (ProcessorFrame()) {
    // the processor makes the picture: the model follows the frame's time,
    // its textures are not bound
    rootRenderModel_->UpdateFrameTime(group->GetSamplePtsByIndex(0));
    groupBound_ = false;
    unboundGroup_ = group;
    return;
  }
  BindFrameGroup();
}

// Uploads the group if the source is a sequence, then gives it to the model. Without a source the
// model receives an empty group rather than null. Dropping unboundGroup_ without signalling is
// deliberate, since its textures are now handed to the model to draw.
void HybridRender::BindFrameGroup() {
  std::shared_ptr<MediaTextureGroup> group = source_ ? source_->GetMediaTextureGroup() : nullptr;
  if (!group && !source_) {
    group = std::make_shared<MediaTextureGroup>(nullptr);
  }
  if (auto* sequence = dynamic_cast<SequenceSource*>(source_.get())) {
    // a failed upload leaves the model without the frame, and says so
    sequence->UploadCurrentGroup();
  }
  sceneRenderer_->UpdateFrameGroup(rootRenderModel_, group);
  groupBound_ = true;
  unboundGroup_.reset();
}

// picture_ is created only on a software renderer, so with any other renderer this is false and
// frames go through OpenGL.
bool HybridRender::ProcessorTakesModel() const {
  return picture_ && processorPictureAllowed.load() && rootRenderModel_ &&
         ProcessorPicture::Takes(*rootRenderModel_, *GetAppContext());
}

// Returns the frame the processor can draw, or null when OpenGL must. Only a group of exactly one
// texture that still has decoded data qualifies; a group of two textures gives null.
std::shared_ptr<FrameTextureData> HybridRender::ProcessorFrame() const {
  if (!source_ || !ProcessorTakesModel()) return nullptr;
  const std::shared_ptr<MediaTextureGroup> group = source_->GetMediaTextureGroup();
  if (!group || group->GetFrameTextureCount() != 1) return nullptr;
  std::shared_ptr<FrameTextureData> frame = group->GetSingleFrameTexture();
  return ModelCpuStitcher::DecodedOf(*frame) ? frame : nullptr;
}

Oryol::AppState::Code HybridRender::OnRunning() {
  if (!running_) {
    return Oryol::AppState::Running;
  }
  const auto start = std::chrono::steady_clock::now();
  if (interactionEnabled_ && !interactionDispatcher_->IsActive()) {
    interactionDispatcher_->Activate();
  } else if (!interactionEnabled_ && interactionDispatcher_->IsActive()) {
    interactionDispatcher_->DeActivate();
  }
  if (!firstFrameDone_) {
    sceneRenderer_->Init(GetAppContext(), nullptr);
    if (Oryol::PlatformIsSoftwareRenderer()) {
      picture_.reset(new ProcessorPicture());
      picture_->Init(GetAppContext());
    }
    InitSource();
    InitRootModel();
    refreshRequested_ = false;
    firstFrameDone_ = true;
  }
  // Frames the processor is to stitch are left unuploaded from now on;
  // after a frame it could not make the source uploads ahead again.
  if (auto* sequence = dynamic_cast<SequenceSource*>(source_.get())) {
    sequence->SetUploadOnDemand(ProcessorTakesModel() && !processorFailed_);
  }
  // A new source frame or a requested redraw publishes its frame time and
  // camera before the picture is drawn: the renderer is no longer resting
  // from that moment, so nobody pairs the old picture with the new frame.
  const bool sourceUpdated = source_ && source_->PrepareAndCheckUpdate();
  if (sourceUpdated || refreshRequested_ || redrawRequested_.load()) resting_.store(false);
  // The exchange reads and clears in one step before drawing, so a redraw requested while this
  // picture is being drawn stays set for the next pass.
  bool changed = redrawRequested_.exchange(false);
  if (source_) {
    if (sourceUpdated) {
      source_->Update();
      changed = true;
      if (rootRenderModel_) {
        HandFrameGroup();
      }
    } else if (refreshRequested_ && rootRenderModel_) {
      HandFrameGroup();
      changed = true;
    }
  }
  // Runs before mutex_ is taken, so the callback may call SnapShot or StartRecording, which lock
  // it themselves; the new capturer is then used in this same pass.
  if (renderLoopCallback_) {
    renderLoopCallback_();
  }
  // Catches a refresh the block above could not serve: one raised by the callback, or one with no
  // source, as after SetSource(nullptr), where the model gets the empty group.
  if (rootRenderModel_ && refreshRequested_) {
    HandFrameGroup();
    changed = true;
  }

  // Held until the pass ends, so capturer_ cannot be replaced or dropped from another thread in
  // the middle of a frame; such callers wait for the drawing to finish.
  std::lock_guard<std::mutex> lock(mutex_);
  if (capturer_ && !capturer_->IsInited()) {
    capturer_->Init(GetAppContext());
  }
  const Oryol::DisplayAttrs& attrs = gfx()->DisplayAttrs();
  const glm::vec4 viewport(0, 0, attrs.FramebufferWidth, attrs.FramebufferHeight);
  const bool processorAllowed = processorPictureAllowed.load();
  // An existing capturer forces a draw on every pass. The view signature comes last because it
  // walks the model tree, and is skipped when a cheaper test has already decided.
  changed = changed || capturer_ || viewMoving_ || viewport != drawnViewport_ ||
            rootRenderModel_.get() != drawnModel_ || processorAllowed != drawnProcessorAllowed_ ||
            (rootRenderModel_ && ViewSignature() != drawnView_);
  if (!changed) {
    // The display still shows this picture: nothing to draw or present.
    resting_.store(true);
    return Oryol::AppState::Running;
  }
  resting_.store(false);
  const std::shared_ptr<FrameTextureData> processorFrame = ProcessorFrame();
  // a frame OpenGL draws after all gets its textures first (without a
  // source there is no frame to bind: the model draws what it has)
  const auto glFrame = [this] {
    // A group held back for the processor is bound here at the last moment; groupBound_ keeps an
    // already bound one from being handed over twice.
    if (rootRenderModel_ && source_ && !groupBound_) BindFrameGroup();
  };
  if (capturer_) {
    capturer_->OnRender(viewport, *sceneRenderer_, rootRenderModel_, processorFrame, glFrame);
    if (!capturer_->IsActive()) {
      capturer_.reset();
    }
  } else if (processorFrame && picture_->Make(*rootRenderModel_, processorFrame, viewport)) {
    picture_->Draw(*sceneRenderer_);
    processorFramesDrawn_++;
    processorFailed_ = false;
  } else {
    // True only if the processor had a frame and failed to make it. The next pass then turns
    // upload on demand off, yet the processor is still tried on later frames, and one success
    // clears the flag.
    processorFailed_ = processorFrame != nullptr;
    glFrame();
    sceneRenderer_->Render(viewport, rootRenderModel_);
  }
  gfx()->CommitFrame();
  framesDrawn_++;
  // A view that moved while drawing (an animation, a fling) draws again
  // until it rests.
  std::vector<float> view = ViewSignature();
  // Compares with the previous drawn view. If the view goes from A to B, this is true and one more
  // frame is drawn; if that one also ends at B, it turns false and the loop can rest.
  viewMoving_ = view != drawnView_;
  drawnView_ = std::move(view);
  drawnViewport_ = viewport;
  drawnModel_ = rootRenderModel_.get();
  drawnProcessorAllowed_ = processorAllowed;
  // Division drops the fraction, so 70.9 ms counts as 70 and is not logged, while 71 ms is.
  const int64_t ms = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                         .count() / 1000000;
  if (ms > kSlowFrameMs) {
    LOG(WARNING) << "render slow, cost: " << ms << " ms";
  }
  return Oryol::AppState::Running;
}

// Flattens the matrices that decide what is seen, so two views can be compared with plain vector
// inequality. A model with a camera adds 32 floats, and 16 more if it is a rotation target.
std::vector<float> HybridRender::ViewSignature() const {
  std::vector<float> out;
  const auto append = [&out](const glm::mat4& m) {
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) out.push_back(m[c][r]);
    }
  };
  std::vector<RenderModel*> models;
  if (rootRenderModel_) models.push_back(rootRenderModel_.get());
  // The list grows while it is walked, which reaches nested composites too. It goes by index
  // because push_back may move the storage and would invalidate iterators.
  for (size_t i = 0; i < models.size(); ++i) {
    RenderModel* model = models[i];
    if (Oryol::Camera* camera = model->GetCamera()) {
      append(camera->GetWorldMatrix());
      append(camera->ProjectionMatrix());
    }
    if (const auto* target = dynamic_cast<const SphereRotationTarget*>(model)) append(target->GetModelRotation());
    if (CompositeRenderModel* composite = model->AsComposite()) {
      for (const SubModelEntry& entry : composite->GetSetup().subModels) {
        if (entry.model) models.push_back(entry.model.get());
      }
    }
  }
  return out;
}

// Listeners are told first, while graphics and input still exist. The capturer, picture and shader
// cache are released before gfx is discarded.
Oryol::AppState::Code HybridRender::OnCleanup() {
  Notify(PRE_CLEANUP);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    capturer_.reset();
  }
  if (interactionDispatcher_) {
    interactionDispatcher_->DeActivate();
  }
  unboundGroup_.reset();
  picture_.reset();
  shaderCacher_.Release();
  if (input()->IsValid()) {
    input()->Discard();
  }
  if (gfx()->IsValid()) {
    gfx()->Discard();
  }
  return Oryol::App::OnCleanup();
}

void HybridRender::Quit() {
  StopAndReset();
  Oryol::App::Quit();
}

void HybridRender::SetClearColor(float r, float g, float b, float a) { sceneRenderer_->SetClearColor(r, g, b, a); }

void HybridRender::SetLogFps(bool log) { sceneRenderer_->logFps_ = log; }

void HybridRender::InitSource() {
  if (!source_) {
    return;
  }
  source_->appContext = GetAppContext();
  source_->Init();
  Notify(SOURCE_PREPARED);
}

void HybridRender::DeinitSource() {
  if (!source_) {
    return;
  }
  source_->Deinit();
  Notify(SOURCE_DESTROY);
}

void HybridRender::InitRootModel() {
  if (!rootRenderModel_) {
    return;
  }
  rootRenderModel_->Init(GetAppContext());
  rootRenderModel_->AttachInteraction(interactionDispatcher_.get());
  const Oryol::DisplayAttrs& attrs = gfx()->DisplayAttrs();
  rootRenderModel_->AdjustInteractionArea(interactionDispatcher_.get(),
                                          glm::vec4(0, 0, attrs.FramebufferWidth, attrs.FramebufferHeight), 0);
}

// Off the render thread the model is only dropped, with no detaching and no notification.
void HybridRender::ReleaseRootModel() {
  if (!rootRenderModel_) {
    return;
  }
  if (OnRenderThread()) {
    rootRenderModel_->DetachInteraction(interactionDispatcher_.get());
    Notify(RENDERMODEL_DESTROYED);
  }
  rootRenderModel_.reset();
}

void HybridRender::SetSource(const std::shared_ptr<Source>& source) {
  if (source) {
    source->SetLoaderOption(true);
  }
  // The old source is shut down before it is replaced, and the refresh flag makes the next pass
  // hand over the new source's group even if no new frame is reported.
  const bool live = OnRenderThread() && firstFrameDone_;
  if (live) {
    DeinitSource();
  }
  source_ = source;
  if (live) {
    InitSource();
    refreshRequested_ = true;
  }
}

void HybridRender::SetRootRenderModel(const std::shared_ptr<RenderModel>& model) {
  // State 1 is what StopAndReset stores, 2 is started and 3 is paused. A paused renderer therefore
  // still refuses a model from another thread.
  if (1 != renderState_.load() && !OnRenderThread()) {
    LOG(ERROR) << "can't set render model in non-render thread after started";
    return;
  }
  ReleaseRootModel();
  rootRenderModel_ = model;
  if (OnRenderThread() && firstFrameDone_) {
    InitRootModel();
    refreshRequested_ = true;
  }
}

std::shared_ptr<RenderModel> HybridRender::GetRootRenderModel() const {
  if (1 != renderState_.load() && !IsInsideRenderThread()) {
    LOG(WARNING) << "get render model outside render thread after started is not safe";
  }
  return rootRenderModel_;
}

void HybridRender::Start() {
  LOG(INFO) << "Start render: " << static_cast<const void*>(this);
  // The state changes at once for callers, but running_ changes only when the posted closure runs.
  renderState_.store(2);
  core()->PostClosure([this] {
    running_ = true;
    RemoveBlocker(Oryol::AppState::Running);
  });
}

void HybridRender::Pause() {
  LOG(INFO) << "Pause render: " << static_cast<const void*>(this);
  int32_t started = 2;
  // Only a started renderer can be paused. In state 1 or 3 the exchange fails and nothing is
  // posted, so a repeated Pause does not add a second blocker.
  if (renderState_.compare_exchange_strong(started, 3)) {
    core()->PostClosure([this] {
      running_ = false;
      AddBlocker(Oryol::AppState::Running);
    });
  }
}

void HybridRender::StopAndReset() {
  LOG(INFO) << "Stop and reset render: " << static_cast<const void*>(this) << "...";
  std::promise<void> done;
  // The closure refers to a promise on this stack frame, which is valid because the caller waits
  // below. The model goes before the source and scene renderer it draws with, and the promise is
  // fulfilled last, after everything is released.
  core()->PostClosure([this, &done] {
    ReleaseRootModel();
    unboundGroup_.reset();
    DeinitSource();
    picture_.reset();
    sceneRenderer_->Deinit();
    AddBlocker(Oryol::AppState::Running);
    running_ = false;
    source_.reset();
    done.set_value();
  });
  done.get_future().wait();
  renderState_.store(1);
  LOG(INFO) << "Stop and reset render: " << static_cast<const void*>(this) << "complete. ";
}

// Only one capturer exists at a time, so a request made during another capture is dropped with an
// error. The capturer is merely created here; OnRunning initialises it.
void HybridRender::SnapShot(const SnapShotRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (capturer_) {
    LOG(ERROR) << "There is still a running capturer!";
    return;
  }
  capturer_.reset(new HybridRenderCapturer(request));
}

void HybridRender::StartRecording(const SnapShotRequest& request) {
  if (!OnRenderThread()) {
    LOG(ERROR) << "can't StartRecording in non-render thread after started";
    return;
  }
  SnapShot(request);
}

void HybridRender::StopRecording() {
  if (!OnRenderThread()) {
    LOG(ERROR) << "can't StopRecording in non-render thread after started";
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Drops whichever capturer is present, whether StartRecording or SnapShot created it.
  capturer_.reset();
}

}  // namespace zetrender
