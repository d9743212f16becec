/*
 * Renders the frames of a clip export offscreen. Init builds the sphere model from the source's
 * cached metadata and the task's switches, sets it as the renderer's root and makes the delegate
 * the source's listener. UpdateUnit runs Init when it is still due, then wraps each unit's samples
 * in a group for the base to feed. ReleaseClip undoes this, model first.
 */
#include "vortra/playback/vortra_export_render.h"

#include "RenderModel/SphereRenderModel.h"
#include "Renderer/OffscreenRender.h"
#include "Source/Source.h"
#include "av_toolbox/video_sample_group.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/persistent_export_param.h"
#include "models/source_group.h"
#include "vortra/playback/tracked_sphere.h"
#include "vortra/rendering/vortra_render_delegate.h"

namespace atelier {

VortraExportRender::VortraExportRender(TracksObjectPtr sequence, std::shared_ptr<PersistentExportParam> task,
                                       std::shared_ptr<CudaContext> cuda)
    : ExportRenderBase(std::move(task), std::move(cuda)), sequence_(std::move(sequence)) {}

VortraExportRender::~VortraExportRender() = default;

void VortraExportRender::Init() {
  // The base goes first: the renderer and the sequence source must exist by the time the lines
  // below use them.
  ExportRenderBase::Init();
  const auto metadata = MetadataCache::Instance().Get(task_->GetSourcePath(), true);
  const auto group = metadata ? metadata->GetSourceGroup() : nullptr;
  const auto asset = metadata ? metadata->GetAsset() : nullptr;

  // The offset as the file gives it; the stitching switches are the task's.
  TrackedSphereOptions options;
  options.offset = metadata ? metadata->GetOffset() : std::string();
  options.fileCount = group ? group->GetFileCount() : 1;
  options.dynamicStitching = task_->dynamic_stitching;
  options.imageFusion = task_->image_fusion;
  options.droneSuite = task_->drone_suite;
  options.protection = task_->shell_type;
  options.forExport = true;
  model_ = MakeTrackedSphere(TrackedSphereType(options), asset);
  offscreenRender_->SetRootRenderModel(model_);

  auto delegate = std::make_shared<VorTraRenderDelegate>(offscreenRender_, sequence_, nullptr);
  sequenceSource_->SetListener(delegate.get());
  // Keeps the delegate alive past this method, since the source was given only a raw pointer to
  // it.
  renderDelegate_ = delegate;
}

bool VortraExportRender::UpdateUnit(const std::shared_ptr<kor::MediaUnit>& unit) {
  if (!initialised_) Init();
  // A unit with nothing to draw counts as success and is skipped, so it does not report a failure
  // to the caller.
  if (!unit || unit->samples.empty() || !unit->samples.front()) return true;
  return FeedGroup(unit, std::make_shared<kor::VideoSampleGroup>(unit->samples));
}

void VortraExportRender::ReleaseClip() {
  // The renderer lets go of the model before model_ does, and both before the base's clean-up. The
  // check covers a release with no renderer present.
  if (offscreenRender_) offscreenRender_->SetRootRenderModel(nullptr);
  model_.reset();
  ExportRenderBase::ReleaseClip();
}

}  // namespace atelier
