// The photo bodies of the export thread: one photo (type 0), every photo of
// an interval or burst group (1, 2) and the frames of a video range (7),
// rendered offscreen at the task's size, read back as RGBA and written by
// Qt's image writer at quality 100 with the source photo's tags.
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Core/private/qt/platform.h"
#include "Engine/Render/OffscreenEnv.h"
#include "RenderModel/PlaneStitchingRenderModel.h"
#include "RenderModel/RenderModelFeatures.h"
#include "RenderModel/SphereRenderModel.h"
#include "Renderer/OffscreenRender.h"
#include "Source/ImageAsset.h"
#include "Source/Source.h"
#include "Source/VideoAsset.h"
#include "Source/ZidaDuzuvuvaVivInterface.h"
#include "Stabilization/SequenceStabilizer.h"
#include "Util/CameraController/CameraController.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/video_sample_group.h"
#include "exporter/export_temporary.h"
#include "extra_info/io_tool.h"
#include "llog/llog.h"
#include "models/camera_control.h"
#include "models/capture_options.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/persistent_export_param.h"
#include "models/render_model_factory.h"
#include "utilities/workspace_settings.h"
#include "models/runnable_exporter.h"
#include "models/source_group.h"
#include "models/stabilizer_registry.h"
#include "project/rendering/project_render_delegate.h"
#include "utilities/helpers.h"
#include "utilities/offset_utils.h"
#include "utilities/output_metadata_writer.h"
#include "utilities/path_resolver.h"
#include "video/couple_video_reader.h"
#include "video/single_video_reader.h"

