/*
 * Uploads decoded FFmpeg frames into GL textures, reusing the previous textures where they fit.
 * Load sends CUDA frames through a device copy when interop works, and otherwise through a copy in
 * system memory that takes the same path as software frames. Both paths compare the old frame's
 * properties, wait for the drawing side before overwriting it, and create new textures on a
 * mismatch. One process-wide flag remembers that interop was refused. LoadTextureFrameGroup
 * applies this to all samples of a group and pairs old and new frames by position.
 */
#include "Media/legacy/TextureLoader/OpenGLTextureFrames.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixfmt.h>
}

#include <atomic>
#include <cerrno>

#include "Media/CudaApi.h"
#include "Media/CudaContext.h"
#include "Media/CudaNV12TextureLoader.h"
#include "Media/private/gl.h"
#include "Media/private/plane_texture.h"
#include "av_toolbox/ffmpeg_setup.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"
#include "llog/llog.h"

namespace zetrender {
namespace legacy {

namespace {

// kNone marks a pixel format that cannot be uploaded from system memory.
enum class Kind { kNone, kNv12, kPlanar, kRgb };

// How one pixel format maps to textures. The two rgb fields matter for packed RGB only; plane
// formats are derived from bitDepth.
struct Layout {
  Kind kind = Kind::kNone;
  int bitDepth = 8;
  bool tenBitSource = false;
  bool fullRangeAlways = false;
  bool alpha = false;
  GLenum rgbInternal = GL_RGB8;
  GLenum rgbType = GL_UNSIGNED_BYTE;
};

Layout LayoutOf(int pixelFormat) {
  Layout l;
  switch (pixelFormat) {
    case AV_PIX_FMT_NV12:
    case AV_PIX_FMT_VIDEOTOOLBOX:
      l.kind = Kind::kNv12;
      break;
    case AV_PIX_FMT_P010LE:
      l.kind = Kind::kNv12;
      l.bitDepth = 10;
      l.tenBitSource = true;
      break;
    case AV_PIX_FMT_YUV420P:
      l.kind = Kind::kPlanar;
      break;
    case AV_PIX_FMT_YUVJ420P:
      l.kind = Kind::kPlanar;
      // This format is full range by definition, so the frame's own range field need not say so.
      l.fullRangeAlways = true;
      break;
    case AV_PIX_FMT_YUV420P10LE:
      l.kind = Kind::kPlanar;
      l.bitDepth = 10;
      l.tenBitSource = true;
      break;
    case AV_PIX_FMT_RGB24:
      l.kind = Kind::kRgb;
      break;
    case AV_PIX_FMT_RGBA:
      l.kind = Kind::kRgb;
      l.alpha = true;
      l.rgbInternal = GL_RGBA8;
      break;
    case AV_PIX_FMT_RGB48LE:
      l.kind = Kind::kRgb;
      // 16-bit channels keep 16-bit storage instead of being reduced to 8 bits.
      l.rgbInternal = GL_RGB16;
      l.rgbType = GL_UNSIGNED_SHORT;
      break;
    case AV_PIX_FMT_RGBA64LE:
      l.kind = Kind::kRgb;
      l.alpha = true;
      l.rgbInternal = GL_RGBA16;
      l.rgbType = GL_UNSIGNED_SHORT;
      break;
    default:
      break;
  }
  return l;
}

// Uploads one plane; bytesPerPixel converts the line size into pixels.
void UploadPlane(GLuint name, bool respecify, GLenum internalFormat, GLenum format, GLenum type, int w, int h,
                 const uint8_t* data, int lineSize, int bytesPerPixel) {
  // The texture stays bound on return, so the caller saves and restores the binding around its
  // uploads.
  glBindTexture(GL_TEXTURE_2D, name);
  // Rows may start at any byte; the GL default of 4 would assume padding that a tightly packed
  // plane does not have.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // GL counts the row length in pixels while FFmpeg gives bytes: a chroma row of 2048 bytes at 2
  // bytes per pair is 1024 pixels. This skips the padding at the end of each row.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, lineSize / bytesPerPixel);
  // glTexImage2D defines the storage anew, while glTexSubImage2D writes into storage that must
  // already have a fitting size and format.
  if (respecify) {
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), w, h, 0, format, type, data);
  }
  else {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format, type, data);
  }
  // Back to the default, or later uploads elsewhere would be read with this plane's row length.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// Shared by all loaders in the process, and atomic because they may run on different threads.
std::atomic<bool> g_cudaRefused{false};

}  // namespace

