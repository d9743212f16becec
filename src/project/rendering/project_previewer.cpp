/*
 * Drives the base engine for one project and feeds its render delegate. Preparation hands
 * PreviewerBase three callbacks: rebuild the model, feed a sample group, and find the start time.
 * Each group fed is tagged with clip 0's asset and path, which the delegate reads back to notice a
 * change of footage. Play state, mode switches and keyframe edits are passed to the delegate, and
 * its camera changes come back through a queued signal. The delegate exists only after
 * CreateRenderDelegate has run, so the methods that forward to it test for null first.
 */
#include "project/rendering/project_previewer.h"

#include "Source/Asset.h"
#include "Source/Source.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"
#include "editor2/preview2/previewer2.h"
#include "key_frame/key_frame.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/project_settings.h"
#include "project/items/project_source.h"
#include "project/rendering/project_render_delegate.h"
#include "utilities/application_state.h"
#include "utilities/workspace_settings.h"

namespace atelier {

ProjectPreviewer::ProjectPreviewer(std::shared_ptr<Project> project, Oryol::OryolWidget* widget)
    : PreviewerBase(std::move(project), widget) {}

ProjectPreviewer::~ProjectPreviewer() = default;

std::shared_ptr<ProjectRenderDelegate> ProjectPreviewer::GetProjectRenderDelegate() const {
  return std::dynamic_pointer_cast<ProjectRenderDelegate>(renderDelegate_);
}

void ProjectPreviewer::Pause() {
  PreviewerBase::Pause();
  if (const auto delegate = GetProjectRenderDelegate()) delegate->SetPlaying(false);
}

void ProjectPreviewer::Play() {
  PreviewerBase::Play();
  if (const auto delegate = GetProjectRenderDelegate()) delegate->SetPlaying(true);
}

// Clearing is asked for only after the base has stopped. The request is a flag that the delegate
// handles at the start of its next rendered frame.
void ProjectPreviewer::Stop() {
  PreviewerBase::Stop();
  if (const auto delegate = GetProjectRenderDelegate()) {
    delegate->SetPlaying(false);
    delegate->RequestClearRenderModel();
  }
}

int64_t ProjectPreviewer::GetDuration() {
  const auto source = project_ ? project_->GetProjectSource() : nullptr;
  if (!source) return 0;
  const auto settings = ApplicationState::Instance().GetCurrentProjectSettings();
  // Without project settings the footage plays at its own speed.
  const double rate = settings && settings->getStitchingPrefs()->play_rate > 0 ? settings->getStitchingPrefs()->play_rate : 1.0;
  // Playing faster shortens the result: 60000 ms of footage at rate 2.0 gives 30000, at 0.5 it
  // gives 120000. A rate of zero or below counts as 1.0, which also keeps the division valid.
  return int64_t(double(source->GetTotalDuration()) / rate);
}

std::shared_ptr<KeyFrame> ProjectPreviewer::GetCameraKeyframe(int64_t timeMs) {
  const auto delegate = GetProjectRenderDelegate();
  return delegate ? delegate->GetCameraKeyframe(timeMs) : nullptr;
}

void ProjectPreviewer::StopDragAnimation() {
  if (const auto delegate = GetProjectRenderDelegate()) delegate->StopDragAnimation();
}

void ProjectPreviewer::InitRenderer() {
  RunInitRenderer([this] { CreateRenderDelegate(); });
}

void ProjectPreviewer::CreateRenderDelegate() {
  const auto delegate = ProjectRenderDelegate::Create(project_, renderer_);
  auto& state = ApplicationState::Instance();
  const auto metadata = MetadataCache::Instance().TryGet(state.GetPreviewPathString());
  if (metadata && metadata->capture_kind_ == 1) {
    auto& settings = WorkspaceSettings::Instance();
    delegate->SetLogoEnabled(settings.GetDefaultLogoEnabled());
    delegate->SetLogoPath(settings.GetDefaultLogoPath().toLocal8Bit().toStdString());
  }
  frameCallbackRelay_ = [this] { RunFrameCallbacks(); };
  delegate->AddProgressCallback(frameCallbackRelay_);
  // The signal can be raised on the render thread; queuing runs the slot in this object's thread.
  // A queued argument needs a registered type, which the delegate's constructor sees to.
  connect(delegate.get(), &ProjectRenderDelegate::cameraTransformChanged, this,
          &ProjectPreviewer::OnCameraTransformChanged, Qt::QueuedConnection);
  renderDelegate_ = delegate;
  // The source gets a plain pointer, so renderDelegate_ must own the delegate for as long as the
  // source may call it.
  sequenceSource_->SetListener(delegate.get());
  delegate->SetPreviewModeEnabled(state.PreviewerMode() == ApplicationState::kCapture);
}

double ProjectPreviewer::StartTime(kor::Previewer2& engine) {
  const auto source = project_ ? project_->GetProjectSource() : nullptr;
  const auto asset = source ? source->GetItemAsset(0) : nullptr;
  if (!asset || !asset->IsVideo()) return 0.0;
  const auto settings = ApplicationState::Instance().GetCurrentProjectSettings();
  const double trim = settings ? double(settings->getTimelineModel()->trim_start) : 0.0;
  double media = 0.0;
  // The trim start is in the clip's source time, while the engine starts by media time. If the
  // mapping fails, playback starts at 0.
  return engine.MapSrcTimeToMediaTime(0, trim, &media) ? media : 0.0;
}

void ProjectPreviewer::FeedGroup(const std::shared_ptr<kor::VideoSampleGroup>& group) {
  const auto source = project_ ? project_->GetProjectSource() : nullptr;
  const auto asset = source ? source->GetItemAsset(0) : nullptr;
  if (!asset || !group) return;
  const auto files = source->GetItemFiles(0);
  const std::string path = files.empty() ? std::string() : files.front();
  const auto samples = group->GetSamples();
  if (!samples.empty() && samples.front() && samples.front()->GetMeta()) {
    // The delegate reads these with any_cast, so the keys and the stored types must match what
    // OnFrameGroupUpdated expects. emplace keeps an entry that is already there.
    auto& attributes = samples.front()->GetMeta()->attributes;
    attributes.emplace("asset", kor::any(asset));
    attributes.emplace("url", kor::any(path));
  }
  if (sequenceSource_) sequenceSource_->FeedSampleGroup(group);
}

void ProjectPreviewer::PreparePreviewer() {
  RunPreparePreviewer(
      [this] {
        if (const auto delegate = GetProjectRenderDelegate()) delegate->RebuildRenderModel();
      },
      [this](const std::shared_ptr<kor::VideoSampleGroup>& group) { FeedGroup(group); },
      [this](kor::Previewer2& engine) { return StartTime(engine); });
}

void ProjectPreviewer::OnPreviewerModeChanged() {
  const auto delegate = GetProjectRenderDelegate();
  if (!delegate) return;
  auto& state = ApplicationState::Instance();
  const int mode = state.PreviewerMode();
  if (mode == ApplicationState::kCapture) {
    delegate->SetPanoMode(0);
    delegate->SetPreviewModeEnabled(true);
  } else if (mode == ApplicationState::kPanorama) {
    delegate->SetPreviewModeEnabled(false);
    const auto metadata = MetadataCache::Instance().TryGet(state.GetPreviewPathString());
    const auto asset = metadata ? metadata->GetAsset() : nullptr;
    // Bullet-time footage gets mode 0 whatever mode was last used; SetAsset makes the same choice
    // when the file changes. Modes other than capture and panorama leave the delegate as it is.
    const bool bulletTime = asset && asset->IsCameraFile() && asset->IsBulletTime();
    delegate->SetPanoMode(bulletTime ? 0 : WorkspaceSettings::Instance().GetLastPreviewPanoMode());
  }
}

void ProjectPreviewer::OnKeyframesChanged() {
  if (const auto delegate = GetProjectRenderDelegate()) delegate->OnKeyframesChanged();
}

void ProjectPreviewer::OnCameraTransformChanged(atelier::SphericalRenderInfo keyframe) {
  const QSet<QString> selection = ApplicationState::Instance().GetKeyframeSelection();
  // The size test comes first because begin() must not be read on an empty set. A selection of
  // just "12" passes while paused; "3-4", two entries, or playback in progress drop the change.
  if (selection.size() != 1 || selection.begin()->contains(QLatin1Char('-')) || IsPlaying()) return;
  emit cameraTransformChanged(keyframe);
}

}  // namespace atelier
