// Merged photo groups of the export thread (types 5 and 6): an HDR bracket
// or a night shot written as one merged picture (a stitched DNG of the
// stacked raw data with a JPEG companion, or a stitched JPEG of the group's
// merged frame) and, for type 5, every exposure as a picture of its own.
#include <cstring>

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Engine/Render/OffscreenEnv.h"
#include "RenderModel/PlaneStitchingRenderModel.h"
#include "RenderModel/RenderModelFeatures.h"
#include "Renderer/OffscreenRender.h"
#include "Source/ImageAsset.h"
#include "Source/Source.h"
#include "Source/ZidaDuzuvuvaVivInterface.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/TemplateBlender.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/video_sample_group.h"
#include "llog/llog.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/persistent_export_param.h"
#include "models/render_model_factory.h"
#include "models/runnable_exporter.h"
#include "models/source_group.h"
#include "models/stabilizer_registry.h"
#include "project/rendering/project_render_delegate.h"
#include "utilities/offset_utils.h"
#include "utilities/output_metadata_writer.h"
#include "utilities/path_resolver.h"
#include "utilities/raw_image_utils.h"

namespace atelier {

namespace {

using zetrender::RenderModelType;

// OpenCV, the DNG writer and the tag writer are handed the path as bytes in the system's local
// encoding, not as UTF-8.
std::string Local(const QString& path) { return path.toLocal8Bit().toStdString(); }

// A 24-bit frame of the picture's bytes as they are (one row after another).
std::shared_ptr<kor::VideoSampleGroup> OneFrameGroup(const cv::Mat& picture) {
  auto frame = kor::NewVideoAVFrame(picture.cols, picture.rows, AV_PIX_FMT_RGB24, 1);
  // A null result here reaches renderMergedFrame as a null group, which it turns into a plain
  // failure.
  if (!frame) return nullptr;
  // Rows are copied one at a time because the frame may pad its rows while the matrix rows carry
  // picture.cols * 3 bytes: 4000 pixels are 12000 bytes, whatever linesize is. The picture must
  // have three 8-bit channels.
  for (int r = 0; r < picture.rows; ++r)
    std::memcpy(frame->data[0] + r * frame->linesize[0], picture.ptr(r), picture.cols * 3);
  return std::make_shared<kor::VideoSampleGroup>(
      std::vector<std::shared_ptr<kor::MediaSample>>{std::make_shared<kor::MediaSample>(frame)});
}

}  // namespace

// A merged-only task (type 6) got its full path from SetGroupTaskType, so the suffix passed here
// is ignored. For type 5 the name is built now from the group's identity and the suffix.
QString RunnableExporter::mergedOutputPath(const SourceGroup& group, const QString& suffix) const {
  if (task_->task_type == PersistentExportParam::kMergedExposures) return task_->GetOutputPath();
  return task_->GetOutputFolder() + "/" + util::PathResolver::GetMergedOutputName(group.GetGroupIdentity(), suffix);
}

// Uploads the frames into an offscreen environment made for this one picture, draws them through
// the model and copies the pixels out. On failure it returns false and leaves rgba as it was; on
// success rgba has the task's output size.
bool RunnableExporter::renderMergedFrame(const std::shared_ptr<kor::VideoSampleGroup>& frames,
                                         std::shared_ptr<zetrender::RenderModel> model, cv::Mat& rgba) {
  if (!frames || !model) return false;
  std::shared_ptr<Oryol::OffscreenEnv> env;
  std::shared_ptr<zetrender::OffscreenRender> render;
  if (!createOffscreenRender(env, render)) return false;
  auto source = std::make_shared<zetrender::SequenceSource>(false);
  source->appContext = env->GetAppContext();
  source->Init();
  // The samples must be fed before the update, and the texture group is taken after it, so that
  // the renderer sees this frame.
  source->FeedSampleGroup(frames);
  if (source->PrepareAndCheckUpdate()) source->Update();
  render->SetRootRenderModel(model);
  render->UpdateFrameGroup(source->GetMediaTextureGroup());
  const auto sample = renderFrame(*render);
  if (sample && sample->GetFrame()) {
    const AVFrame* frame = sample->GetFrame().get();
    const auto [width, height] = task_->GetOutputSize();
    // The matrix header merely points into the frame's buffer, which goes away with the sample.
    // The clone gives the caller pixels of its own, and linesize is passed as the step so that
    // padded rows are read correctly.
    rgba = cv::Mat(height, width, CV_8UC4, frame->data[0], frame->linesize[0]).clone();
  }
  // Everything that uses the graphics context is let go before env, which supplies it: first the
  // source, then the model, then the renderer. Moving env.reset() up would leave the others to
  // clean up without their context.
  source->Deinit();
  source.reset();
  render->SetRootRenderModel(nullptr);
  model.reset();
  render->Deinit();
  render.reset();
  env.reset();
  return sample != nullptr;
}

// Draws the stacked picture as the finished, stitched photo for the DNG's JPEG companion. The
// result has the task's output size in every case: without an image, metadata or a successful
// render it is the all-zero canvas.
cv::Mat RunnableExporter::renderStackedPreview(const cv::Mat& image, const std::shared_ptr<KorvaMetadata>& metadata) {
  const auto [width, height] = task_->GetOutputSize();
  cv::Mat canvas(height, width, CV_8UC4, cv::Scalar::all(0));
  if (image.empty() || !metadata) return canvas;
  const auto asset = metadata->GetAsset();
  RenderModelType type(RenderModelType::PLANE_STITCHING);
  type.SetDynamicVertex(false);
  const auto stabilizer = asset ? StabilizerRegistry::Instance().GetOrCreate(asset) : nullptr;
  const std::string offset = metadata->GetOffset();
  std::shared_ptr<zetrender::RenderModel> model;
  if (metadata->IsLensType34or35()) {
    type.SetType(RenderModelType::SPHERE_FISHEYE_DEWARP);
    // An empty offset gives no fisheye model at all instead of asking the resolver to parse an
    // empty text.
    type.SetFisheyeModel(offset.empty() ? nullptr : ZidaDuzuvuvaViv::Func::ResolveFisheyeModel(offset));
    model = RenderModelFactory::CreateForAsset(type, asset);
    if (model) {
      // This sets the stabilizer and the view angle, so the branch has no stabilizer code of its
      // own.
      applyWideAngleView(metadata->GetViewDefaults(), model, asset);
    }
  } else {
    // Unlike createRenderModel, which applies just the protection step, this first converts the
    // offset for DNG data, because the picture drawn here comes from the raw stack.
    const std::string raw_offset = OffsetHelper::protectionCaseOffset(
        OffsetHelper::ConvertOffsetForDng(offset, asset, true), task_->shell_type, asset);
    type.SetFisheyeModel(raw_offset.empty() ? nullptr : ZidaDuzuvuvaViv::Func::ResolveFisheyeModel(raw_offset));
    // OneFrameGroup supplies a single frame, so the layout is the one for a merged picture and not
    // the one for two separate images.
    type.SetImageLayout(zetrender::ImageLayout::HORIZONTAL_MERGED);
    auto stitched = std::make_shared<zetrender::PlaneStitchingRenderModel>(type);
    if (task_->stabilization_enabled && stabilizer) {
      stitched->SetStabilizer(stabilizer);
      stitched->SetStabilizationEnabled(true);
    }
    if (task_->logo_enabled && !task_->GetLogoPath().isEmpty()) {
      stitched->SetLogoImage(std::dynamic_pointer_cast<zetrender::ImageAsset>(MakeImageAsset(task_->GetLogoPath())));
      float placement[3];
      ProjectRenderDelegate::LogoPlacement(asset, placement);
      // Any first value other than -1 leaves the logo where the model puts it by default.
      if (placement[0] == -1.0f) stitched->SetLogoPlacement(-1.0f, 0.0f, 0.0f);
      stitched->SetLogoSize(task_->logo_size);
      stitched->SetLogoEnabled(true);
    }
    model = stitched;
  }
  cv::Mat rgba;
  if (renderMergedFrame(OneFrameGroup(image), std::move(model), rgba)) canvas = rgba;
  return canvas;
}

// Stacks the raw exposures, blends the stack into a stitched DNG, writes it and adds a JPEG
// companion. The return value speaks for the DNG alone: a companion that cannot be written is
// logged and the method still succeeds.
bool RunnableExporter::renderStackedDng(const std::shared_ptr<SourceGroup>& group) {
  if (!group || group->GetFileCount() == 0) return false;
  const QStringList files = group->GetFiles();
  // The first exposure's metadata stands for the whole group, both for the blender and for the
  // copied tags.
  const auto metadata = MetadataCache::Instance().TryGet(files.front(), true);
  if (!metadata) return false;
  // Made before the stacking, so a group without a usable blender fails without any raw
  // processing.
  const auto blender = makeRawBlender(*metadata);
  if (!blender) return false;
  std::shared_ptr<zuv::Dng> dng;
  cv::Mat preview;
  if (group->GetType() == SourceGroup::kPhotoHdr) {
    dng = HDRFileProcessor::processHDRRawStackingForExport(files);
    // The companion shows the bracket's raw HDR merge.
    if (dng) preview = HDRFileProcessor::processHDRDngSequence(files);
  } else if (group->GetType() == SourceGroup::kPhotoSuperNight) {
    dng = HDRFileProcessor::processSuperNightRawStackingForExport(files);
    if (dng) preview = HDRFileProcessor::processSuperNightRawStackingForPreview(files);
  }
  // A group that is neither HDR nor super night also ends here, since neither branch above filled
  // dng.
  if (!dng) {
    LOG(VERBOSE) << "failed to process raw photo sequences.";
    return false;
  }
  // The blend has to come before the write, because the same dng object is what goes to disk.
  if (!blendingDng(dng, metadata, blender)) {
    LOG(VERBOSE) << "failed to blend dng file";
    return false;
  }
  const QString target = mergedOutputPath(*group, ".dng");
  try {
    dng->Write(Local(target));
  } catch (const zuv::DngException& e) {
    LOG(VERBOSE) << "dng exception. " << e.what();
    return false;
  }
  const QString companion = util::PathResolver::EnsureSuffix(target, "jpg");
  const cv::Mat canvas = renderStackedPreview(preview, metadata);
  // The canvas holds the preview's bytes as they went in: B, G, R, alpha.
  const bool companion_written = cv::imwrite(Local(companion), canvas, {cv::IMWRITE_JPEG_QUALITY, 100});
  if (!companion_written) LOG(VERBOSE) << "failed to write the companion picture " << Local(companion);
  // Tags are copied once the files exist, and the companion gets them just when it was written.
  if (metadata->capture_kind_ == 1) {
    util::OutputMetadataWriter::CopyImageMetadata(Local(files.front()), Local(target), true);
    if (companion_written) util::OutputMetadataWriter::CopyImageMetadata(Local(files.front()), Local(companion), true);
  }
  return true;
}

// Renders the group's already merged frame through the same model a single photo would get, then
// saves it as JPEG with the first exposure's tags.
bool RunnableExporter::renderStackedJpeg(const std::shared_ptr<SourceGroup>& group) {
  if (!group || group->GetFileCount() == 0) return false;
  const auto merged = group->GetProcessedFrame();
  if (!merged || merged->empty()) {
    LOG(VERBOSE) << "merged processing failed.";
    return false;
  }
  const QString first = group->GetFiles().front();
  const auto metadata = MetadataCache::Instance().TryGet(first, true);
  auto asset = metadata ? std::dynamic_pointer_cast<zetrender::ImageAsset>(metadata->GetAsset()) : nullptr;
  if (!asset) {
    // Without an image asset from the metadata, one is made from the first file and parsed here.
    // If that fails too, createRenderModel returns null and renderMergedFrame reports the failure.
    asset = std::dynamic_pointer_cast<zetrender::ImageAsset>(MakeImageAsset(first));
    if (asset) asset->Parse(285);
  }
  // The merged frame is BGR; the renderer takes RGB.
  cv::Mat rgb;
  cv::cvtColor(*merged, rgb, cv::COLOR_BGR2RGB);
  cv::Mat rgba;
  if (!renderMergedFrame(OneFrameGroup(rgb), createRenderModel(asset), rgba)) {
    LOG(VERBOSE) << "failed to merge file group.";
    return false;
  }
  // QImage borrows the matrix's memory without copying it, so rgba must stay alive and unchanged
  // until the save is done.
  const QImage image(rgba.data, rgba.cols, rgba.rows, static_cast<int>(rgba.step), QImage::Format_RGBA8888);
  const QString target = mergedOutputPath(*group, ".jpg");
  // With a null format Qt picks the encoder from the target's suffix.
  if (!image.save(target, nullptr, 100)) {
    LOG(VERBOSE) << "failed to save merged file group.";
    return false;
  }
  util::OutputMetadataWriter::CopyImageMetadata(Local(first), Local(target), metadata && metadata->capture_kind_ == 1);
  if (task_->task_type == PersistentExportParam::kMergedExposures)
    LOG(INFO) << "succeed to save merged file group. Signal exporter finished.";
  return true;
}

// Runs a type 5 or 6 task and calls finish exactly once on each way out. The merged picture comes
// first; type 6 ends there, while type 5 goes on to the single exposures even when the merge
// failed and reports that failure at the end.
void RunnableExporter::exportMergedGroupImages() {
  auto manager = SourceGroupManager::ApplicationManager();
  const auto group = manager ? manager->Find(task_->GetSourcePath()) : nullptr;
  if (!group || group->GetFileCount() == 0) {
    finish(kor::Exporter::kStateError, -1, "Source group is empty.");
    return;
  }
  const QStringList files = group->GetFiles();
  // The merged picture counts as one more unit of work. Three exposures give a step of 0.25: 0.25
  // after the merge, then 0.5, 0.75 and 1.0.
  const double step = 1.0 / (files.size() + 1);
  const QString folder = task_->GetOutputFolder();
  if (!folder.isEmpty() && !QDir(folder).exists()) QDir().mkpath(folder);
  // The first file decides how the group is merged; below, each exposure is checked again for its
  // own format.
  const bool dng = HDRFileProcessor::isDng(files.front());
  const bool merged = dng ? renderStackedDng(group) : renderStackedJpeg(group);
  if (task_->task_type == PersistentExportParam::kMergedExposures) {
    if (merged) {
      finish(kor::Exporter::kStateComplete, 0, "Finished");
    } else {
      finish(kor::Exporter::kStateError, -1, "Failed to export file");
    }
    return;
  }
  emit progressChanged(task_->GetOutputPath(), step);
  for (int k = 0; k < files.size(); ++k) {
    if (canceled_) break;
    const QString& file = files[k];
    const bool raw = HDRFileProcessor::isDng(file);
    const QString target =
        folder + "/" + util::PathResolver::EnsureSuffix(QFileInfo(file).fileName(), raw ? "dng" : "jpg");
    int code = -1;
    QString desc;
    const bool written = raw ? renderSingleDng(file, target, &code, &desc) : renderImage(file, target);
    if (!written) {
      // The code from renderSingleDng is passed on when it also gave a description; otherwise the
      // task ends with -1. Exposures written before the failure stay on disk.
      finish(kor::Exporter::kStateError, raw && !desc.isEmpty() ? code : -1, "Failed to export image.");
      return;
    }
    emit progressChanged(task_->GetOutputPath(), (k + 2) * step);
  }
  // Cancellation is tested before the merge result, so a canceled task is not reported as a failed
  // one.
  if (canceled_) {
    finish(kor::Exporter::kStateCanceled, -1, "Cancel");
  } else if (!merged) {
    // The exposures are written, the merged picture is not.
    finish(kor::Exporter::kStateError, -1, "Failed to export file");
  } else {
    LOG(VERBOSE) << "Succeed to render merged file group, signal exporter finished.";
    finish(kor::Exporter::kStateComplete, 0, "Finished");
  }
}

}  // namespace atelier
