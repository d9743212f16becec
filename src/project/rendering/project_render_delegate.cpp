/*
 * Moves preview changes from the GUI thread to the render thread. Setters push a command and ask
 * for a redraw; OnRenderFrame first honours a pending clear, then drains the queue through Apply,
 * then arms a drag animation and hooks the camera controller. On a separate path,
 * OnFrameGroupUpdated compares the asset and path carried by each sample group with the current
 * ones and calls SetAsset when either differs. Listeners on the project settings and the metadata
 * call the same setters, so their changes take the queue too. State shared by both threads is
 * atomic or guarded by modelMutex_.
 */
#include "project/rendering/project_render_delegate.h"

#include <QFileInfo>

#include "av_toolbox/any/any.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"
#include "key_frame/key_frame.h"
#include "llog/llog.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/project_settings.h"
#include "models/source_group.h"
#include "project/items/project_source.h"
#include "RenderModel/SphereRenderModel.h"
#include "Renderer/HybridRender.h"
#include "Source/Asset.h"
#include "Util/CameraController/CameraController.h"
#include "utilities/application_state.h"
#include "utilities/workspace_settings.h"

namespace atelier {
namespace {

constexpr double kDegree = 0.017453292519943295;

std::shared_ptr<ProjectSettings> CurrentProject() { return ApplicationState::Instance().GetCurrentProjectSettings(); }

bool WorkspaceSettingsLogoEnabled() { return WorkspaceSettings::Instance().GetDefaultLogoEnabled(); }

int WorkspaceSettingsLastPanoMode() { return WorkspaceSettings::Instance().GetLastPreviewPanoMode(); }

}  // namespace

// The listener the delegate registers with a project's stitching
// preferences; told apart from other delegates' by its owner.
struct StitchingListener {
  std::weak_ptr<ProjectRenderDelegate> owner;
  // The delegate's address, compared but never dereferenced. The destructor needs it to find its
  // own entry, because by then the weak owner has expired and can no longer be matched.
  const void* identity;
  void operator()(const int& change) const {
    const auto delegate = owner.lock();
    if (!delegate) return;
    // Applied on the render thread with the next frame, whichever thread
    // changed the preferences.
    if (change == StitchingPrefs::kDewarpType || change == StitchingPrefs::kStabilization) {
      delegate->UpdateAspectRatio();
    } else if (change == StitchingPrefs::kBlendAngle) {
      delegate->RebuildRenderModel();
    }
  }
};

std::shared_ptr<ProjectRenderDelegate> ProjectRenderDelegate::Create(std::shared_ptr<Project> project,
                                                                     std::shared_ptr<zetrender::HybridRender> renderer) {
  // The constructor is private, which rules out make_shared. The callback is set here and not in
  // the constructor because a weak reference can be taken only once a shared_ptr owns the object.
  std::shared_ptr<ProjectRenderDelegate> delegate(new ProjectRenderDelegate(std::move(project), std::move(renderer)));
  if (delegate->renderer_) {
    std::weak_ptr<ProjectRenderDelegate> weak = delegate;
    // The delegate owns the renderer, so a strong capture here would form a cycle and neither
    // would be freed.
    delegate->renderer_->SetRenderLoopCallback([weak] {
      if (const auto self = weak.lock()) self->OnRenderFrame();
    });
  }
  return delegate;
}

ProjectRenderDelegate::ProjectRenderDelegate(std::shared_ptr<Project> project,
                                             std::shared_ptr<zetrender::HybridRender> renderer)
    : renderer_(std::move(renderer)), project_(std::move(project)) {
  RegisterSphericalRenderInfoType();
}

ProjectRenderDelegate::~ProjectRenderDelegate() {
  if (const auto settings = listenedSettings_.lock()) {
    auto& listeners = settings->getStitchingPrefs()->listeners;
    const void* identity = this;
    // target() gives null for a listener of another callable type, so those stay, as do the
    // entries of other delegates on the same preferences.
    listeners.erase(std::remove_if(listeners.begin(), listeners.end(),
                                   [identity](const StitchingPrefs::Listener& l) {
                                     const auto* target = l.target<StitchingListener>();
                                     return target && target->identity == identity;
                                   }),
                    listeners.end());
  }
  if (const auto metadata = listenedMetadata_.lock()) metadata->RemoveListener(metadataListenerToken_);
}

// --- setters

void ProjectRenderDelegate::Push(const RenderCommand& command) {
  queue_.Push(command);
  // Commands are applied from the render loop, so a redraw is requested to have this one take
  // effect without waiting for new video.
  if (renderer_) renderer_->RequestRedraw();
}

void ProjectRenderDelegate::RequestClearRenderModel() {
  // A flag and not a command, because it must act before the queue: a rebuild queued for the same
  // frame then runs after the clear and its model survives.
  clearRequested_.store(true);
  if (renderer_) renderer_->RequestRedraw();
}

void ProjectRenderDelegate::SetLogoPath(const std::string& path) { Push(RenderCommand::String(kLogoPath, path)); }
void ProjectRenderDelegate::SetLogoEnabled(bool enabled) { Push(RenderCommand::Bool(kLogoEnabled, enabled)); }
void ProjectRenderDelegate::UpdateLogoSize() { Push(RenderCommand::None(kLogoSize)); }
void ProjectRenderDelegate::SetStabilizationEnabled(bool enabled) {
  Push(RenderCommand::Bool(kStabilization, enabled));
}
void ProjectRenderDelegate::SetLockDirection(bool lock) { Push(RenderCommand::Bool(kLockDirection, lock)); }
void ProjectRenderDelegate::UpdateAspectRatio() { Push(RenderCommand::None(kAspectRatio)); }
void ProjectRenderDelegate::OnKeyframesChanged() { Push(RenderCommand::None(kKeyframes)); }
void ProjectRenderDelegate::SetFov(float fov) { Push(RenderCommand::Float(kFov, fov)); }
void ProjectRenderDelegate::SetDistance(float distance) { Push(RenderCommand::Float(kDistance, distance)); }
void ProjectRenderDelegate::ReloadOffset() { Push(RenderCommand::None(kReloadOffset)); }
void ProjectRenderDelegate::UpdateProjection() { Push(RenderCommand::None(kProjection)); }
void ProjectRenderDelegate::RebuildRenderModel() { Push(RenderCommand::None(kRebuild)); }
void ProjectRenderDelegate::SetPanoMode(int32_t mode) { Push(RenderCommand::Int(kPanoMode, mode)); }
void ProjectRenderDelegate::ApplyViewValues() { Push(RenderCommand::None(kViewValues)); }

void ProjectRenderDelegate::SetKeyframeEditing(bool editing) {
  keyframeEditing_.store(editing);
  if (editing) {
    StopDragAnimation();
    return;
  }
  Push(RenderCommand::None(kKeyframes));
}

void ProjectRenderDelegate::SetKeyframeSelected(bool selected) {
  if (!selected) return;
  StopDragAnimation();
  Push(RenderCommand::None(kKeyframes));
}

void ProjectRenderDelegate::SetPreviewModeEnabled(bool enabled) {
  if (previewMode_.load() == enabled) return;
  previewMode_.store(enabled);
  StopDragAnimation();
  Push(RenderCommand::None(kRebuild));
}

// Only the shared pointer is swapped. A render step that has already loaded the animation keeps
// its own reference and can finish with it.
void ProjectRenderDelegate::StopDragAnimation() { std::atomic_store(&dragAnimation_, std::shared_ptr<DragAnimation>()); }

// --- per frame

void ProjectRenderDelegate::OnFrameGroupUpdated(zetrender::SequenceSource* source,
                                                const std::shared_ptr<kor::VideoSampleGroup>& previous,
                                                const std::shared_ptr<kor::VideoSampleGroup>& current) {
  RenderDelegateBase::OnFrameGroupUpdated(source, previous, current);
  framesShown_++;
  if (const auto drag = GetDragAnimation()) drag->Advance(GetCurrentFrameTime());

  // These stay null and empty when the group is missing, has no samples or lacks the attributes.
  // That counts as a change if footage was loaded before, so SetAsset then runs with no asset.
  std::shared_ptr<zetrender::Asset> asset;
  std::string url;
  if (current) {
    const auto samples = current->GetSamples();
    if (!samples.empty() && samples.front() && samples.front()->GetMeta()) {
      const auto& attributes = samples.front()->GetMeta()->attributes;
      const auto a = attributes.find("asset");
      if (a != attributes.end()) {
        if (const auto* held = kor::any_cast<std::shared_ptr<zetrender::Asset>>(&a->second)) asset = *held;
      }
      const auto u = attributes.find("url");
      if (u != attributes.end()) {
        if (const auto* held = kor::any_cast<std::string>(&u->second)) url = *held;
      }
    }
  }
  // The usual case during playback: same footage, so no model is rebuilt. Outside preview mode the
  // camera is left alone here.
  if (asset == asset_ && url == filePath_) {
    if (previewMode_.load()) FollowKeyframes();
    return;
  }
  SetAsset(asset, url);
}

void ProjectRenderDelegate::OnRenderFrame() {
  // exchange reads and resets the flag in one step, so a request that arrives during this frame is
  // kept for the next one.
  if (clearRequested_.exchange(false) && renderer_) {
    SetRoot(nullptr);
  }
  ProcessCommands();
  // Fetched after the commands have run, since they may have replaced the model. Without a sphere
  // model or a project there is no camera work to do.
  const auto sphere = GetSphereModel();
  if (!sphere || !CurrentProject()) return;
  if (const auto drag = GetDragAnimation()) {
    const auto settings = CurrentProject();
    // The time is clamped before the cast: -1 would become 18446744073709551615 as uint64_t, and
    // no keyframe could lie after it.
    if (drag->Arm(settings->getTimelineModel()->recording.HasKeyframeAfter(uint64_t(std::max<int64_t>(0, GetCurrentFrameTime()))))) {
      RefreshDragTarget(drag);
    }
  }
  if (const auto controller = Controller()) {
    std::weak_ptr<ProjectRenderDelegate> weak = weak_from_this();
    // Set again on each frame because a rebuild may have brought a new controller. The weak
    // capture lets a late call find the delegate gone and do nothing.
    controller->SetViewChangedCallback([weak](zetrender::CameraController* c) {
      if (const auto self = weak.lock()) self->OnCameraControllerChanged(c);
    });
  }
}

void ProjectRenderDelegate::ProcessCommands() {
  // The sphere model stays alive while the batch may replace it.
  const auto sphere = GetSphereModel();
  // Higher numbers come first, so in one batch a rebuild (12) precedes keyframes (7),
  // stabilization (4) and the logo (1 to 3), which then act on the new model. Commands pushed
  // while the loop runs are taken in the same pass.
  while (!queue_.IsEmpty()) {
    const RenderCommand command = queue_.Pop();
    // Numbers outside 1 to 14 are dropped before the observer sees them.
    if (command.kind < kLogoPath || command.kind > kViewValues) continue;
    if (commandObserver_) commandObserver_(command.kind);
    Apply(command);
  }
}

void ProjectRenderDelegate::Apply(const RenderCommand& command) {
  switch (command.kind) {
    case kLogoPath:
      logoPath_ = command.stringValue;
      ApplyLogoImage();
      break;
    case kLogoEnabled:
      logoEnabled_ = command.boolValue;
      ApplyLogo();
      break;
    case kLogoSize:
      ApplyLogoSize();
      break;
    case kStabilization:
      stabilizationEnabled_ = command.boolValue;
      FetchStabilizer();
      AttachStabilizer();
      UpdateStabilizationType();
      break;
    case kLockDirection:
      lockDirection_ = command.boolValue;
      UpdateStabilizationType();
      break;
    case kAspectRatio:
      UpdateSphereParam();
      break;
    case kKeyframes:
      CameraFromKeyframes();
      break;
    case kFov:
    case kDistance:
      ApplyBaseKeyframe();
      break;
    case kReloadOffset:
    case kProjection:
    case kRebuild:
      UpdateRenderModel();
      break;
    case kPanoMode: {
      // The new mode is stored before anything is rebuilt. Only crossing the border of mode 4
      // needs another model: 4 to 0 or 0 to 4 rebuilds, while 0 to 2, or 4 to 4, just applies the
      // preset with animation.
      const int32_t old = panoMode_.exchange(command.intValue);
      if ((old == 4) != (command.intValue == 4)) {
        UpdateRenderModel();
      } else {
        ApplyPanoModePreset(command.intValue, true);
      }
      break;
    }
    case kViewValues:
      ApplyProjectViewValues();
      break;
    default:
      break;
  }
}

// Resets the per-file state, then builds. The asset, path, logo flag and pano mode must be set
// before UpdateRenderModel, and the path before RegisterListeners, which looks up the metadata by
// it.
void ProjectRenderDelegate::SetAsset(const std::shared_ptr<zetrender::Asset>& asset, const std::string& url) {
  asset_ = asset;
  filePath_ = url;
  // New footage starts from the workspace default, replacing any value an earlier kLogoEnabled
  // command had set.
  logoEnabled_ = WorkspaceSettingsLogoEnabled();
  const auto metadata = FindMetadata(filePath_);
  const bool bulletTime = asset_ && asset_->IsCameraFile() && asset_->IsBulletTime();
  const bool panoramic = metadata && metadata->IsPanoramicKind();
  // The last used pano mode applies only to panoramic footage that is not bullet time and is shown
  // outside preview mode; everything else starts in mode 0.
  panoMode_.store(!bulletTime && !previewMode_.load() && panoramic ? WorkspaceSettingsLastPanoMode() : 0);
  UpdateRenderModel();
  RegisterListeners();
  if (bulletTime) ApplyBaseKeyframe();
}

void ProjectRenderDelegate::RegisterListeners() {
  const auto settings = CurrentProject();
  if (!settings) return;
  // Comparing with the remembered settings keeps a change of file within one project from adding a
  // second listener.
  if (listenedSettings_.lock() != settings) {
    settings->getStitchingPrefs()->listeners.push_back(StitchingListener{weak_from_this(), this});
    listenedSettings_ = settings;
  }
  const auto metadata = FindMetadata(filePath_);
  if (metadata && listenedMetadata_.lock() != metadata) {
    // The old listener is removed while metadataListenerToken_ still holds its token; the
    // assignment below overwrites it.
    if (const auto old = listenedMetadata_.lock()) old->RemoveListener(metadataListenerToken_);
    std::weak_ptr<ProjectRenderDelegate> weak = weak_from_this();
    metadataListenerToken_ = metadata->AddListener([weak](int) {
      // ReloadOffset only queues, so the model is rebuilt on the render thread even if the
      // metadata changes on another one.
      if (const auto self = weak.lock()) self->ReloadOffset();
    });
    listenedMetadata_ = metadata;
  }
}

// --- helpers

std::shared_ptr<KorvaMetadata> ProjectRenderDelegate::FindMetadata(const std::string& path) {
  if (path.empty()) return nullptr;
  const QString name = QString::fromLocal8Bit(path.c_str());
  // A path that is not an existing regular file is taken as the name of a source group, which is
  // then represented by its first file.
  if (QFileInfo(name).isFile()) return MetadataCache::Instance().TryGet(name);
  const auto groups = SourceGroupManager::ApplicationManager();
  const auto group = groups ? groups->Find(name) : nullptr;
  // The count is tested because first() must not be called on an empty list.
  if (!group || group->GetFileCount() == 0) return nullptr;
  return MetadataCache::Instance().TryGet(group->GetFiles().first());
}

std::shared_ptr<zetrender::CameraController> ProjectRenderDelegate::Controller() const {
  const auto sphere = GetSphereModel();
  if (!sphere) return nullptr;
  return std::dynamic_pointer_cast<zetrender::CameraController>(sphere->GetCameraController());
}

void ProjectRenderDelegate::SetRoot(const std::shared_ptr<zetrender::RenderModel>& model, bool takeSphere) {
  // The renderer is called before the lock is taken, so modelMutex_ guards just the two pointers.
  // Both are weak: the getters return null once nothing else owns the model.
  if (renderer_) renderer_->SetRootRenderModel(model);
  std::lock_guard<std::mutex> lock(modelMutex_);
  rootModel_ = model;
  // The cast gives null for a root that is not a sphere, so Controller() then finds no camera.
  // With takeSphere false the previous sphere model stays the one the camera methods use.
  if (takeSphere) sphereModel_ = std::dynamic_pointer_cast<zetrender::SphereRenderModel>(model);
}

std::shared_ptr<zetrender::RenderModel> ProjectRenderDelegate::GetRootModel() const {
  std::lock_guard<std::mutex> lock(modelMutex_);
  return rootModel_.lock();
}

std::shared_ptr<zetrender::SphereRenderModel> ProjectRenderDelegate::GetSphereModel() const {
  std::lock_guard<std::mutex> lock(modelMutex_);
  // The caller gets a strong reference, so the model stays usable after the mutex is released,
  // even if the root is replaced meanwhile.
  return sphereModel_.lock();
}

}  // namespace atelier
