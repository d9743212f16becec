/*
 * Renders the photos of a source group offscreen, one YUV420P frame per photo, and feeds them to a
 * sequence exporter. The merger hands its PhotoSequenceRender over through a callback; frames are
 * then asked for by index, and each request loads the photo, builds a render model for it and
 * draws it. The offscreen environment and the renderer are made on the first request and reused
 * until ReleaseRendering drops them. State and progress of the exporter come back as Qt signals of
 * the merger.
 */
#include "project/rendering/photo_sequence_merger.h"

#include <cmath>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "Engine/Render/OffscreenEnv.h"
#include "RenderModel/CompositeRenderModel.h"
#include "RenderModel/RenderModelFeatures.h"
#include "Renderer/OffscreenRender.h"
#include "Source/ImageAsset.h"
#include "Source/Source.h"
#include "Source/ZidaDuzuvuvaVivInterface.h"
#include "av_toolbox/frame_utils.h"
#include "llog/llog.h"
#include "models/camera_control.h"
#include "models/capture_options.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/persistent_export_param.h"
#include "models/render_model_factory.h"
#include "models/source_group.h"
#include "project/rendering/project_exporter.h"
#include "utilities/helpers.h"

namespace atelier {

namespace {

using zetrender::RenderModelType;

// Null without a manager; GetMediaSample and FileCount then answer as for a group that has no
// photos.
std::shared_ptr<SourceGroup> GroupOf(const PersistentExportParam& task) {
  auto manager = SourceGroupManager::ApplicationManager();
  return manager ? manager->Find(task.GetSourcePath()) : nullptr;
}

}  // namespace

// Needs a task that is not null. task_ is declared before group_, so it is already set when
// GroupOf reads it.
PhotoSequenceRender::PhotoSequenceRender(std::shared_ptr<PersistentExportParam> task)
    : task_(std::move(task)), group_(GroupOf(*task_)) {}

PhotoSequenceRender::~PhotoSequenceRender() { ReleaseRendering(); }

int PhotoSequenceRender::FileCount() const { return group_ ? group_->GetFileCount() : 0; }

// The environment goes last because the renderer was initialised with its app context. A second
// call finds null pointers and does nothing, so the end callback, the state callback and the
// destructor may each call it.
void PhotoSequenceRender::ReleaseRendering() {
  model_.reset();
  if (render_) {
    render_->Deinit();
    render_.reset();
  }
  env_.reset();
}

bool PhotoSequenceRender::GetMediaSample(int32_t, int32_t index, std::shared_ptr<kor::MediaSample>& sample) {
  if (!group_) return false;
  // The list is fetched anew on each call, so the index is checked against the files the group has
  // now.
  const QStringList files = group_->GetFiles();
  if (index < 0 || index >= files.size()) {
    LOG(ERROR) << "Current frame index out of range, total files: " << files.size() << " current index: " << index;
    return false;
  }
  auto asset = std::dynamic_pointer_cast<zetrender::ImageAsset>(MakeImageAsset(files[index]));
  if (!asset) return false;
  auto source = std::make_shared<zetrender::ImageAssetSource>(asset);
  source->Init();
  const auto [width, height] = task_->GetOutputSize();
  // Made here rather than in the constructor, so the GL objects belong to the thread that asks for
  // frames.
  if (!render_) {
    env_ = std::make_shared<Oryol::OffscreenEnv>();
    if (!env_->IsValid()) {
      LOG(ERROR) << "no offscreen environment for the photo sequence ~~~~";
      // With both env_ and render_ null, the next request tries to set up the environment again.
      env_.reset();
      source->Deinit();
      return false;
    }
    render_ = std::make_shared<zetrender::OffscreenRender>(width, height, true);
    render_->SetPreferOryolTextureReader(true);
    render_->Init(env_->GetAppContext(), nullptr);
  }
  // The model is replaced before the frame group is handed over, so this photo is not drawn with
  // the model of the one before.
  UpdateRenderModel(asset, source->ResolveStabilizer());
  source->appContext = env_->GetAppContext();
  if (source->PrepareAndCheckUpdate()) source->Update();
  render_->UpdateFrameGroup(source->GetMediaTextureGroup());
  auto frame = kor::NewVideoAVFrame(width, height, AV_PIX_FMT_YUV420P, 1);
  auto out = frame ? std::make_shared<kor::MediaSample>(frame) : nullptr;
  const bool rendered = out && render_->RenderToSample(out);
  env_->RunLoops();
  // Comes before the check of the result, so the source is closed after a failed render too.
  source->Deinit();
  if (!rendered) {
    LOG(ERROR) << "photo " << index << " could not be rendered ~~~~";
    return false;
  }
  sample = out;
  return true;
}

void PhotoSequenceRender::UpdateRenderModel(const std::shared_ptr<zetrender::Asset>& asset,
                                            const std::shared_ptr<zetrender::Stabilizer>& stabilizer) {
  model_.reset();
  RenderModelType type = zetrender::Source::ResolveRenderModelType(*asset, RenderModelType(RenderModelType::PLANE_AUTO));
  type.SetDynamicVertex(false);
  auto metadata = MetadataCache::Instance().TryGet(QString::fromStdString(asset->GetPath()), false);
  // A photo without readable metadata is drawn as it is.
  const int kind = metadata ? metadata->capture_kind_ : 4;
  // Kind 0 gets the stereo model of the else branch. Of the others, 2 is dewarped, 1 is stitched,
  // and the rest, including the 4 that stands in for absent metadata, are drawn as a plain plane.
  if (kind != 0) {
    if (kind == 2) {
      type.SetType(RenderModelType::SPHERE_FISHEYE_DEWARP);
    } else if (kind == 1) {
      type.SetType(RenderModelType::PLANE_STITCHING);
      if (task_->dynamic_stitching) {
        util::Helpers::setupDynamicStitching(type, task_->shell_type, task_->drone_suite, task_->image_fusion, false,
                                             true);
      }
    } else {
      type.SetType(RenderModelType::PLANE);
    }
    model_ = RenderModelFactory::CreateForAsset(type, asset);
    // The cast gives null both for a model without stabilization and for no model at all, so
    // either case skips this block.
    if (auto* feature = dynamic_cast<zetrender::StabilizerFeature*>(model_.get()); feature && stabilizer) {
      feature->SetStabilizer(stabilizer);
      feature->SetStabilizationEnabled(task_->stabilization_enabled);
    }
    // A Zippa series is framed as its preview and its photo export frame it:
    // the Zippa view of the task's aspect.
    const auto sphere = std::dynamic_pointer_cast<zetrender::SphereRenderModel>(model_);
    // A plane model leaves sphere null and keeps the framing it was created with.
    if (sphere && asset->GetCameraModel() == zetrender::kCameraModelZippa) {
      const ViewDefaults view =
          AspectRatio::GetViewDefaults(zetrender::kCameraModelZippa, task_->aspect_ratio, task_->aspect_ratio_mode);
      const auto [w, h] = AspectRatio::GetRatio(task_->aspect_ratio);
      const float vf = util::Helpers::HorizontalToVerticalFov(static_cast<float>(view.fov), w, h);
      WithCameraController(*sphere, [&](zetrender::BaseCameraController& base) {
        if (auto* controller = dynamic_cast<zetrender::CameraController*>(&base)) {
          controller->ApplySphereViewMode(FlatViewMode(view, vf), false);
        }
      });
    }
  } else {
    const std::string offset = asset->GetOffset();
    // A photo without an offset passes a null fisheye model to the factory.
    auto fisheye = offset.empty() ? nullptr : ZidaDuzuvuvaViv::Func::ResolveFisheyeModel(offset);
    model_ = RenderModelFactory::CreateStereoModel(QString::fromStdString(asset->GetPath()), fisheye, 0, 1, false);
    if (auto* composite = model_ ? model_->AsComposite() : nullptr; composite && stabilizer) {
      // In a stereo composite the stabilizer is set on each sub-model that supports it, not on the
      // composite itself.
      for (const auto& entry : composite->GetSetup().subModels) {
        if (auto* feature = dynamic_cast<zetrender::StabilizerFeature*>(entry.model.get())) {
          feature->SetStabilizationEnabled(task_->stabilization_enabled);
          feature->SetStabilizer(stabilizer);
        }
      }
    }
  }
  render_->SetRootRenderModel(model_);
}

// The render is built from the member task_, since the parameter has already been moved from. The
// exporter is made in the body because it needs the render's file count.
PhotoSequenceMerger::PhotoSequenceMerger(std::shared_ptr<PersistentExportParam> task)
    : task_(std::move(task)), render_(std::make_shared<PhotoSequenceRender>(task_)) {
  // Qt must know this type by name to carry it in exportFinished over a queued connection, as when
  // the exporter reports from another thread.
  qRegisterMetaType<kor::Exporter::State>("kor::Exporter::State");
  exporter_ = std::make_shared<kor::SequenceExporter>(render_->FileCount(),
                                                      std::vector<std::shared_ptr<kor::ExporterFileClip>>{},
                                                      task_->GetExporterInfo());
  // The callbacks hold their own reference to the render, so it lives as long as they do.
  auto render = render_;
  exporter_->SetSequenceRenderCallback([render](std::shared_ptr<kor::SequenceRender>& out) {
    out = render;
    return true;
  });
  exporter_->SetRenderEndCallback([render]() {
    render->ReleaseRendering();
    return true;
  });
  // Must match the pixel format of the frames that GetMediaSample allocates.
  exporter_->SetInputSettingsCallback([](std::map<kor::InputSettingKey, kor::any>& settings) {
    settings[kor::InputSettingKey::kVideoPixelFormat] = AV_PIX_FMT_YUV420P;
  });
  exporter_->SetWriterSettingsCallback([](std::map<kor::InputSettingKey, kor::any>& settings) {
    settings[kor::InputSettingKey::kMetadata] =
        std::map<std::string, std::string>{{"creation_time", ProjectExporter::LocalTimeNow()}};
  });
  exporter_->SetStateCallback([this, render](kor::Exporter::State state, int, const std::shared_ptr<kor::Error>& error) {
    // An export that ended early leaves its GL objects to the exporter's
    // thread, which made them.
    if (state != kor::Exporter::kStateComplete) render->ReleaseRendering();
    if (state == kor::Exporter::kStateComplete) {
      emit exportFinished(kor::Exporter::kStateComplete, 0, "Finished");
    } else if (state == kor::Exporter::kStateCanceled) {
      emit exportFinished(kor::Exporter::kStateCanceled, 0, "Cancel");
    } else if (error) {
      emit exportFinished(state, error->code, QString::fromStdString(error->desc));
    } else {
      emit exportFinished(state, -1, "Export failed");
    }
  });
  exporter_->SetProgressCallback([this](double progress) { emit progressChanged(progress); });
}

PhotoSequenceMerger::~PhotoSequenceMerger() = default;

void PhotoSequenceMerger::Start() {
  if (render_->FileCount() == 0) {
    // Nothing to merge: ends at once, as a failure, on the caller's thread.
    emit exportFinished(kor::Exporter::kStateError, -1, "Source group is empty.");
    return;
  }
  if (exporter_) exporter_->Start();
}

void PhotoSequenceMerger::Cancel() {
  if (exporter_) exporter_->Cancel();
}

// Afterwards Cancel and a second Release do nothing, and Start no longer begins an export, since
// exporter_ is null.
void PhotoSequenceMerger::Release() {
  if (!exporter_) return;
  exporter_->Release();
  exporter_.reset();
}

}  // namespace atelier