namespace atelier {

namespace {

using zetrender::RenderModelType;

// Numbers of image-sequence frames, shared by every task of the process.
std::atomic<int> g_sequence_frame{1};

std::string Local(const QString& path) { return path.toLocal8Bit().toStdString(); }

// Null when the file cannot be parsed, so callers test the result instead of catching an
// exception.
std::shared_ptr<KorvaMetadata> MetadataOfPath(const QString& path) {
  return MetadataCache::Instance().TryGet(path, true);
}

std::shared_ptr<SourceGroup> FindGroup(const QString& path) {
  auto manager = SourceGroupManager::ApplicationManager();
  return manager ? manager->Find(path) : nullptr;
}

// A photo source bound to the environment, updated once.
std::shared_ptr<zetrender::ImageAssetSource> OpenPhoto(const QString& path, Oryol::OffscreenEnv& env) {
  // The caller must call Deinit on the returned source before it releases env, whose context the
  // source uses.
  auto source = std::make_shared<zetrender::ImageAssetSource>(Local(path));
  source->appContext = env.GetAppContext();
  source->Init();
  if (source->PrepareAndCheckUpdate()) source->Update();
  return source;
}

// Takes both pointers by reference and clears the caller's copies. The model is detached and the
// renderer closed while the context still exists; env goes last. A null render is allowed.
void Release(std::shared_ptr<zetrender::OffscreenRender>& render, std::shared_ptr<Oryol::OffscreenEnv>& env) {
  if (render) {
    render->SetRootRenderModel(nullptr);
    render->Deinit();
  }
  render.reset();
  env.reset();
}

}  // namespace

// ------------------------------------------------------------ render model

std::shared_ptr<zetrender::RenderModel> RunnableExporter::createRenderModel(
    const std::shared_ptr<zetrender::Asset>& asset) {
  // Chooses the model by the footage's capture kind and applies the task's stitching,
  // stabilization and logo choices. Null means that there is no asset, no metadata or no model for
  // the kind.
  if (!asset) {
    LOG(VERBOSE) << "Asset is empty to render jpeg, RenderModel pointer will be null";
    return nullptr;
  }
  // PLANE_AUTO is the starting wish; the asset may turn it into another type, and the cases below
  // set a fixed type where they need one.
  RenderModelType type = zetrender::Source::ResolveRenderModelType(*asset, RenderModelType(RenderModelType::PLANE_AUTO));
  type.SetDynamicVertex(false);
  const auto metadata = MetadataOfPath(QString::fromLocal8Bit(asset->GetPath().c_str()));
  if (!metadata) return nullptr;
  // Other files keep whatever fisheye model the resolved type already carries.
  if (metadata->IsKorvaFile()) {
    const std::string offset =
        OffsetHelper::protectionCaseOffset(metadata->GetOffset(), task_->shell_type, metadata->GetAsset());
    type.SetFisheyeModel(offset.empty() ? nullptr : ZidaDuzuvuvaViv::Func::ResolveFisheyeModel(offset));
  }
  if (metadata->IsLensType34or35()) type.planeRotationDegree = metadata->GetRotationDegrees();

  switch (metadata->capture_kind_) {
    case 3:
    case 4:
      return std::make_shared<zetrender::PlaneRenderModel>(type);
    case 1: {
      const auto group = metadata->GetSourceGroup();
      // More than one file is not enough for the two-image layout: a group of several photos, as
      // IsMultiPhoto tells, keeps the merged layout for each picture.
      const bool two_files = group && group->GetFileCount() > 1 && !group->IsMultiPhoto();
      type.SetImageLayout(two_files ? zetrender::ImageLayout::RESPECTIVE_2_IMAGES
                                    : zetrender::ImageLayout::HORIZONTAL_MERGED);
      // HDR and super night groups bring a stabilizer of their own, which belongs to the group and
      // not to one exposure's asset.
      const bool own_stabilizer =
          group && (group->GetType() == SourceGroup::kPhotoHdr || group->GetType() == SourceGroup::kPhotoSuperNight);
      const auto stabilizer =
          own_stabilizer ? group->GetStabilizer() : StabilizerRegistry::Instance().GetOrCreate(asset);
      // Everything that changes type must happen before the model is constructed from it below.
      if (task_->dynamic_stitching) {
        util::Helpers::setupDynamicStitching(type, task_->shell_type, task_->drone_suite, task_->image_fusion, false,
                                             true);
        // The video export's processor road writes YUV 4:2:0 frames; a
        // photo keeps every pixel's colour, so OpenGL draws it.
        if (Oryol::PlatformIsSoftwareRenderer()) {
          LOG(INFO) << "photo drawn by OpenGL (the processor's stitch writes video frames of half the colour "
                       "resolution) ~~~~";
        }
      }
      type.SetType(RenderModelType::PLANE_STITCHING);
      auto model = std::make_shared<zetrender::PlaneStitchingRenderModel>(type);
      if (task_->stabilization_enabled && stabilizer) {
        model->SetStabilizer(stabilizer);
        model->SetStabilizationEnabled(true);
      } else {
        // Said explicitly, so that a task without stabilization, or an asset without a stabilizer,
        // does not depend on the model's default.
        model->SetStabilizationEnabled(false);
      }
      if (task_->logo_enabled && !task_->GetLogoPath().isEmpty()) {
        model->SetLogoImage(std::dynamic_pointer_cast<zetrender::ImageAsset>(MakeImageAsset(task_->GetLogoPath())));
        float placement[3];
        ProjectRenderDelegate::LogoPlacement(asset, placement);
        // Only a Kestra photo taken by trigger source 3 moves its logo.
        if (placement[0] == -1.0f) model->SetLogoPlacement(-1.0f, 0.0f, 0.0f);
        model->SetLogoSize(task_->logo_size);
        model->SetLogoEnabled(true);
      }
      return model;
    }
    case 0: {
      const auto fisheye = type.GetFisheyeModel();
      // The fisheye model resolved above is handed over together with the task's projection
      // layout; stabilization and logo options are not applied in this branch.
      return RenderModelFactory::CreateStereoModel(QString::fromLocal8Bit(asset->GetPath().c_str()), fisheye, 0,
                                                   task_->projection_layout, false);
    }
    case 2: {
      type.SetType(RenderModelType::SPHERE_FISHEYE_DEWARP);
      auto model = RenderModelFactory::CreateForAsset(type, asset);
      applyWideAngleView(metadata->GetViewDefaults(), model, asset);
      return model;
    }
    // An unlisted capture kind has no model.
    default:
      return nullptr;
  }
}

// Sets a wide-angle picture's field of view for the task's aspect ratio, in the stabilizer and in
// the camera. Each part is applied if the model supports it, and a null model or asset is ignored.
void RunnableExporter::applyWideAngleView(const ViewDefaults& view, const std::shared_ptr<zetrender::RenderModel>& model,
                                          const std::shared_ptr<zetrender::Asset>& asset) {
  if (!asset || !model) return;
  const auto [w, h] = AspectRatio::GetRatio(task_->aspect_ratio);
  // The stored angle is horizontal, while the stabilizer and the view mode below take the vertical
  // one, so it has to be converted with the output's ratio.
  const float vf = util::Helpers::HorizontalToVerticalFov(static_cast<float>(view.fov), w, h);
  if (auto* feature = dynamic_cast<zetrender::StabilizerFeature*>(model.get())) {
    if (auto stabilizer = StabilizerRegistry::Instance().GetOrCreate(asset)) {
      if (auto sequence = std::dynamic_pointer_cast<zetrender::SequenceStabilizer>(stabilizer)) {
        // The cast keeps the division fractional: 16 by 9 gives 0.5625, where whole-number
        // division would give 0.
        sequence->SetGyroFilterRenderFovAdjust(1.0, view.distance, vf, static_cast<double>(h) / w);
      }
      feature->SetStabilizer(stabilizer);
      // The stabilizer is attached either way; the task's setting decides whether it acts.
      feature->SetStabilizationEnabled(task_->stabilization_enabled);
    }
  }
  if (auto sphere = std::dynamic_pointer_cast<zetrender::SphereRenderModel>(model)) {
    // The view mode applies to a CameraController; a controller of another class is left as it is.
    WithCameraController(*sphere, [&](zetrender::BaseCameraController& base) {
      if (auto* controller = dynamic_cast<zetrender::CameraController*>(&base)) {
        controller->ApplySphereViewMode(FlatViewMode(view, vf), false);
      }
    });
  }
}

// ------------------------------------------------------------ shared steps

QString RunnableExporter::makeSequenceFramePath(const QString& source, const QString& folder, const QString& suffix) {
  if (source.isEmpty() || folder.isEmpty() || suffix.isEmpty()) return source;
  // fetch_add returns the value before the increment, so the first frame of the process is number
  // 1, and two tasks running at once cannot draw the same number. The count runs on between tasks:
  // after ten frames the next export starts at 11.
  const int n = g_sequence_frame.fetch_add(1);
  // completeBaseName drops just the last suffix, so a.b.mp4 yields a.b_1.jpg.
  return folder + "/" + QFileInfo(source).completeBaseName() + "_" + QString::number(n) + suffix;
}

// Gives the caller a valid environment and a renderer of the task's size, or false with env
// cleared. After success the caller must free both, the renderer first.
bool RunnableExporter::createOffscreenRender(std::shared_ptr<Oryol::OffscreenEnv>& env,
                                             std::shared_ptr<zetrender::OffscreenRender>& render) {
  env = std::make_shared<Oryol::OffscreenEnv>(nullptr);
  if (!env->IsValid()) {
    LOG(ERROR) << "no offscreen environment for the photo export";
    env.reset();
    return false;
  }
  const auto [width, height] = task_->GetOutputSize();
  render = std::make_shared<zetrender::OffscreenRender>(width, height, true);
  render->Init(env->GetAppContext(), nullptr);
  return true;
}

void RunnableExporter::prepareRenderModel(const std::shared_ptr<zetrender::Asset>& asset,
                                          const std::shared_ptr<zetrender::MediaTextureGroup>& group,
                                          zetrender::OffscreenRender& render) {
  if (!asset || !group) return;
  // A model that is already set is kept. exportGroupImages relies on this, because it sets and
  // adjusts its model before calling here.
  if (!render.GetRootRenderModel()) render.SetRootRenderModel(createRenderModel(asset));
  render.UpdateFrameGroup(group);
}

// Reads the drawn picture back into a new RGBA frame of the task's size, or returns null. The root
// model and the textures must be set beforehand.
std::shared_ptr<kor::MediaSample> RunnableExporter::renderFrame(zetrender::OffscreenRender& render) {
  const auto [width, height] = task_->GetOutputSize();
  auto frame = kor::NewVideoAVFrame(width, height, AV_PIX_FMT_RGBA, 1);
  if (!frame) return nullptr;
  auto sample = std::make_shared<kor::MediaSample>(frame);
  // A failed render leaves the frame's pixels undefined: no picture then.
  if (!render.RenderToSample(sample)) {
    LOG(ERROR) << "failed to render the picture of " << Local(task_->GetOutputPath());
    return nullptr;
  }
  return sample;
}

// Accepts the result of renderFrame directly: a null sample from a failed render is a false here,
// so callers need no check between the two.
bool RunnableExporter::saveFrame(const std::shared_ptr<kor::MediaSample>& sample, const QString& source,
                                 const QString& target) {
  if (!sample || !sample->GetFrame()) return false;
  const auto [width, height] = task_->GetOutputSize();
  const AVFrame* frame = sample->GetFrame().get();
  // The image borrows the frame's pixels, so the sample must outlive it. Rows are taken as width *
  // 4 bytes, 7680 for a width of 1920, so the frame must have no padding between them.
  const QImage image(frame->data[0], width, height, width * 4, QImage::Format_RGBA8888);
  if (image.isNull()) {
    LOG(VERBOSE) << "Rendered image is empty!";
    return false;
  }
  // Written to a hidden temporary beside the target and put in place once
  // complete; the folder is on record first, so that the next start removes
  // what a kill midway leaves there.
  const QFileInfo info(target);
  WorkspaceSettings::Instance().AddExportFolder(info.path());
  kor::ExportTemporary partial(Local(target));
  if (!partial.ok()) {
    LOG(ERROR) << "Failed to save image: " << Local(target) << ": " << std::strerror(partial.error());
    return false;
  }
  // The format is passed explicitly from the target's suffix, so the choice of encoder does not
  // depend on the temporary's name.
  QImageWriter writer(QString::fromLocal8Bit(partial.path().c_str()), info.suffix().toLatin1());
  writer.setQuality(100);
  // The order matters: Commit runs after a successful write, so a half-written picture does not
  // take the target's place.
  if (!writer.write(image) || !partial.Commit()) {
    LOG(VERBOSE) << "Failed to save image: " << Local(target);
    return false;
  }
  // Image sequences pass an empty source, because their frames come from a video and have no photo
  // tags to copy.
  if (!source.isEmpty()) {
    const auto metadata = MetadataOfPath(source);
    // Works on the finished target, so it has to follow the commit. Its outcome does not change
    // the result of the save.
    util::OutputMetadataWriter::CopyImageMetadata(Local(source), Local(target),
                                                  metadata && metadata->capture_kind_ == 1);
  }
  return true;
}

// ------------------------------------------------------------ task bodies

bool RunnableExporter::renderImage(const QString& source_path, const QString& target) {
  // Renders one photo from start to end in an environment of its own. Both single-photo tasks and
  // the separate exposures of a merged group go through here.
  std::shared_ptr<Oryol::OffscreenEnv> env;
  std::shared_ptr<zetrender::OffscreenRender> render;
  if (!createOffscreenRender(env, render)) return false;
  auto source = OpenPhoto(source_path, *env);
  prepareRenderModel(source->GetAsset(), source->GetMediaTextureGroup(), *render);
  const bool saved = saveFrame(renderFrame(*render), source_path, target);
  // The source closes before Release destroys the context it was bound to, and this happens
  // whether or not the save worked.
  source->Deinit();
  source.reset();
  Release(render, env);
  return saved;
}

void RunnableExporter::exportImage() {
  if (renderImage(task_->GetSourcePath(), task_->GetOutputPath())) {
    finish(kor::Exporter::kStateComplete, 0, "Finished");
  } else {
    finish(kor::Exporter::kStateError, -1, "Failed to export image");
  }
}

// Renders the photos of a group one after another, sharing a single environment and renderer
// between them. A photo that fails is skipped, the others are still written, and the final state
// tells how many are missing.
void RunnableExporter::exportGroupImages() {
  const QString folder = task_->GetOutputFolder();
  if (!QDir(folder).exists()) QDir().mkpath(folder);
  const auto group = FindGroup(task_->GetSourcePath());
  const QStringList files = group ? group->GetFiles() : QStringList();
  // An unknown group and a group without files both give an empty list and end the same way,
  // before any graphics resources are made.
  if (files.isEmpty()) {
    finish(kor::Exporter::kStateError, -1, "Source group is empty.");
    return;
  }
  std::shared_ptr<Oryol::OffscreenEnv> env;
  std::shared_ptr<zetrender::OffscreenRender> render;
  if (!createOffscreenRender(env, render)) {
    finish(kor::Exporter::kStateError, -1, "Failed to export image");
    return;
  }
  const auto first = MetadataOfPath(files.front());
  // The first photo's kind is used for the whole group. Without its metadata the kind is -1, which
  // matches neither stabilization case in the loop.
  const int kind = first ? first->capture_kind_ : -1;
  const int n = files.size();
  int written = 0;
  for (int c = 1; c <= n; ++c) {
    // Cancellation is checked between photos, so the one in progress is completed first.
    if (canceled_) break;
    const QString& file = files[c - 1];
    const QString target = folder + "/" + util::PathResolver::RemoveSuffix(QFileInfo(file).fileName()) + ".jpg";
    auto source = OpenPhoto(file, *env);
    const auto& asset = source->GetAsset();
    auto model = createRenderModel(asset);
    // Set before prepareRenderModel, which would otherwise create a second model and miss the
    // adjustments below.
    render->SetRootRenderModel(model);
    if (task_->stabilization_enabled && model) {
      if (kind == 1) {
        auto* stitched = dynamic_cast<zetrender::PlaneStitchingRenderModel*>(model.get());
        // With stabilization on, the photo's own stabilizer from the registry replaces the one
        // createRenderModel chose.
        if (auto stabilizer = stitched ? StabilizerRegistry::Instance().GetOrCreate(asset) : nullptr) {
          stitched->SetStabilizer(stabilizer);
          stitched->SetStabilizationEnabled(true);
        }
      } else if (kind == 2 && first) {
        // createRenderModel has already applied each photo's own view; this repeats the step with
        // the first photo's defaults, so a stabilized group shares one view.
        applyWideAngleView(first->GetViewDefaults(), model, asset);
      }
    }
    prepareRenderModel(asset, source->GetMediaTextureGroup(), *render);
    // Progress follows the photo's position but is sent after successes: of four photos with the
    // second failing, 0.25, 0.75 and 1.0 are reported.
    if (saveFrame(renderFrame(*render), file, target)) {
      ++written;
      emit progressChanged(task_->GetOutputPath(), static_cast<double>(c) / n);
    }
    source->Deinit();
    // Detaching the model ends its use by the renderer before the next photo brings its own.
    render->SetRootRenderModel(nullptr);
  }
  Release(render, env);
  if (canceled_) {
    finish(kor::Exporter::kStateCanceled, -1, "Cancel");
  } else if (written < n) {
    // What was written stays; the task does not claim success.
    finish(kor::Exporter::kStateError, -1, QString("Failed to export %1 of %2 images").arg(n - written).arg(n));
  } else {
    finish(kor::Exporter::kStateComplete, 0, "Finished");
  }
}

// Decodes a video range unit by unit, draws each unit with one shared model and saves it as a
// numbered picture. The checks run from asset to reader to renderer, and each failure before the
// loop finishes the task and returns.
void RunnableExporter::exportImageSequence() {
  const QString path = task_->GetSourcePath();
  const auto metadata = MetadataOfPath(path);
  const auto group = metadata ? metadata->GetSourceGroup() : nullptr;
  const QStringList files = group ? group->GetFiles() : QStringList();
  const auto video_meta = metadata ? metadata->AsVideoMetaData() : nullptr;
  const double fps = video_meta ? video_meta->GetFrameRate() : 0.0;

  // The video asset first: a source without a positive frame rate has no
  // frame count and no range end.
  auto asset = metadata ? std::dynamic_pointer_cast<zetrender::VideoAsset>(metadata->GetAsset()) : nullptr;
  // Used when the metadata is missing or its asset is not a video asset.
  if (!asset) asset = std::dynamic_pointer_cast<zetrender::VideoAsset>(MakeVideoAsset(path));
  const double asset_fps = asset ? asset->GetFrameRate() : 0.0;
  // A positive fps also proves that metadata is not null, since it was read through it; the code
  // below dereferences metadata without another test.
  if (!asset || fps <= 0.0 || asset_fps <= 0.0) {
    finish(kor::Exporter::kStateError, -1, "Failed to init video asset.");
    return;
  }
  const double start_ms = task_->start_time * 1000.0;
  // The end is moved one frame later so that the frame at end_time is included: at 25 fps an end
  // of 2.0 s becomes 2040 ms.
  const double end_ms = 1000.0 / fps + task_->end_time * 1000.0;
  std::shared_ptr<kor::VideoReader> reader;
  // Two files are read as a pair by the couple reader. A single file, or a source without a group,
  // is read by its own path.
  if (files.size() < 2) {
    // A Zippa static time-lapse is raw MJPEG with the metadata trailer behind
    // the last frame: the demuxer's frame scan stops where the trailer
    // begins, or the trailer (its thumbnail JPEG among it) is read as frames.
    std::shared_ptr<const extra_info::IOTool> trailer;
    if (metadata->camera_model_ == zetrender::kCameraModelZippa && group &&
        group->GetType() == SourceGroup::kVideoStaticTimelapse) {
      trailer = util::Helpers::GetTrailerByteSource(metadata);
    }
    // Stays 0 when there is no trailer to keep out of the frame scan.
    const uint64_t media_bytes = trailer ? static_cast<uint64_t>(trailer->GetDataEnd()) : 0;
    reader = std::make_shared<kor::SingleVideoReader>(Local(path), static_cast<int64_t>(start_ms),
                                                      static_cast<int64_t>(end_ms), media_bytes, false);
  } else {
    reader = std::make_shared<kor::CoupleVideoReader>(Local(files[0]), Local(files[1]), static_cast<int64_t>(start_ms),
                                                      static_cast<int64_t>(end_ms), 0, false);
  }
  kor::VideoReaderConfig config;
  config.softwareDecoder = true;
  config.audioDenoise = false;
  config.denoiseParamA = 0.8f;
  config.denoiseParamB = 2.0f;
  // Init returns an error value, so a true result means failure.
  if (reader->Init(config)) {
    finish(kor::Exporter::kStateError, -1, "Failed to init video reader.");
    return;
  }
  const double span = task_->end_time - task_->start_time;
  // An empty or reversed range falls back to the whole asset's duration. This feeds the progress
  // estimate; the reader keeps the range it was given.
  const double duration = span > 0.0 ? span : asset->GetDuration();
  // Rounded up, so a part of a frame counts as one: 29.97 fps over 2 s is 59.94 and gives 60.
  const int frames = static_cast<int>(std::ceil(asset_fps * duration));

  const QString folder = task_->GetOutputFolder();
  if (!folder.isEmpty() && !QDir(folder).exists()) QDir().mkpath(folder);
  std::shared_ptr<Oryol::OffscreenEnv> env;
  std::shared_ptr<zetrender::OffscreenRender> render;
  if (!createOffscreenRender(env, render)) {
    finish(kor::Exporter::kStateError, -1, "Failed to export image");
    return;
  }
  // Set once, because each frame comes from the same asset; in the loop just the textures change.
  render->SetRootRenderModel(createRenderModel(asset));
  auto source = std::make_shared<zetrender::SequenceSource>(false);
  source->appContext = env->GetAppContext();
  source->Init();
  // The loop has no end condition of its own. It leaves through one of three breaks, and each
  // calls finish once before the common cleanup.
  for (int k = 0;; ++k) {
    std::shared_ptr<kor::MediaUnit> unit;
    const auto error = reader->ReadUnit(unit);
    // Looked at before the read error, so a read that fails after a cancel is reported as
    // canceled.
    if (canceled_) {
      finish(kor::Exporter::kStateCanceled, -1, "Cancel");
      break;
    }
    if (error) {
      finish(kor::Exporter::kStateError, -1, "Failed to read next unit!");
      break;
    }
    // No error and no unit marks the end of the range.
    if (!unit) {
      finish(kor::Exporter::kStateComplete, 0, "Finished");
      break;
    }
    source->FeedSampleGroup(std::make_shared<kor::VideoSampleGroup>(unit->samples));
    if (source->PrepareAndCheckUpdate()) source->Update();
    render->UpdateFrameGroup(source->GetMediaTextureGroup());
    const QString target = makeSequenceFramePath(path, folder, ".jpg");
    // The test of frames guards the division. k counts from 0, so with 60 frames the last loop
    // step reports 59/60, and completion is told by finish.
    if (saveFrame(renderFrame(*render), QString(), target) && frames > 0) {
      emit progressChanged(task_->GetOutputPath(), static_cast<double>(k) / frames);
    }
  }
  // All exits of the loop meet here: the source is closed first, then the renderer and the
  // environment.
  source->Deinit();
  source.reset();
  Release(render, env);
}

}  // namespace atelier