bool OpenGLTextureFrameLoader::Accepts(int pixelFormat) {
  // CUDA is accepted separately, since it names where the pixels are and not how they are laid
  // out, so LayoutOf has no entry for it.
  return pixelFormat == AV_PIX_FMT_CUDA || LayoutOf(pixelFormat).kind != Kind::kNone;
}

std::shared_ptr<TextureFrame> OpenGLTextureFrameLoader::Load(const kor::MediaSample& sample,
                                                             const std::shared_ptr<TextureFrame>& reuse) {
  const std::shared_ptr<AVFrame> av = sample.GetFrame();
  if (!av || av->width <= 0 || av->height <= 0) {
    LOG(ERROR) << "texture loader: sample without a frame";
    return nullptr;
  }
  std::shared_ptr<TextureFrame> frame;
  if (av->format == AV_PIX_FMT_CUDA) {
    if (cudaFrames_ && CudaTextureFramesAvailable()) {
      frame = LoadCuda(*av, reuse);
    }
    // Reached with no frame when interop is off or LoadCuda gave up, so one failed device upload
    // does not lose the picture.
    if (!frame) {
      // Where a frame was decoded never decides whether it can be shown.
      const std::shared_ptr<AVFrame> host = HostCopyOfFrame(*av);
      if (!host) {
        return nullptr;
      }
      frame = LoadHost(*host, reuse);
    }
  }
  else {
    frame = LoadHost(*av, reuse);
  }
  if (frame) {
    // Set on reused frames too, which would otherwise keep the rotation of the sample before.
    frame->SetRotation(sample.GetMeta() ? sample.GetMeta()->rotation : 0.0);
    frame->SetFlip(true);
  }
  return frame;
}

