/*
 * Sets up an export engine for a project's clips and answers its questions through callbacks while
 * it runs. The constructor settles the software fallbacks, collects the clips and registers the
 * callbacks; Start, Cancel and Release then just drive the engine. During the run the callbacks
 * supply the frame renderer, the reader, encoder and writer settings and the pixel format, all
 * drawn from the shared task and CUDA context. HandleState turns the engine's end states into
 * signals.
 */
#include "project/rendering/project_exporter.h"

#include <ctime>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "Engine/Render/OffscreenEnv.h"
#include "Renderer/OffscreenRender.h"
#include "av_toolbox/demuxer.h"
#include "av_toolbox/hardware_presence.h"
#include "exporter/exporter_clip.h"
#include "exporter/render_exporter.h"
#include "llog/llog.h"
#include "models/persistent_export_param.h"
#include "project/items/project_source.h"
#include "project/rendering/export_render_base.h"
#include "project/rendering/frame_mappers.h"
#include "utilities/cuda_context.h"
#include "utilities/helpers.h"

namespace atelier {

namespace {

// Qt can deliver a custom type through a queued connection only once it is registered; repeating
// the registration does no harm.
void RegisterStateType() { qRegisterMetaType<kor::Exporter::State>("kor::Exporter::State"); }

}  // namespace

ProjectExporter::ProjectExporter(const std::shared_ptr<Project>& project, std::shared_ptr<PersistentExportParam> task,
                                 std::shared_ptr<CudaContext> cuda)
    : task_(std::move(task)), cuda_(std::move(cuda)) {
  auto info = task_->GetExporterInfo();
  if (!info) {
    info = std::make_shared<kor::ExporterInfo>();
    // The new info is stored in the task as well, since getTargetFormat and ConfigureVideoEncoder
    // read it back from there and must see the same software flags as the engine.
    task_->exporter_info = info;
  }
  // Without a CUDA context, decoding is forced to software before the engine is given the info.
  if (!info->softwareDecoder && (!cuda_ || !cuda_->GetContext())) info->softwareDecoder = true;
  // No hardware encoder can exist here: the software encoder from the start,
  // with its own pixel format and settings (a failing hardware encoder that
  // exists still retries in software).
  if (!info->softwareEncoder && !kor::NvidiaEncoderPresent()) info->softwareEncoder = true;

  auto source = project ? project->GetProjectSource() : nullptr;
  const auto fileClips = source ? source->CollectMediaClips() : std::vector<std::shared_ptr<kor::ExporterFileClip>>{};
  // Both lists point to the same clip objects, so the denoise values set through fileClips below
  // also reach the engine, which is given this list.
  std::vector<std::shared_ptr<kor::ExporterClip>> clips(fileClips.begin(), fileClips.end());
  if (task_->audio_denoise_type != 0) {
    const auto [a, b] = util::Helpers::GetAudioDenoiseParams(task_->audio_denoise_type);
    for (const auto& clip : fileClips) {
      clip->audioDenoise = true;
      clip->denoiseParamA = a;
      clip->denoiseParamB = b;
    }
  }
  engine_ = std::make_shared<kor::RenderExporter>(clips, std::vector<std::shared_ptr<kor::ExporterFileClip>>{}, 0.0,
                                                  info);
  // The callbacks from here on hold a bare pointer to this exporter, so it has to outlive every
  // call the engine makes to them.
  engine_->SetFrameRenderInfoCallback(
      [this](const kor::ClipInfo&, std::shared_ptr<kor::FrameRenderInfo>& renderInfo, const kor::TransformRenderInfo&) {
        return ConfigureRender(renderInfo);
      });
  engine_->SetClipIndexCallback([this](int) {
    // What the renderer holds for a clip is let go when the engine reports a clip index. The
    // renderer may not be set yet, hence the check.
    if (render_) render_->ReleaseClip();
    return true;
  });
  engine_->SetWriterSettingsCallback(
      [this](std::map<kor::InputSettingKey, kor::any>& settings) { ConfigureWriterMetadata(settings); });
  engine_->SetPixelFormatCallback([this](AVPixelFormat& format) { ConfigureVideoEncoder(format); });
  engine_->SetReaderSettingsCallback([this](int clipIndex, std::map<kor::OutputSettingKey, kor::any>& settings) {
    ConfigureReaderSettings(clipIndex, settings);
  });
  engine_->SetInputSettingsCallback(
      [this](std::map<kor::InputSettingKey, kor::any>& settings) { ConfigureEncoderSettings(settings); });
  engine_->SetStateCallback([this](kor::Exporter::State state, int code, const std::shared_ptr<kor::Error>& error) {
    HandleState(state, code, error);
  });
  engine_->SetProgressCallback([this](double progress) { emit progressChanged(progress); });
  engine_->SetFrameMapper(std::make_shared<DefaultFrameMapper>());
}

ProjectExporter::~ProjectExporter() = default;

void ProjectExporter::Start() {
  if (engine_) engine_->Start();
}

void ProjectExporter::Cancel() {
  if (engine_) engine_->Cancel();
}

void ProjectExporter::Release() {
  if (!engine_) return;
  engine_->Release();
  // With the pointer cleared, later calls to Start, Cancel or Release do nothing.
  engine_.reset();
}

// Hands the engine the renderer and the task's image options for a frame. False means there was no
// info to fill in.
bool ProjectExporter::ConfigureRender(std::shared_ptr<kor::FrameRenderInfo>& info) {
  if (!info) return false;
  info->frameRender = render_;
  info->hdr = task_->hdr;
  // The single-image HDR's effect level (0 normal, 1 soft).
  info->renderFlags = static_cast<uint32_t>(task_->render_option);
  info->superNight = task_->night;
  info->denoise = task_->denoise;
  LOG(INFO) << "enable hdr: " << task_->hdr << ", enable super night: " << task_->night
            << ", enable denoise: " << task_->denoise;
  info->hdrStrength = static_cast<float>(task_->hdr_strength);
  info->denoiseLevel = static_cast<float>(task_->denoise_level);
  LOG(INFO) << "denois level: " << info->denoiseLevel << ", hdr strength: " << info->hdrStrength;
  return true;
}

// The order of the tests matters: completion and cancelling are settled by state before the code
// is looked at. Code 1 is then reported through exportFailed alone, without exportFinished, so a
// listener can tell a hardware encoder failure from a final end. Other failures carry the error's
// own code, or -1 when there is no error object.
void ProjectExporter::HandleState(int state, int code, const std::shared_ptr<kor::Error>& error) {
  RegisterStateType();
  if (state == kor::Exporter::kStateComplete) {
    emit exportFinished(kor::Exporter::kStateComplete, 0, "Finished");
  } else if (state == kor::Exporter::kStateCanceled) {
    emit exportFinished(kor::Exporter::kStateCanceled, 0, "Cancel");
  } else if (code == 1) {
    LOG(WARNING) << "Failed to open hardware encoding, try to switch to software encoder";
    emit exportFailed(1);
    if (error) LOG(VERBOSE) << *error;
  } else if (error) {
    emit exportFinished(static_cast<kor::Exporter::State>(state), error->code, QString::fromStdString(error->desc));
  } else {
    emit exportFinished(static_cast<kor::Exporter::State>(state), -1, "Export failed");
  }
}

// Finds the pixel format by asking a short-lived offscreen renderer of the export's size, using
// the same CUDA context and format requests as the export itself. Without a valid offscreen
// environment it returns -1, which is the value of AV_PIX_FMT_NONE.
int ProjectExporter::getTargetFormat() {
  const auto [w, h] = task_->GetOutputSize();
  LOG(INFO) << "export width: " << w << ";export height: " << h;
  const auto info = task_->GetExporterInfo();
  auto env = std::make_shared<Oryol::OffscreenEnv>();
  if (!env->IsValid()) return -1;
  auto render = std::make_shared<zetrender::OffscreenRender>(static_cast<int>(info->width),
                                                             static_cast<int>(info->height), true);
  render->Init(env->GetAppContext(), ExportRenderBase::UsableCudaContext(cuda_));
  const int format = render->ResolvePixelFormat(ExportRenderBase::RequestedPixelFormats(info->softwareEncoder));
  // The renderer was initialised with the environment's context, so it is shut down and freed
  // before the environment goes.
  render->Deinit();
  render.reset();
  env.reset();
  return format;
}

void ProjectExporter::ConfigureVideoEncoder(AVPixelFormat& format) {
  const auto info = task_->GetExporterInfo();
  if (info->softwareEncoder) {
    // Encoding format 2 is ProRes, which takes 10-bit 4:2:2 here; other software encodes use 8-bit
    // 4:2:0.
    format = task_->encoding_format == 2 ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV420P;
  } else {
    const int target = getTargetFormat();
    // CUDA and VideoToolbox formats denote frames held on the GPU, not a pixel layout, so NV12 is
    // given in their place. Other answers pass through unchanged.
    format = target == AV_PIX_FMT_CUDA || target == AV_PIX_FMT_VIDEOTOOLBOX ? AV_PIX_FMT_NV12
                                                                               : static_cast<AVPixelFormat>(target);
  }
  LOG(INFO) << "Configure video encoder format: " << static_cast<int>(format);
}

void ProjectExporter::ConfigureReaderSettings(int, std::map<kor::OutputSettingKey, kor::any>& settings) {
  // The key is left out altogether when no context is usable, so the engine never gets a null one
  // from here.
  if (void* context = ExportRenderBase::UsableCudaContext(cuda_)) {
    settings[kor::OutputSettingKey::kExternalHWAccelContext] = context;
  }
}

// Writes only the keys the task calls for: encoding format 0, for example, leaves codec and preset
// as they came in. The first matching layout mask names the projection, so 0x14 is tagged by the
// 0x0C branch, and a layout of 0 gets no spherical tags.
void ProjectExporter::ApplyEncoderChoices(const PersistentExportParam& task,
                                          std::map<kor::InputSettingKey, kor::any>& s) {
  using kor::InputSettingKey;
  if (task.encoding_format == 1) {
    s[InputSettingKey::kCodecID] = AV_CODEC_ID_HEVC;
    s[InputSettingKey::kVideoPreset] = std::string("medium");
  } else if (task.encoding_format == 2) {
    s[InputSettingKey::kCodecID] = AV_CODEC_ID_PRORES;
  }
  const int layout = task.projection_layout;
  if (layout & 0x0C) {
    s[InputSettingKey::kSphericalProjection] = std::string("tiled equirectangular");
    s[InputSettingKey::kStereoType] = std::string("top-bottom");
  } else if (layout & 0x30) {
    s[InputSettingKey::kSphericalProjection] = std::string("equirectangular");
    s[InputSettingKey::kStereoType] = std::string("top-bottom");
  } else if (layout & 0x03) {
    s[InputSettingKey::kSphericalProjection] = std::string("tiled equirectangular");
    s[InputSettingKey::kStereoType] = std::string("left-right");
  }
  const auto [w, h] = task.GetOutputSize();
  // This has to follow the codec step because it overrides the preset: HEVC with layout 0x10 at
  // 7680x7680 first gets "medium", then "fast" with 4 threads. Both sides must exceed 4096, so
  // 4096x4096 keeps its preset.
  if ((layout & 0x30) && w > 4096 && h > 4096) {
    s[InputSettingKey::kVideoThreads] = 4;
    s[InputSettingKey::kVideoPreset] = std::string("fast");
  }
}

void ProjectExporter::ConfigureEncoderSettings(std::map<kor::InputSettingKey, kor::any>& settings) {
  if (void* context = ExportRenderBase::UsableCudaContext(cuda_)) {
    settings[kor::InputSettingKey::kExternalHWAccelContext] = context;
  }
  ApplyEncoderChoices(*task_, settings);
}

std::string ProjectExporter::LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills a local struct, whereas localtime shares one static buffer between threads.
  localtime_r(&now, &local);
  char text[256] = {0};
  std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::map<std::string, std::string> ProjectExporter::CreationTimeOf(const std::string& sourcePath) {
  auto demuxer = std::make_unique<kor::Demuxer>(sourcePath, 0);
  // Only the container's tags are read: the header gives them without the
  // video decoder's stream probe.
  demuxer->SetEnableFastParse(true);
  // A source that can't be opened gives an empty map, and ConfigureWriterMetadata then leaves the
  // metadata key unset. One that opens but has no creation time gets the current local time
  // instead.
  if (demuxer->Open() != 0) return {};
  std::string value;
  demuxer->GetMetadata("creation_time", value);
  demuxer->Close();
  demuxer.reset();
  return {{"creation_time", value.empty() ? LocalTimeNow() : value}};
}

void ProjectExporter::ConfigureWriterMetadata(std::map<kor::InputSettingKey, kor::any>& settings) {
  auto metadata = CreationTimeOf(task_->GetSourcePath().toLocal8Bit().toStdString());
  if (!metadata.empty()) settings[kor::InputSettingKey::kMetadata] = metadata;
}

}  // namespace atelier
