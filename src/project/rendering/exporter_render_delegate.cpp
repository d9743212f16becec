/*
 * Chooses and sets up the render model for an export's source and turns its camera to the time of
 * the current frame. A group update stores the frame time, the layout and the asset, then
 * BuildOnce makes what is still missing (stabilizer, model, logo) and UpdateExportCamera sets the
 * view; PrepareModel runs the same build before a group has arrived. The asset and the layout have
 * to be known before the build, because the builders read them and a built model is not made again
 * by BuildOnce. Camera changes go through sphereModel_, so they do nothing where the model is not
 * a sphere.
 */
#include "project/rendering/exporter_render_delegate.h"

#include <cmath>
#include <limits>

#include "RenderModel/CompositeRenderModel.h"
#include "RenderModel/RenderModelFeatures.h"
#include "RenderModel/SphereRenderModel.h"
#include "Renderer/OffscreenRender.h"
#include "Source/Asset.h"
#include "Source/ImageAsset.h"
#include "Source/VideoAsset.h"
#include "Source/ZidaDuzuvuvaVivInterface.h"
#include "Stabilization/SequenceStabilizer.h"
#include "Util/CameraController/CameraController.h"
#include "av_toolbox/video_sample_group.h"
#include "llog/llog.h"
#include "models/camera_control.h"
#include "models/capture_options.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/persistent_export_param.h"
#include "models/project_settings.h"
#include "models/render_model_factory.h"
#include "models/stabilizer_registry.h"
#include "project/items/project_source.h"
#include "utilities/helpers.h"