std::shared_ptr<TextureFrame> OpenGLTextureFrameLoader::LoadCuda(const AVFrame& av,
                                                                 const std::shared_ptr<TextureFrame>& reuse) {
  int sw = AV_PIX_FMT_NONE;
  int range = AVCOL_RANGE_UNSPECIFIED;
  // Only the two semi-planar formats match the luma and chroma pair registered below; others
  // return null and take the host path.
  if (!kor::GetVideoFrameFormat(&av, &sw, &range) || (sw != AV_PIX_FMT_NV12 && sw != AV_PIX_FMT_P010LE)) {
    LOG(WARNING) << "texture loader: CUDA frame of software format " << sw << " goes through system memory";
    return nullptr;
  }
  const int w = av.width;
  const int h = av.height;
  const int bitDepth = sw == AV_PIX_FMT_P010LE ? 10 : 8;
  const bool fullRange = av.color_range == AVCOL_RANGE_JPEG;
  const int colorMatrix = av.colorspace == AVCOL_SPC_BT709 ? 1 : 2;
  // Registration and copies run in the decoder's context.
  CudaContextScope context(GetCudaContextOfFrame(&av));

  // The cast gives null for a missing frame and for one whose planes are not registered with CUDA,
  // and either way new textures are made.
  std::shared_ptr<CudaGLNv12TextureFrame> frame = std::dynamic_pointer_cast<CudaGLNv12TextureFrame>(reuse);
  // These properties are fixed when a frame is built. A change from 8 to 10 bits, for example,
  // needs other plane formats, so the old frame is not reused.
  if (frame && (frame->GetWidth() != w || frame->GetHeight() != h || frame->GetBitDepth() != bitDepth ||
                frame->IsFullRange() != fullRange || frame->GetColorMatrix() != colorMatrix)) {
    frame.reset();
  }
  // The planes are about to be overwritten, so the drawing side gets up to 200 ms to finish. After
  // that the upload goes ahead with a warning.
  if (frame && 1 == frame->GetLoaderThreadFlag() && !frame->WaitConsumed()) {
    LOG(WARNING) << "failed wait texture consuming";
  }
  if (!frame) {
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    const CudaNV12Textures layout = CudaNV12TextureLayout(sw, w, h);
    std::vector<uint32_t> names;
    std::vector<void*> resources;
    // Names and resources are filled in step, luma first, the order in which the frame and the
    // plane copy below expect them.
    for (const CudaPlaneTexture* plane : {&layout.luma, &layout.chroma}) {
      names.push_back(
          CreatePlaneGLTexture(plane->internalFormat, plane->format, plane->type, plane->width, plane->height));
      resources.push_back(RegisterCudaGLTexture(names.back()));
    }
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    const bool registered = resources[0] && resources[1];
    // The frame is built before the registration result is checked, so the early return destroys
    // it and with it both textures and a resource that did register.
    frame = std::make_shared<CudaGLNv12TextureFrame>(std::move(resources), std::move(names), true, w, h,
                                                     loaderThreadFlag_, fullRange, colorMatrix, bitDepth);
    if (!registered) {
      // A driver without GL interop refuses every registration: the
      // decoded frames go through system memory from now on.
      LOG(WARNING) << "texture loader: CUDA-GL interop refused, hardware frames are copied to system memory";
      // Later calls then skip LoadCuda altogether and do not repeat the failing registration for
      // each frame.
      SetCudaTextureFramesRefused(true);
      return nullptr;
    }
  }
  const std::vector<void*>& resources = frame->GetResources();
  void* const planes[2] = {resources[0], resources[1]};
  // Null makes Load fall back to system memory for this frame only; the refused flag stays
  // untouched.
  if (!CopyCudaFramePlanes(&av, planes)) {
    LOG(WARNING) << "texture loader: CUDA upload failed, the frame goes through system memory";
    return nullptr;
  }
  return frame;
}

