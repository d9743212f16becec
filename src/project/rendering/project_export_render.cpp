/*
 * Ties each decoded unit to the render asset of its project item and feeds it to the offscreen
 * renderer through an export delegate. Init sets up the base state and then the delegate. Prepare
 * may build the model of the next item early, and UpdateUnit checks that guess against the first
 * frames before it feeds them. preparedAsset_ carries the guess from one to the other and is empty
 * once checked.
 */
#include "project/rendering/project_export_render.h"

#include "Renderer/OffscreenRender.h"
#include "Source/Asset.h"
#include "Source/Source.h"
#include "av_toolbox/video_sample_group.h"
#include "llog/llog.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/persistent_export_param.h"
#include "project/items/project_source.h"
#include "project/rendering/exporter_render_delegate.h"
#include "utilities/helpers.h"

namespace atelier {

ProjectExportRender::ProjectExportRender(std::shared_ptr<Project> project, std::shared_ptr<PersistentExportParam> task,
                                         std::shared_ptr<CudaContext> cuda)
    : ExportRenderBase(std::move(task), std::move(cuda)), project_(std::move(project)) {}

ProjectExportRender::~ProjectExportRender() = default;

void ProjectExportRender::Init() {
  ExportRenderBase::Init();
  // A guess left from an earlier clip goes with its delegate. MakeDelegate comes after the base
  // Init because it needs the offscreen renderer and the sequence source.
  preparedAsset_.reset();
  MakeDelegate();
  std::static_pointer_cast<ExporterRenderDelegate>(renderDelegate_)->PrepareStabilizer();
}

void ProjectExportRender::MakeDelegate() {
  auto delegate = std::make_shared<ExporterRenderDelegate>(project_, offscreenRender_, task_);
  if (task_->capture_mode) delegate->SetOutputProjection(0);
  delegate->SetKeyframesEnabled(task_->capture_mode);
  // The source gets a bare pointer, so renderDelegate_ has to keep the delegate alive. Switching
  // the listener before the assignment below means the source never points at the old delegate
  // after it is freed.
  sequenceSource_->SetListener(delegate.get());
  renderDelegate_ = delegate;
}

void ProjectExportRender::Prepare() {
  if (!initialised_) Init();
  // one export clip per item, prepared in their order
  const int clip = preparedClips_++;
  auto source = project_ ? project_->GetProjectSource() : nullptr;
  auto asset = source ? source->GetItemAsset(clip) : nullptr;
  // The clip counter has already moved on, so an item without an asset is passed over and later
  // calls still line up with their items.
  if (!asset) return;
  const bool twoFrames = source->GetItemFiles(clip).size() >= 2;
  std::static_pointer_cast<ExporterRenderDelegate>(renderDelegate_)->PrepareModel(asset, twoFrames);
  preparedAsset_ = asset;
  preparedTwoFrames_ = twoFrames;
  if (!twoFrames) PrepareCpuStitch(asset->GetWidth(), asset->GetHeight());
}

// Both bounds are kept: at 30 fps with a range of 2 s to 5 s, 2000 ms and 5033 ms are inside,
// while 1999 ms and 5034 ms are outside. A rate of zero or less turns the check off.
bool ProjectExportRender::OutsideTimeLapseRange(double t, float fps, double startSeconds, double endSeconds) {
  if (fps <= 0.0f) return false;
  return t > 1000.0 / fps + endSeconds * 1000.0 || t < startSeconds * 1000.0;
}

bool ProjectExportRender::UpdateUnit(const std::shared_ptr<kor::MediaUnit>& unit) {
  if (!initialised_) Init();
  if (!unit || unit->samples.empty() || !unit->samples.front()) return true;
  auto group = std::make_shared<kor::VideoSampleGroup>(unit->samples);
  const double t = static_cast<double>(unit->time);

  if (!timeLapseFps_) {
    // Storing 0 before the lookup makes it run once only, even when the metadata is missing; every
    // later unit then passes the range check.
    timeLapseFps_ = 0.0f;
    const int subType = util::Helpers::GetFileSubMediaType(task_->GetSourcePath());
    if (subType == 2 || subType == 8) {
      auto metadata = MetadataCache::Instance().TryGet(task_->GetSourcePath(), false);
      if (auto video = metadata ? metadata->AsVideoMetaData() : nullptr) {
        timeLapseFps_ = static_cast<float>(video->GetPlaybackFrameRate());
      }
    }
  }
  if (OutsideTimeLapseRange(t, *timeLapseFps_, task_->start_time, task_->end_time)) return true;

  // The item the frames come from is the unit's clip: one export clip per item.
  const auto& meta = unit->samples.front()->GetMeta();
  if (!meta->attributes.count("asset")) {
    auto source = project_ ? project_->GetProjectSource() : nullptr;
    auto asset = source ? source->GetItemAsset(meta->clipIndex) : nullptr;
    if (!asset) {
      LOG(ERROR) << "no render asset of project item " << meta->clipIndex << " ~~~~";
      return false;
    }
    meta->attributes["asset"] = asset;
  }
  if (preparedAsset_) {
    // the first group: the model made ahead serves the frames it was made for
    std::shared_ptr<zetrender::Asset> asset;
    try {
      asset = kor::any_cast<std::shared_ptr<zetrender::Asset>>(meta->attributes["asset"]);
    } catch (const std::bad_cast&) {
    }
    // A failed cast leaves the asset null, which differs from the prepared one and so also leads
    // to a rebuild.
    if (asset != preparedAsset_ || (unit->samples.size() > 1) != preparedTwoFrames_) {
      LOG(INFO) << "the model made ahead is not that of the first frames: made anew ~~~~";
      DropCpuStitch();
      offscreenRender_->SetRootRenderModel(nullptr);
      MakeDelegate();
    }
    preparedAsset_.reset();
  }
  return FeedGroup(unit, group);
}

}  // namespace atelier