namespace atelier {

namespace {

using zetrender::RenderModelType;
constexpr double kPi = 3.14159265358979323846;

void SetStabType(const std::shared_ptr<zetrender::Stabilizer>& stabilizer, zetrender::StabType type) {
  // A null stabilizer or one of another class fails the cast and is left as it is.
  if (std::dynamic_pointer_cast<zetrender::SequenceStabilizer>(stabilizer)) stabilizer->SetStabType(type);
}

std::shared_ptr<KorvaMetadata> MetadataOf(const PersistentExportParam& task) {
  // Null when the cache has nothing for the source path, so callers check before use.
  return MetadataCache::Instance().TryGet(task.GetSourcePath(), true);
}

}  // namespace

ExporterRenderDelegate::ExporterRenderDelegate(std::shared_ptr<Project> project,
                                               std::shared_ptr<zetrender::OffscreenRender> render,
                                               std::shared_ptr<PersistentExportParam> task)
    : render_(std::move(render)), project_(std::move(project)), task_(std::move(task)) {
  // A renderer that already has a sphere as its root can be steered before this class has built a
  // model.
  if (render_) sphereModel_ = std::dynamic_pointer_cast<zetrender::SphereRenderModel>(render_->GetRootRenderModel());
}

ExporterRenderDelegate::~ExporterRenderDelegate() = default;

uint64_t ExporterRenderDelegate::CameraTimeFor(double startSeconds, int64_t frameTimeMs, double frameRate) {
  // At exactly 100 frames per second the offset is quartered: a start of 2.5 s and a frame time of
  // 400 ms give 2600, where 30 frames per second give 2900. A rate of 99.9 is not quartered.
  const int64_t offset = frameRate == 100.0 ? frameTimeMs / 4 : frameTimeMs;
  const double time = startSeconds * 1000.0 + static_cast<double>(offset);
  // Clamped before the cast, since converting a negative double to an unsigned type is undefined.
  // Fractions of a millisecond are cut off.
  return time <= 0.0 ? 0 : static_cast<uint64_t>(time);
}

void ExporterRenderDelegate::PrepareStabilizer() {
  auto source = project_ ? project_->GetProjectSource() : nullptr;
  auto asset = source ? source->GetItemAsset(0) : nullptr;
  if (!asset) return;
  auto metadata = MetadataOf(*task_);
  // The returned stabilizer is not kept; BuildOnce asks the registry for the one this delegate
  // uses.
  if (metadata && metadata->HasStabilizer()) StabilizerRegistry::Instance().GetOrCreate(asset);
}

void ExporterRenderDelegate::OnFrameGroupUpdated(zetrender::SequenceSource*,
                                                 const std::shared_ptr<kor::VideoSampleGroup>&,
                                                 const std::shared_ptr<kor::VideoSampleGroup>& current) {
  const auto samples = current ? current->GetSamples() : std::vector<std::shared_ptr<kor::MediaSample>>{};
  const auto first = samples.empty() ? nullptr : samples.front();
  const auto meta = first ? first->GetMeta() : nullptr;
  layout2Frames_ = samples.size() > 1;
  // Counted from the task's start: a sample at 5400 ms with a start of 2.0 s gives 3400.
  // CameraTimeFor adds the start back, and the split lets it slow the frame's part alone. Without
  // meta the time is 0.
  frameTimeMs_ = meta ? static_cast<int64_t>(meta->sampleTimeMs - task_->start_time * 1000.0) : 0;
  if (meta) {
    const auto found = meta->attributes.find("asset");
    if (found != meta->attributes.end()) {
      try {
        // The cast throws when the attribute holds another type; the asset known so far is then
        // kept.
        asset_ = kor::any_cast<std::shared_ptr<zetrender::Asset>>(found->second);
      } catch (const std::bad_cast&) {
      }
    }
  }
  // The build comes first because it sets sphereModel_, which the camera update needs.
  BuildOnce();
  UpdateExportCamera();
}

void ExporterRenderDelegate::PrepareModel(const std::shared_ptr<zetrender::Asset>& asset, bool twoFrames) {
  // The layout has to come from the caller, as no group has been seen yet. The camera is left for
  // the first update.
  if (modelBuilt_ || !asset) return;
  asset_ = asset;
  layout2Frames_ = twoFrames;
  BuildOnce();
}

void ExporterRenderDelegate::BuildOnce() {
  // Made ahead of the model, because the builders attach it; a model built without one would stay
  // unstabilized.
  if (!stabilizer_ && asset_) stabilizer_ = StabilizerRegistry::Instance().Create(asset_);
  if (!modelBuilt_) {
    auto metadata = MetadataOf(*task_);
    // Has to be set before UpdateRenderModel, as BuildStitched picks the model type from it.
    if (metadata && metadata->IsKorvaFile() && metadata->IsBulletTime()) outputProjection_ = 0;
    UpdateRenderModel();
  }
  if (!logoApplied_) ApplyExportLogo();
}

void ExporterRenderDelegate::UpdateRenderModel() {
  if (!asset_) {
    LOG(INFO) << "Rendering asset is empty!";
    return;
  }
  auto metadata = MetadataOf(*task_);
  // Leaving here, or above without an asset, keeps modelBuilt_ false, so the next update tries
  // again.
  if (!metadata) return;
  switch (metadata->capture_kind_) {
    case 4:
      BuildPlane();
      break;
    case 1:
      BuildStitched(1);
      break;
    case 3:
      // Kind 3 becomes a sphere to look around in when the task reframes it, and is otherwise
      // drawn flat as it is.
      if (task_->capture_mode) {
        BuildStitched(3);
      } else {
        BuildPlane();
      }
      break;
    case 0:
      BuildStereo();
      break;
    case 2: {
      auto video = metadata->AsVideoMetaData();
      // Above 90 frames per second this camera's video is drawn flat: 100 goes to the plane, 60 to
      // the dewarped sphere. A source without video metadata is dewarped.
      if (asset_->GetCameraModel() == zetrender::kCameraModelZippa && video && video->GetFrameRate() > 90.0) {
        BuildPlane();
      } else {
        BuildDewarp();
      }
      break;
    }
    default:
      break;
  }
  modelBuilt_ = true;
}

void ExporterRenderDelegate::BuildPlane() {
  rootModel_ = RenderModelFactory::MakePlaneRenderModel();
  render_->SetRootRenderModel(rootModel_);
}

void ExporterRenderDelegate::BuildStitched(int captureKind) {
  auto metadata = MetadataOf(*task_);
  RenderModelType type(RenderModelType::AUTO);
  // Starting from an earlier model's type keeps the settings that are not overwritten below.
  if (rootModel_) type = rootModel_->GetModelType();
  const std::string offset = metadata ? metadata->GetOffsetForExport(task_->shell_type) : std::string();
  type.SetFisheyeModel(offset.empty() ? nullptr : ZidaDuzuvuvaViv::Func::ResolveFisheyeModel(offset));
  type.SetType(outputProjection_ == kFlatPanorama ? RenderModelType::PLANE_STITCHING : RenderModelType::SPHERE_STITCHING);
  // Overrides the type chosen on the line before, so for kind 3 the output projection has no say.
  if (captureKind == 3) type.SetType(RenderModelType::SPHERE_EQUIRECTANGULAR);
  const auto camera = asset_->GetCameraModel();
  // Dynamic vertices are for videos, and three camera models are excepted; stills go without.
  type.SetDynamicVertex(asset_->IsVideo() && camera != zetrender::kCameraModelVell &&
                        camera != zetrender::kCameraModelTumi && camera != zetrender::kCameraModelTumiE);
  if (camera == zetrender::kCameraModelKestra && asset_->IsBulletTime()) {
    type.SetImageLayout(zetrender::ImageLayout::BULLET_TIME_MERGED);
    // Has to follow the general rule above, which would leave it on for a bullet-time video.
    type.SetDynamicVertex(false);
  } else {
    type.SetImageLayout(layout2Frames_ ? zetrender::ImageLayout::RESPECTIVE_2_IMAGES
                                       : zetrender::ImageLayout::HORIZONTAL_MERGED);
  }
  if (task_->dynamic_stitching) {
    // Comes last, as it adds to a type whose model, layout and vertex mode are already set.
    util::Helpers::setupDynamicStitching(type, task_->shell_type, task_->drone_suite, task_->image_fusion, true, true);
  }
  auto model = RenderModelFactory::CreateForAsset(type, asset_);
  rootModel_ = model;
  if (auto* feature = dynamic_cast<zetrender::StabilizerFeature*>(model.get()); feature && stabilizer_) {
    feature->SetStabilizer(stabilizer_);
    feature->SetStabilizationEnabled(task_->stabilization_enabled);
    // A bullet-time asset keeps whatever type its stabilizer came with.
    if (!asset_->IsBulletTime()) {
      SetStabType(stabilizer_, task_->directional_lock ? zetrender::kZDirectional : zetrender::kStill);
    }
  }
  render_->SetRootRenderModel(model);
  // Null for a model that is not a sphere, which turns SetCamera into a no-op.
  sphereModel_ = std::dynamic_pointer_cast<zetrender::SphereRenderModel>(model);
}

void ExporterRenderDelegate::BuildStereo() {
  // A model that exists is kept, unlike in the other builders, which make a new one each time.
  if (rootModel_) return;
  auto metadata = MetadataOf(*task_);
  const std::string offset = metadata ? metadata->GetOffsetForExport(task_->shell_type) : std::string();
  auto fisheye = offset.empty() ? nullptr : ZidaDuzuvuvaViv::Func::ResolveFisheyeModel(offset);
  if (stabilizer_) {
    // Without the directional lock this asks for kFullDirectional, where BuildStitched asks for
    // kStill.
    SetStabType(stabilizer_, task_->directional_lock ? zetrender::kZDirectional : zetrender::kFullDirectional);
  }
  auto model = RenderModelFactory::CreateStereoModel(task_->GetSourcePath(), fisheye, layout2Frames_ ? 2 : 0,
                                                     task_->projection_layout, task_->spherical_metadata);
  if (auto* composite = model ? model->AsComposite() : nullptr; composite && stabilizer_) {
    // The sub-models share one stabilizer, so they all follow the same rotation; those without the
    // feature are passed over.
    for (const auto& entry : composite->GetSetup().subModels) {
      if (auto* feature = dynamic_cast<zetrender::StabilizerFeature*>(entry.model.get())) {
        feature->SetStabilizationEnabled(task_->stabilization_enabled);
        feature->SetStabilizer(stabilizer_);
      }
    }
  }
  rootModel_ = model;
  render_->SetRootRenderModel(model);
}

void ExporterRenderDelegate::BuildDewarp() {
  RenderModelType type(RenderModelType::SPHERE_FISHEYE_DEWARP);
  type.SetDynamicVertex(true);
  auto model = RenderModelFactory::CreateForAsset(type, asset_);
  rootModel_ = model;
  auto metadata = MetadataOf(*task_);
  ViewChoices choices;
  if (auto settings = task_->GetProjectSettings()) {
    choices.aspect_type = settings->getTimelineModel()->aspect_type;
    choices.aspect_mode = settings->getTimelineModel()->aspect_mode;
  }
  choices.stabilization = task_->stabilization_enabled;
  // Without metadata fixed defaults apply, their angles given in degrees and turned into radians:
  // 75 becomes about 1.309.
  const ViewDefaults view = metadata ? metadata->GetViewDefaults(&choices)
                                     : ViewDefaults{75 * kPi / 180, 140 * kPi / 180, 50 * kPi / 180, 0.6, 1.8, 0.01};
  const auto [rw, rh] = AspectRatio::GetRatio(task_->aspect_ratio);
  const float fov = util::Helpers::HorizontalToVerticalFov(static_cast<float>(view.fov), rw, rh);
  if (auto* feature = dynamic_cast<zetrender::StabilizerFeature*>(model.get()); feature && stabilizer_) {
    auto sequence = std::dynamic_pointer_cast<zetrender::SequenceStabilizer>(stabilizer_);
    if (sequence && util::Helpers::GetFileSubMediaType(QString::fromStdString(asset_->GetPath())) != 8) {
      // The last argument is height over width, 0.5625 for 16:9. The cast comes before the
      // division, since integers would give 0.
      sequence->SetGyroFilterRenderFovAdjust(1.0, view.distance, fov, static_cast<double>(rh) / rw);
    }
    feature->SetStabilizer(stabilizer_);
    feature->SetStabilizationEnabled(task_->stabilization_enabled);
  }
  sphereModel_ = std::dynamic_pointer_cast<zetrender::SphereRenderModel>(model);
  if (sphereModel_) {
    // Turned from degrees into radians, 90 becoming about 1.571; other lens types start level.
    const float roll = metadata && metadata->IsLensType34or35()
                           ? static_cast<float>(metadata->GetRotationDegrees() * kPi / 180.0)
                           : 0.0f;
    WithCameraController(*sphereModel_, [&](zetrender::BaseCameraController& base) {
      // The field of view and its limits go to a CameraController; any other controller gets just
      // the angles and the distance below.
      if (auto* controller = dynamic_cast<zetrender::CameraController*>(&base)) {
        zetrender::SphereViewMode mode(0.0f, fov, static_cast<float>(view.distance), static_cast<float>(-kPi / 2),
                                       static_cast<float>(view.min_fov), static_cast<float>(view.min_distance),
                                       static_cast<float>(kPi / 2), static_cast<float>(view.max_fov),
                                       static_cast<float>(view.max_distance), false);
        controller->ApplySphereViewMode(mode, false);
      }
      base.SetViewAngle(0.0f, 0.0f, roll, static_cast<float>(view.distance));
    });
  }
  render_->SetRootRenderModel(model);
}

void ExporterRenderDelegate::ApplyExportLogo() {
  if (!asset_) return;
  // Set after the asset check, so a call without an asset is repeated later, but before the
  // feature check, so a model that cannot show a logo is not asked again.
  logoApplied_ = true;
  auto* logo = dynamic_cast<zetrender::LogoFeature*>(rootModel_.get());
  if (!logo) return;
  if (task_->logo_enabled) {
    // The trigger is looked up for one camera model; elsewhere, or when the trailer lacks it, the
    // placement falls to the default below.
    const auto trigger = asset_->GetCameraModel() == zetrender::kCameraModelKestra
                             ? MetadataOf(*task_) ? MetadataOf(*task_)->GetTrailerInt("trigger_source") : std::nullopt
                             : std::nullopt;
    // Trigger 3 moves the logo from the negative y axis to the negative x axis.
    if (trigger && *trigger == 3) {
      logo->SetLogoPlacement(-1.0f, 0.0f, 0.0f);
    } else {
      logo->SetLogoPlacement(0.0f, -1.0f, 0.0f);
    }
    logo->SetLogoImage(std::dynamic_pointer_cast<zetrender::ImageAsset>(MakeImageAsset(task_->GetLogoPath())));
    logo->SetLogoSize(task_->logo_size);
    logo->SetLogoEnabled(true);
  } else {
    logo->SetLogoEnabled(false);
  }
}

void ExporterRenderDelegate::SetCamera(uint64_t timeMs) {
  auto settings = task_->GetProjectSettings();
  // Tasks without project settings have no recording to read, and keep the view the builder set.
  if (!settings || !sphereModel_) return;
  const SphericalRenderInfo camera = settings->getTimelineModel()->recording.GetCameraTransform(timeMs);
  WithCameraController(*sphereModel_, [&](zetrender::BaseCameraController& base) {
    base.SetViewAngle(static_cast<float>(camera.pan), static_cast<float>(camera.tilt), static_cast<float>(camera.roll),
                      static_cast<float>(camera.distance));
    if (auto* controller = dynamic_cast<zetrender::CameraController*>(&base)) {
      controller->SetFov(static_cast<float>(camera.fov));
    } else {
      base.SetFov(static_cast<float>(camera.fov));
    }
  });
}

void ExporterRenderDelegate::UpdateExportCamera() {
  if (sphereModel_ && keyframesEnabled_) {
    // 0 stands for an unknown rate, and CameraTimeFor then uses the frame time unchanged.
    double rate = 0.0;
    if (asset_) {
      // The rate is that of the asset being rendered, looked up by its own path rather than the
      // task's source path.
      auto metadata = MetadataCache::Instance().TryGet(QString::fromStdString(asset_->GetPath()), true);
      if (auto video = metadata ? metadata->AsVideoMetaData() : nullptr) rate = video->GetFrameRate();
    }
    SetCamera(CameraTimeFor(task_->start_time, frameTimeMs_, rate));
  }
  auto metadata = MetadataOf(*task_);
  // Runs after the keyframes and regardless of keyframesEnabled_, so a bullet-time clip holds the
  // recording's view at time 0 for all its frames.
  if (sphereModel_ && metadata && metadata->IsKorvaFile() && metadata->IsBulletTime()) SetCamera(0);
}

}  // namespace atelier