std::shared_ptr<TextureFrame> OpenGLTextureFrameLoader::LoadHost(const AVFrame& frameIn,
                                                                 const std::shared_ptr<TextureFrame>& reuse) {
  const AVFrame* av = &frameIn;
  const Layout l = LayoutOf(av->format);
  if (l.kind == Kind::kNone) {
    LOG(ERROR) << "texture loader: pixel format not supported: " << av->format;
    return nullptr;
  }
  const int w = av->width;
  const int h = av->height;
  const bool fullRange = l.fullRangeAlways || av->color_range == AVCOL_RANGE_JPEG;
  const int colorMatrix = av->colorspace == AVCOL_SPC_BT709 ? 1 : 2;
  const bool deep = l.bitDepth == 10;
  const GLenum planeType = deep ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE;
  const int sampleBytes = deep ? 2 : 1;

  std::shared_ptr<TextureFrame> frame;
  // Reuse needs the same size, kind and, for YUV, the same depth, range and matrix. Any mismatch
  // leaves frame empty, and new textures are created below.
  if (reuse && reuse->GetWidth() == w && reuse->GetHeight() == h) {
    bool sameKind = false;
    if (l.kind == Kind::kNv12) {
      // planes registered with CUDA are not re-specified from host memory
      sameKind = dynamic_cast<OpenGLNv12TextureFrame*>(reuse.get()) != nullptr &&
                 dynamic_cast<CudaGLNv12TextureFrame*>(reuse.get()) == nullptr;
    }
    else if (l.kind == Kind::kPlanar) {
      sameKind = dynamic_cast<OpenGLYuv420pTextureFrame*>(reuse.get()) != nullptr;
    }
    else {
      sameKind = dynamic_cast<OpenGLRgbTextureFrame*>(reuse.get()) != nullptr &&
                 reuse->GetPixelFormat() == (l.alpha ? kRgba : kRgb);
    }
    auto* yuv = dynamic_cast<OpenGLYuvTextureFrame*>(reuse.get());
    // RGB frames have no YUV properties to compare, so yuv is null for them and their result
    // stands.
    if (sameKind && yuv) {
      sameKind = yuv->GetBitDepth() == l.bitDepth && yuv->IsFullRange() == fullRange &&
                 yuv->GetColorMatrix() == colorMatrix;
    }
    if (sameKind) {
      frame = reuse;
      // A frame used by the loader thread may still be read by the drawing side, so the overwrite
      // waits, for a limited time.
      if (1 == frame->GetLoaderThreadFlag() && !frame->WaitConsumed()) {
        LOG(WARNING) << "failed wait texture consuming";
      }
    }
  }
  if (!frame) {
    if (l.kind == Kind::kNv12) {
      const GLuint y = CreatePlaneGLTexture(deep ? GL_R16 : GL_R8, GL_RED, planeType, w, h);
      // One texel holds a chroma pair, so a 3840 x 1920 frame needs 1920 x 960 texels of two
      // channels.
      const GLuint uv = CreatePlaneGLTexture(deep ? GL_RG16 : GL_RG8, GL_RG, planeType, w / 2, h / 2);
      frame = std::make_shared<OpenGLNv12TextureFrame>(std::vector<uint32_t>{y, uv}, true, w, h, loaderThreadFlag_,
                                                       GL_TEXTURE_2D, fullRange, colorMatrix, l.bitDepth,
                                                       l.tenBitSource);
    }
    else if (l.kind == Kind::kPlanar) {
      std::vector<uint32_t> names;
      // The order of creation matches FFmpeg's data[0] to data[2], which the upload loop indexes
      // with the same number.
      names.push_back(CreatePlaneGLTexture(deep ? GL_R16 : GL_R8, GL_RED, planeType, w, h));
      names.push_back(CreatePlaneGLTexture(deep ? GL_R16 : GL_R8, GL_RED, planeType, w / 2, h / 2));
      names.push_back(CreatePlaneGLTexture(deep ? GL_R16 : GL_R8, GL_RED, planeType, w / 2, h / 2));
      frame = std::make_shared<OpenGLYuv420pTextureFrame>(std::move(names), true, w, h, loaderThreadFlag_, fullRange,
                                                          colorMatrix, l.bitDepth, l.tenBitSource);
    }
    else {
      const GLuint tex = CreatePlaneGLTexture(l.rgbInternal, l.alpha ? GL_RGBA : GL_RGB, l.rgbType, w, h);
      frame = std::make_shared<OpenGLRgbTextureFrame>(tex, true, w, h, loaderThreadFlag_, l.alpha);
    }
  }

  GLint previous = 0;
  // Saved after any textures were created and restored after the last upload, because each
  // UploadPlane call changes it.
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  const std::vector<uint32_t> names = frame->GetNativeTextures();
  if (l.kind == Kind::kNv12) {
    // NV12 planes get their storage defined anew on each load, while the planar and RGB branches
    // write into what exists.
    UploadPlane(names[0], true, deep ? GL_R16 : GL_R8, GL_RED, planeType, w, h, av->data[0], av->linesize[0],
                sampleBytes);
    // A chroma pair counts as one pixel: 2 bytes at 8 bits, 4 bytes at 10 bits.
    UploadPlane(names[1], true, deep ? GL_RG16 : GL_RG8, GL_RG, planeType, w / 2, h / 2, av->data[1],
                av->linesize[1], 2 * sampleBytes);
  }
  else if (l.kind == Kind::kPlanar) {
    for (int p = 0; p < 3; p++) {
      UploadPlane(names[p], false, 0, GL_RED, planeType, p ? w / 2 : w, p ? h / 2 : h, av->data[p], av->linesize[p],
                  sampleBytes);
    }
  }
  else {
    // Bytes per pixel follow from both values: RGB24 has 3 x 1 = 3, RGBA64 has 4 x 2 = 8.
    const int channels = l.alpha ? 4 : 3;
    const int bytes = l.rgbType == GL_UNSIGNED_SHORT ? 2 : 1;
    UploadPlane(names[0], false, 0, l.alpha ? GL_RGBA : GL_RGB, l.rgbType, w, h, av->data[0], av->linesize[0],
                channels * bytes);
  }
  glBindTexture(GL_TEXTURE_2D, GLuint(previous));
  return frame;
}

