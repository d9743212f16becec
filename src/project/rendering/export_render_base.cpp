/*
 * Turns a fed group of decoded frames into an output sample, either by stitching on the processor
 * or by an offscreen OpenGL draw. Init decides from the task and the source's metadata whether the
 * processor may be tried; if so, the upload, the render target and the read-back format wait until
 * OpenGL has to draw. FeedGroup makes a group current, and a render call then takes it through
 * RenderYuv or, for a hardware encoder, straight to the OpenGL reader. A stitched picture may
 * still be in the making when its sample is returned, so code that reads its pixels must first
 * wait on the sample's fence.
 */
#include "project/rendering/export_render_base.h"

#include <atomic>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Core/AppContext.h"
#include "Core/private/qt/platform.h"
#include "Gfx/Gfx.h"
#include "Engine/Render/OffscreenEnv.h"
#include "Filters/WatermarkFilter.h"
#include "RenderModel/PanoramaRenderModel.h"
#include "RenderModel/SphereRenderModel.h"
#include "RenderObject/SphericalRenderObject.h"
#include "Base/MediaTextureGroup.h"
#include "Renderer/ModelCpuStitcher.h"
#include "Renderer/OffscreenRender.h"
#include "Source/Source.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/sample_fence.h"
#include "av_toolbox/video_sample_group.h"
#include "llog/llog.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/persistent_export_param.h"
#include "project/rendering/render_delegate_base.h"
#include "utilities/cuda_context.h"
#include "utilities/frame_conversion.h"
#include "utilities/workspace_settings.h"

