/*
 * Builds the live preview of a clip by plugging its own steps into the base's renderer set-up and
 * preparation. CreateDelegateAndModel joins the pieces: the sequence source reports to the
 * delegate, and a sphere model made from the cached metadata and the project's stitching
 * preferences becomes the renderer's root. Sample groups then go to that same source, and
 * StartTime supplies the position to begin at. The model pointer is touched from more than one
 * thread, so it is read and replaced only through atomic calls.
 */
#include "vortra/playback/vortra_clip_previewer.h"

#include "RenderModel/SphereRenderModel.h"
#include "Renderer/HybridRender.h"
#include "Source/Source.h"
#include "av_toolbox/video_sample_group.h"
#include "llog/llog.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/project_settings.h"
#include "models/source_group.h"
#include "utilities/application_state.h"
#include "utilities/offset_utils.h"
#include "vortra/playback/tracked_sphere.h"
#include "vortra/rendering/vortra_render_delegate.h"

namespace atelier {

VortraClipPreviewer::VortraClipPreviewer(TracksObjectPtr sequence, std::shared_ptr<Project> project,
                                         Oryol::OryolWidget* widget)
    : PreviewerBase(std::move(project), widget), sequence_(std::move(sequence)) {}

VortraClipPreviewer::~VortraClipPreviewer() {
  // An atomic store even here, to match the atomic load in GetRenderModel; a plain reset would
  // race with a reader on another thread.
  std::atomic_store(&model_, std::shared_ptr<zetrender::SphereRenderModel>());
  sequence_.reset();
}

int64_t VortraClipPreviewer::GetDuration() { return sequence_ ? sequence_->et - sequence_->st : 0; }

void VortraClipPreviewer::InitRenderer() {
  RunInitRenderer([this] { CreateDelegateAndModel(); },
                  [this](int type) {
                    // The model's GL objects go on the render thread, before its clean-up.
                    if (type == zetrender::HybridRender::PRE_CLEANUP) {
                      std::atomic_store(&model_, std::shared_ptr<zetrender::SphereRenderModel>());
                    }
                  });
}

void VortraClipPreviewer::CreateDelegateAndModel() {
  // A snapshot of the clip takes the export size of the previewed footage's
  // auto-tracking aspect.
  VorTraRenderDelegate::SetProjectSettingsSource([] { return ApplicationState::Instance().GetCurrentProjectSettings(); });
  const auto delegate = std::make_shared<VorTraRenderDelegate>(renderer_, sequence_);
  renderDelegate_ = delegate;
  // The source gets a raw pointer, so the shared pointer kept in renderDelegate_ is what holds the
  // delegate alive while it listens.
  sequenceSource_->SetListener(delegate.get());
  frameCallbackRelay_ = [this] { RunFrameCallbacks(); };
  delegate->AddProgressCallback(frameCallbackRelay_);

  // Without metadata the offset stays empty and the asset null, which ends in a plain
  // equirectangular sphere with no stabilizer.
  const auto metadata = MetadataCache::Instance().Get(ApplicationState::Instance().GetPreviewPathString(), true);
  std::string offset = metadata ? metadata->GetOffset() : std::string();
  const auto group = metadata ? metadata->GetSourceGroup() : nullptr;
  const auto asset = metadata ? metadata->GetAsset() : nullptr;

  TrackedSphereOptions options;
  options.fileCount = group ? group->GetFileCount() : 1;
  // The project's preferences matter only for stitched footage: with an empty offset
  // TrackedSphereType returns before it reads them.
  if (!offset.empty()) {
    if (const auto settings = ApplicationState::Instance().GetCurrentProjectSettings()) {
      const auto& prefs = *settings->getStitchingPrefs();
      options.dynamicStitching = prefs.dynamic_stitching;
      options.imageFusion = prefs.image_fusion;
      options.droneSuite = prefs.drone_suite;
      options.protection = prefs.shell_type;
      // The offset is adapted to the protection case before it goes into the options, so the
      // sphere type is built from the adapted text and not from the file's own.
      offset = OffsetHelper::protectionCaseOffset(offset, options.protection, asset);
    }
  }
  options.offset = offset;
  const auto model = MakeTrackedSphere(TrackedSphereType(options), asset);
  std::atomic_store(&model_, model);
  renderer_->SetRootRenderModel(model);
}

double VortraClipPreviewer::StartTime() const {
  // The project settings, their auto-tracking part and the clip's record may each be absent; in
  // all three cases the preview starts at 0.
  const auto settings = ApplicationState::Instance().GetCurrentProjectSettings();
  if (!settings || !settings->getVortraSettings()) return 0.0;
  const auto record = settings->getVortraSettings()->getClipConfig(
      int64_t(ApplicationState::Instance().GetPreviewPath().clip_id));
  return record ? double(record->trim_start) : 0.0;
}

void VortraClipPreviewer::PreparePreviewer() {
  RunPreparePreviewer(
      [] {},
      [this](const std::shared_ptr<kor::VideoSampleGroup>& group) {
        // Groups that arrive without a source, or as null, are dropped.
        if (sequenceSource_ && group) sequenceSource_->FeedSampleGroup(group);
      },
      [this](kor::Previewer2&) { return StartTime(); });
}

}  // namespace atelier