std::shared_ptr<TextureFrameGroup> LoadTextureFrameGroup(OpenGLTextureFrameLoader& loader,
                                                         const std::shared_ptr<kor::VideoSampleGroup>& samples,
                                                         const TextureFrameGroup* previous) {
  if (!samples) {
    return nullptr;
  }
  std::vector<std::shared_ptr<kor::MediaSample>> all = samples->GetSamples();
  // Cutscene samples follow the main ones, so a position means the same sample slot in this group
  // and the previous one as long as the counts agree.
  for (auto& s : samples->GetCutsceneSamples()) {
    all.push_back(s);
  }
  std::vector<std::shared_ptr<TextureFrame>> frames;
  for (size_t i = 0; i < all.size(); i++) {
    std::shared_ptr<TextureFrame> reuse;
    // A converted group holds render targets instead of uploaded planes, so there is nothing to
    // refill. Extra samples beyond the old group's size start without a frame to reuse.
    if (previous && !previous->IsConverted() && i < previous->GetFrames().size()) {
      reuse = previous->GetFrames()[i];
    }
    std::shared_ptr<TextureFrame> frame = all[i] ? loader.Load(*all[i], reuse) : nullptr;
    // One missing or failed sample fails the whole group, so callers never get a group with gaps.
    if (!frame) {
      return nullptr;
    }
    frames.push_back(frame);
  }
  return std::make_shared<TextureFrameGroup>(samples, std::move(frames));
}

bool CudaTextureFramesAvailable() {
  // Loading comes first because the two lookups below depend on it. Both the driver and the
  // runtime API are required.
  LoadCudaOnce();
  return GetCudaDriverApi() != nullptr && GetCudaRuntimeApi() != nullptr && !g_cudaRefused.load();
}

void SetCudaTextureFramesRefused(bool refused) { g_cudaRefused.store(refused); }

std::shared_ptr<AVFrame> HostCopyOfFrame(const AVFrame& hardware) {
  std::shared_ptr<AVFrame> host = kor::NewAVFrame();
  // A failed allocation is turned into an error code, so it shares the logging and the null return
  // below.
  int ret = host ? av_hwframe_transfer_data(host.get(), &hardware, 0) : AVERROR(ENOMEM);
  if (ret >= 0) {
    // The transfer moves pixels only. Colour range and colour space, which LoadHost reads, have to
    // be copied separately.
    ret = av_frame_copy_props(host.get(), &hardware);
  }
  if (ret < 0) {
    LOG(ERROR) << "texture loader: av_hwframe_transfer_data failed: " << kor::AVErrorToString(ret);
    return nullptr;
  }
  return host;
}

std::shared_ptr<kor::MediaSample> SampleForTextureFrames(const std::shared_ptr<kor::MediaSample>& sample) {
  const std::shared_ptr<AVFrame> av = sample ? sample->GetFrame() : nullptr;
  // Software frames and CUDA frames that can be uploaded directly pass through as the same object.
  // Other hardware frames, and CUDA frames without interop, are copied to system memory.
  if (!av || !av->hw_frames_ctx || (av->format == AV_PIX_FMT_CUDA && CudaTextureFramesAvailable())) {
    return sample;
  }
  const std::shared_ptr<AVFrame> host = HostCopyOfFrame(*av);
  if (!host) {
    return nullptr;
  }
  // The copy is a new sample, so the input keeps its hardware frame. The metadata is carried over
  // because Load takes the rotation from it.
  auto copy = std::make_shared<kor::MediaSample>(host);
  *copy->GetMeta() = *sample->GetMeta();
  return copy;
}

}  // namespace legacy
}  // namespace zetrender