namespace atelier {

namespace {

constexpr const char* kRenderDomain = "ExportRender";
constexpr int kRenderFailedCode = -1;
// Pictures the processor stitches behind the render thread at once: one
// being written while the thread makes the next frame's maps, one more to
// ride out a slow frame.
constexpr int kPicturesInFlight = 3;

// Read in Init, so a change takes effect with the next Init and leaves a clip under way on its
// road.
std::atomic<bool> cpuStitchAllowed{true};
// Read when a stitcher is created; one that already exists keeps the count it was made with.
std::atomic<int> picturesInFlight{kPicturesInFlight};

}  // namespace

ExportRenderBase::ExportRenderBase(std::shared_ptr<PersistentExportParam> task, std::shared_ptr<CudaContext> cuda)
    : task_(std::move(task)), cuda_(std::move(cuda)) {}

ExportRenderBase::~ExportRenderBase() {
  // The log line reads the source and the renderer, so it comes before they are dropped. After
  // ReleaseClip initialised_ is false, which keeps the same clip from being logged twice.
  LogClipRoads();
  cpuStitcher_.reset();
  // GL objects left by an export that ended early go with their environment.
  if (sequenceSource_) sequenceSource_->Deinit();
  sequenceSource_.reset();
  renderDelegate_.reset();
  if (offscreenRender_) offscreenRender_->Deinit();
  offscreenRender_.reset();
  env_.reset();
}

int ExportRenderBase::SampleCountFor(int width, int height) { return width == 5760 && height == 5760 ? 1 : 4; }

int ExportRenderBase::SampleCountFor(const PersistentExportParam& task, int capturedKind, bool bulletTime,
                                     bool softwareRenderer) {
  const auto [width, height] = task.GetOutputSize();
  const bool panorama = capturedKind == 1 || capturedKind == 3;
  // The low six bits of projection_layout must be zero for a monoscopic layout: 0x40 still passes,
  // 0x01 does not.
  const bool monoscopic = (task.projection_layout & 0x3F) == 0;
  // Every condition has to hold for the single sample; otherwise the size alone decides. Kind 3
  // counts here although CpuStitchApplies refuses it, because one OpenGL-drawn panorama gains as
  // much from the lower count.
  if (softwareRenderer && panorama && monoscopic && !bulletTime && !task.capture_mode && !task.logo_enabled) return 1;
  return SampleCountFor(width, height);
}

bool ExportRenderBase::CpuStitchApplies(const PersistentExportParam& task, int capturedKind, bool bulletTime,
                                        bool softwareRenderer) {
  const bool monoscopic = (task.projection_layout & 0x3F) == 0;
  // Unlike the sample count above, this takes kind 1 alone but lets capture_mode through. A
  // reframed view of kind 1 may thus be stitched, while its environment keeps the size's
  // multisampling for frames that fall back to OpenGL.
  return softwareRenderer && capturedKind == 1 && monoscopic && !bulletTime && !task.logo_enabled;
}

bool ExportRenderBase::ModelAllowsCpuStitch(zetrender::RenderModel& model, const zetrender::OffscreenRender& render) {
  // Asked in PrepareCpuStitch and again for each frame in StitchOnCpu, so a watermark enabled
  // during the clip sends the following frames to OpenGL.
  if (!zetrender::ModelCpuStitcher::DrawsObjectAlone(model)) return false;
  const auto& watermark = render.GetWatermarkFilter();
  return !watermark || watermark->IsDisable();
}

void ExportRenderBase::SetCpuStitchAllowed(bool allowed) { cpuStitchAllowed = allowed; }

void ExportRenderBase::SetPicturesInFlightForTesting(int pictures) {
  picturesInFlight = pictures > 0 ? pictures : kPicturesInFlight;
}

std::vector<int> ExportRenderBase::RequestedPixelFormats(bool softwareEncoder) {
  // The one format matches the picture NewYuvFrame allocates. For hardware encoders the reader is
  // given the whole list and ResolvePixelFormat settles on one.
  if (softwareEncoder) return {AV_PIX_FMT_YUV420P};
  return {AV_PIX_FMT_VIDEOTOOLBOX, AV_PIX_FMT_CUDA, AV_PIX_FMT_NV12};
}

void* ExportRenderBase::UsableCudaContext(const std::shared_ptr<CudaContext>& cuda) {
  // A null result makes Init set up the renderer without CUDA. The raw pointer does not keep the
  // context alive; the shared cuda_ member does.
  if (!cuda || !cuda->GetContext() || !WorkspaceSettings::Instance().GetCudaAccel()) return nullptr;
  return cuda->GetContext();
}

void ExportRenderBase::Init() {
  const auto [width, height] = task_->GetOutputSize();
  auto metadata = MetadataCache::Instance().TryGet(task_->GetSourcePath(), true);
  // Without metadata nothing is known about the captured kind, so the size alone gives the sample
  // count and the processor road below stays closed.
  const int samples = metadata ? SampleCountFor(*task_, metadata->capture_kind_, metadata->IsBulletTime(),
                                                Oryol::PlatformIsSoftwareRenderer())
                               : SampleCountFor(width, height);
  cpuStitch_ = cpuStitchAllowed && metadata &&
               CpuStitchApplies(*task_, metadata->capture_kind_, metadata->IsBulletTime(),
                                Oryol::PlatformIsSoftwareRenderer());
  // A refusal and the frame count belong to one clip, so they start afresh here. The frame pool is
  // left alone, as NewYuvFrame replaces it when the size changes.
  cpuStitcher_.reset();
  cpuStitcherTried_ = false;
  cpuStitchRefused_ = false;
  cpuStitchedFrames_ = 0;
  env_ = std::make_shared<Oryol::OffscreenEnv>(nullptr, samples);
  offscreenRender_ = std::make_shared<zetrender::OffscreenRender>(width, height, true);
  offscreenRender_->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  offscreenRender_->SetPreferOryolTextureReader(true);
  // Where the processor may stitch, the target and its reader wait for a
  // frame OpenGL draws after all.
  if (void* context = UsableCudaContext(cuda_)) {
    offscreenRender_->Init(env_->GetAppContext(), context, cpuStitch_);
    LOG(INFO) << "enable cuda accel context ~~~~";
  } else {
    offscreenRender_->Init(env_->GetAppContext(), nullptr, cpuStitch_);
    LOG(INFO) << "disable cuda accel context ~~~~";
  }
  // -1 stands for no format yet. On the processor road the question is put off to
  // GetOutputPixelFormat, since a clip stitched throughout for a software encoder never needs the
  // answer.
  outputPixelFormat_ = -1;
  outputPixelFormatAsked_ = false;
  if (!cpuStitch_) ResolveOutputPixelFormat();
  sequenceSource_ = std::make_shared<zetrender::SequenceSource>(false);
  sequenceSource_->appContext = env_->GetAppContext();
  // the stitcher reads the decoded frame: only a frame OpenGL draws is uploaded
  sequenceSource_->SetUploadOnDemand(cpuStitch_);
  sequenceSource_->Init();
  initialised_ = true;
}

int ExportRenderBase::GetOutputPixelFormat() {
  // The flag, not the value, records that the reader was asked, so a negative answer is not asked
  // for again. Before Init the result is -1, and after ReleaseClip it is the last one known;
  // callers must map a negative value to a format of their own.
  if (!outputPixelFormatAsked_ && offscreenRender_ && offscreenRender_->IsInited()) ResolveOutputPixelFormat();
  return outputPixelFormat_;
}

void ExportRenderBase::ResolveOutputPixelFormat() {
  const auto info = task_->GetExporterInfo();
  // A task without exporter info is treated as having a hardware encoder.
  outputPixelFormat_ = offscreenRender_->ResolvePixelFormat(RequestedPixelFormats(info && info->softwareEncoder));
  outputPixelFormatAsked_ = true;
}

void ExportRenderBase::PrepareCpuStitch(int frameWidth, int frameHeight) {
  // Leaving early here costs only the head start: StitchOnCpu creates a missing stitcher itself
  // and makes the same model check.
  if (!cpuStitch_ || !offscreenRender_ || frameWidth < 2 || frameHeight < 2) return;
  const auto model = offscreenRender_->GetRootRenderModel();
  if (!model || !ModelAllowsCpuStitch(*model, *offscreenRender_)) return;
  const auto info = task_->GetExporterInfo();
  // The same choice of size as in RenderYuv, so that what is prepared fits the picture to be
  // written. The renderer's own size is the fallback.
  const int width = info ? static_cast<int>(info->width) : offscreenRender_->GetWidth();
  const int height = info ? static_cast<int>(info->height) : offscreenRender_->GetHeight();
  if (!cpuStitcher_) cpuStitcher_ = std::make_unique<zetrender::ModelCpuStitcher>(picturesInFlight.load());
  cpuStitcher_->PrepareAhead(*model, width, height, frameWidth, frameHeight);
}

// The next PrepareCpuStitch or StitchOnCpu makes a new stitcher. What the clip's first frame
// decided about the road stays in force until Init.
void ExportRenderBase::DropCpuStitch() { cpuStitcher_.reset(); }

bool ExportRenderBase::FeedGroup(const std::shared_ptr<kor::MediaUnit>& unit,
                                 const std::shared_ptr<kor::VideoSampleGroup>& group) {
  if (!sequenceSource_) return false;
  // The stamp has to be set before the group is fed: the delegate's OnFrameGroupUpdated takes the
  // camera's time from the first sample's sampleTimeMs.
  for (const auto& sample : group->GetSamples()) {
    if (sample && sample->GetMeta()) sample->GetMeta()->sampleTimeMs = static_cast<double>(unit->time);
  }
  sequenceSource_->FeedSampleGroup(group);
  if (sequenceSource_->PrepareAndCheckUpdate()) sequenceSource_->Update();
  // True means the group was handed over, even if the source saw nothing to update; false means
  // there is no source, as before Init or after ReleaseClip.
  return true;
}

std::shared_ptr<kor::Error> ExportRenderBase::RenderYuv(std::shared_ptr<kor::MediaSample>& out) {
  const auto info = task_->GetExporterInfo();
  const int width = info ? static_cast<int>(info->width) : offscreenRender_->GetWidth();
  const int height = info ? static_cast<int>(info->height) : offscreenRender_->GetHeight();
  // Allocated before the road is chosen, because the stitcher and the OpenGL reader both write
  // into this one frame. `out` is set on success alone, so a caller never gets a half-made sample.
  auto frame = NewYuvFrame(width, height);
  if (!frame) return kor::MakeError(kRenderFailedCode, kRenderDomain, "frame allocation failed");
  auto sample = std::make_shared<kor::MediaSample>(frame);
  if (cpuStitch_) {
    std::shared_ptr<kor::SampleFence> done;
    if (StitchOnCpu(frame, &done)) {
      // the picture is written behind: its readers wait for the fence
      sample->SetFence(std::move(done));
      // the frame's textures are recycled as after a draw
      if (env_ && env_->GetAppContext() && env_->GetAppContext()->gfx()) env_->GetAppContext()->gfx()->CommitFrame();
      out = sample;
      return nullptr;
    }
    // On this road the callers have skipped the binding, so OpenGL would draw without the current
    // frame unless it is uploaded and bound here.
    if (auto error = BindGroupForGl()) return error;
  }
  if (!offscreenRender_->RenderToSample(sample)) {
    LOG(ERROR) << "offscreen render failed ~~~~";
    return kor::MakeError(kRenderFailedCode, kRenderDomain, "render to sample failed");
  }
  out = sample;
  return nullptr;
}

std::shared_ptr<AVFrame> ExportRenderBase::NewYuvFrame(int width, int height) {
  if (!cpuStitch_) return kor::NewVideoAVFrame(width, height, AV_PIX_FMT_YUV420P, 32);
  // The pool serves one size. A change of width or height replaces it, and equal sizes go on
  // drawing from the same buffers.
  if (!framePool_ || framePool_->Width() != width || framePool_->Height() != height) {
    framePool_ = std::make_unique<kor::VideoFramePool>(width, height, AV_PIX_FMT_YUV420P, 32);
  }
  return framePool_->NewFrame();
}

std::shared_ptr<kor::Error> ExportRenderBase::BindGroupForGl() {
  // The upload comes before the binding, since on this road the group's textures have not been
  // filled when it was fed.
  if (!sequenceSource_->UploadCurrentGroup()) {
    return kor::MakeError(kRenderFailedCode, kRenderDomain, "upload of the source frame failed");
  }
  offscreenRender_->UpdateFrameGroup(sequenceSource_->GetMediaTextureGroup());
  return nullptr;
}

bool ExportRenderBase::StitchOnCpu(const std::shared_ptr<AVFrame>& frame, std::shared_ptr<kor::SampleFence>* done) {
  const auto model = offscreenRender_->GetRootRenderModel();
  const auto current = sequenceSource_->GetMediaTextureGroup();
  // The stitcher takes a group of one picture. Lenses in two frames give null here, and with it an
  // OpenGL draw.
  const auto frameData = current && current->GetFrameTextureCount() == 1 ? current->GetSingleFrameTexture() : nullptr;
  if (!model || !frameData || !zetrender::ModelCpuStitcher::DecodedOf(*frameData) || cpuStitchRefused_ ||
      !ModelAllowsCpuStitch(*model, *offscreenRender_)) {
    return false;
  }
  // the frame's time, as binding its textures would give it, before the
  // view and the rotations are asked for
  model->UpdateFrameTime(current->GetSamplePtsByIndex(0));
  if (!cpuStitcher_) cpuStitcher_ = std::make_unique<zetrender::ModelCpuStitcher>(picturesInFlight.load());
  // kStitched says the work was accepted, not that the pixels are there; a failure after this
  // point reaches the reader through `done`.
  const zetrender::ModelCpuStitcher::Result result = cpuStitcher_->StitchBehind(*model, frameData, frame, done);
  if (!cpuStitcherTried_) {
    // the clip's first frame names its road; an object the stitcher does
    // not know, or a view from outside the sphere at the start, stays
    // OpenGL's for the whole clip
    cpuStitcherTried_ = true;
    // These two results close the road for the clip. Any other result leaves it open, so the next
    // frame is tried again.
    cpuStitchRefused_ = result == zetrender::ModelCpuStitcher::kNotTwoLens ||
                        result == zetrender::ModelCpuStitcher::kNotInside;
    if (result == zetrender::ModelCpuStitcher::kNotInside) {
      LOG(INFO) << "export frames drawn by OpenGL (not a perspective view from inside the sphere) ~~~~";
    } else if (result == zetrender::ModelCpuStitcher::kNotTwoLens) {
      LOG(INFO) << "export frames drawn by OpenGL (" << CpuStitchRefusal(*model) << ") ~~~~";
    } else {
      const bool view = dynamic_cast<zetrender::SphereRenderModel*>(model.get()) != nullptr;
      LOG(INFO) << "export frames stitched on the processor" << (view ? " (perspective view)" : "")
                << (cpuStitcher_->ThroughFlowMaps() ? " through the dynamic stitch maps" : "") << " ~~~~";
    }
  } else if (result == zetrender::ModelCpuStitcher::kNotInside) {
    // a later keyframe left the plain view: this frame is OpenGL's
    LOG(VERBOSE) << "export view frame drawn by OpenGL (not a perspective view from inside the sphere)";
  }
  // Any other result sends just this frame to OpenGL through RenderYuv, so one clip can mix both
  // roads.
  if (result != zetrender::ModelCpuStitcher::kStitched) return false;
  ++cpuStitchedFrames_;
  return true;
}

std::string ExportRenderBase::CpuStitchRefusal(zetrender::RenderModel& model) {
  auto* panorama = dynamic_cast<zetrender::PanoramaRenderModel*>(&model);
  auto* fisheye = panorama ? dynamic_cast<zetrender::FisheyeRenderObject*>(panorama->GetProjectionObject().get())
                           : nullptr;
  // This test has to return before the layout is looked at, because the next one dereferences
  // fisheye.
  if (!fisheye || !fisheye->GetParams().fisheyeModel || fisheye->GetParams().fisheyeModel->imageModels.size() < 2) {
    return "not a two-lens projection";
  }
  if (fisheye->GetParams().imageLayout != zetrender::ImageLayout::HORIZONTAL_MERGED) {
    return "the lenses in frames of their own";
  }
  return "a projection object the processor does not draw";
}

void ExportRenderBase::RenderMediaSample(std::shared_ptr<kor::Error>& error, const kor::MediaPosition&,
                                         std::shared_ptr<kor::MediaSample>& sample, int, const bool*) {
  // With no model there is neither an error nor a sample: the caller finds both arguments as it
  // passed them.
  if (!offscreenRender_ || !offscreenRender_->GetRootRenderModel()) {
    LOG(VERBOSE) << "Render model is empty on calling RenderMediaSample";
    return;
  }
  // where the processor may stitch, the group is bound only for a frame OpenGL draws
  if (!cpuStitch_) offscreenRender_->UpdateFrameGroup(sequenceSource_->GetMediaTextureGroup());
  const auto info = task_->GetExporterInfo();
  if (info && info->softwareEncoder) {
    std::shared_ptr<kor::MediaSample> yuv;
    if ((error = RenderYuv(yuv))) return;
    const bool enhanced = task_->night || task_->hdr || task_->denoise;
    // Format 2 becomes 10-bit 4:2:2 unless night, hdr or denoise is on. With denoise, for
    // instance, the 8-bit 4:2:0 picture goes on unconverted.
    if (task_->encoding_format == 2 && !enhanced) {
      // the conversion reads the picture now
      if ((error = yuv->WaitReady())) return;
      auto converted = util::FrameConversion::ConvertFrameToFormat(yuv->GetFrame(), AV_PIX_FMT_YUV422P10LE);
      if (!converted) {
        error = kor::MakeError(kRenderFailedCode, kRenderDomain, "conversion to YUV422P10LE failed");
        return;
      }
      sample = std::make_shared<kor::MediaSample>(converted);
    } else {
      // Passed on with its fence still open, so the next frame can begin while this one is being
      // written.
      sample = yuv;
    }
  } else {
    const int format = GetOutputPixelFormat();
    // A negative format means the reader settled on none, and the frame is then made as NV12.
    auto frame = kor::NewVideoAVFrame(offscreenRender_->GetWidth(), offscreenRender_->GetHeight(),
                                      format < 0 ? AV_PIX_FMT_NV12 : format, 32);
    auto out = std::make_shared<kor::MediaSample>(frame);
    // Hardware encoders get their frames from OpenGL even where stitching is allowed, so the
    // binding skipped above is made up for here.
    if (cpuStitch_ && (error = BindGroupForGl())) return;
    if (!frame || !offscreenRender_->RenderToSample(out)) {
      LOG(ERROR) << "offscreen render failed ~~~~";
      error = kor::MakeError(kRenderFailedCode, kRenderDomain, "render to sample failed");
      return;
    }
    sample = out;
  }
  if (env_) env_->RunLoops();
}

void ExportRenderBase::RenderInsertedMediaSample(std::shared_ptr<kor::Error>& error, const kor::MediaPosition&,
                                                 cv::Mat& image) {
  if (!offscreenRender_ || !offscreenRender_->GetRootRenderModel()) return;
  if (!cpuStitch_) offscreenRender_->UpdateFrameGroup(sequenceSource_->GetMediaTextureGroup());
  std::shared_ptr<kor::MediaSample> yuv;
  if ((error = RenderYuv(yuv))) return;
  if (env_) env_->RunLoops();
  // The conversion below reads the pixels at once, so unlike RenderMediaSample this cannot hand
  // the fence on. `image` stays untouched on every error return.
  if ((error = yuv->WaitReady())) return;
  auto mat = util::FrameConversion::FrameToMat(yuv->GetFrame());
  if (!mat) {
    error = kor::MakeError(kRenderFailedCode, kRenderDomain, "frame to image failed");
    return;
  }
  image = *mat;
}

void ExportRenderBase::WillRenderTurnBack() { LOG(VERBOSE) << "ExportRenderBase::WillRenderTurnBack() NOT IMPLEMENTED"; }

void ExportRenderBase::RenderTurnBackMediaSample(std::shared_ptr<kor::Error>&, const kor::MediaPosition&,
                                                 const std::shared_ptr<kor::MediaSample>&,
                                                 std::shared_ptr<kor::MediaSample>&) {
  LOG(VERBOSE) << "ExportRenderBase::RenderTurnBackMediaSample NOT IMPLEMENTED";
}

void ExportRenderBase::ClipExtensionCVMatEnd() { LOG(VERBOSE) << "ExportRenderBase::ClipExtensionCVMatEnd NOT IMPLEMENTED"; }

std::shared_ptr<kor::MediaSample> ExportRenderBase::RenderClipExtensionCVMat(const cv::Mat& image) {
  if (image.data && image.total() > 0) {
    // the software encoder's one format, which the reader is not asked for
    const auto info = task_->GetExporterInfo();
    const int format = info && info->softwareEncoder ? AV_PIX_FMT_YUV420P : GetOutputPixelFormat();
    // A conversion that gives no frame comes back as a null sample, without an error object.
    auto frame = util::FrameConversion::MatToFrame(image, format < 0 ? AV_PIX_FMT_YUV420P : format);
    return frame ? std::make_shared<kor::MediaSample>(frame) : nullptr;
  }
  // A blank (black) frame of the image's size.
  auto frame = kor::NewVideoAVFrame(std::max(image.cols, 2), std::max(image.rows, 2), AV_PIX_FMT_YUV420P, 32);
  if (!frame) return nullptr;
  for (int plane = 0; plane < 3; ++plane) {
    // Chroma rows are rounded up: a height of 5 has 3 of them, and plain halving would leave the
    // last one unfilled.
    const int rows = plane == 0 ? frame->height : (frame->height + 1) / 2;
    // Black in limited-range YUV is 16 for luma and 128 for both chroma planes; zeros would show
    // as green. The fill covers the whole line size, padding included.
    std::fill(frame->data[plane], frame->data[plane] + static_cast<size_t>(frame->linesize[plane]) * rows,
              plane == 0 ? 16 : 128);
  }
  return std::make_shared<kor::MediaSample>(frame);
}

void ExportRenderBase::RenderCutMediaSample(std::shared_ptr<kor::Error>&, const kor::MediaPosition&,
                                            const std::shared_ptr<kor::MediaUnit>&, const kor::MediaPosition&,
                                            const std::shared_ptr<kor::MediaUnit>&, std::shared_ptr<kor::MediaSample>&) {
  LOG(VERBOSE) << "ExportRenderBase::RenderCutMediaSample NOT IMPLEMENTED";
}

void ExportRenderBase::EndCutRender() { LOG(VERBOSE) << "ExportRenderBase::EndCutRender NOT IMPLEMENTED"; }

void ExportRenderBase::LogClipRoads() const {
  // Silent for a renderer that was never initialised or has already released its clip.
  if (!initialised_ || !sequenceSource_) return;
  const bool target = offscreenRender_ && offscreenRender_->HasTarget();
  LOG(INFO) << "export clip: " << cpuStitchedFrames_ << " frames stitched on the processor, "
            << sequenceSource_->UploadedGroupCount() << " source frames uploaded to OpenGL, "
            << (target ? "an offscreen target made" : "no offscreen target made") << " ~~~~";
}

void ExportRenderBase::ReleaseClip() {
  LogClipRoads();
  // the pictures still in the making first
  cpuStitcher_.reset();
  if (sequenceSource_) {
    sequenceSource_->Deinit();
    sequenceSource_.reset();
  }
  renderDelegate_.reset();
  if (offscreenRender_) {
    offscreenRender_->Deinit();
    offscreenRender_.reset();
  }
  env_.reset();
  // Cleared last; the pool and the resolved format outlive the clip, and Init resets the format.
  initialised_ = false;
}

}  // namespace atelier
