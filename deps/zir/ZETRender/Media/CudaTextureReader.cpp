/*
 * Copies a rendered picture into a media sample by way of a GL texture that CUDA can map. Init
 * builds the texture, registers it and creates a pool of CUDA frames; ReadFrame then blits the
 * pass into the texture and FillSample picks a path by the sample's frame. RGBA frames are
 * downloaded as they are, CUDA frames are written by the conversion kernels, and NV12 or YUV420P
 * software frames go through a temporary CUDA frame first. The pool has one software format at a
 * time and is rebuilt when a sample asks for the other. CUDA work runs with the context given to
 * Init pushed.
 */
#include "Media/CudaTextureReader.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixfmt.h>
}

#include "Core/AppContext.h"
#include "Core/Assertion.h"
#include "Gfx/Gfx.h"
#include "Media/CudaApi.h"
#include "Media/CudaContext.h"
#include "Media/private/gl.h"
#include "Media/private/readback_target.h"
#include "Media/private/rgb2yuv.h"
#include "av_toolbox/ffmpeg_setup.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_sample.h"
#include "llog/llog.h"

namespace zetrender {

namespace {

const int kMemcpyDeviceToHost = 2;

// Either sign is enough: data[0] without buf[0] is memory that the frame points to but does not
// reference-count, and it is written in place instead of being replaced.
bool HasBuffers(const AVFrame* frame) { return frame->buf[0] || frame->data[0]; }

// Context pushed for the scope; `ok` false when the push failed.
class PushedContext {
 public:
  explicit PushedContext(void* context) : ok(PushCudaContext(context)) {}
  ~PushedContext() {
    // Popping after a failed push would remove a context that somebody else had made current.
    if (ok) PopCudaContext();
  }
  const bool ok;
};

}  // namespace

// The readback texture and pass together with their CUDA side. swFormat is the software format of
// the hwFrames pool, and AV_PIX_FMT_NONE while there is no usable pool.
struct CudaTextureReader::Resources : ReadbackTarget {
  void* cudaResource = nullptr;
  AVBufferRef* hwFrames = nullptr;
  int swFormat = AV_PIX_FMT_NONE;
};

CudaTextureReader::CudaTextureReader() = default;

CudaTextureReader::~CudaTextureReader() {
  // Without resources Init never got as far as the set-up, and there may be no app context for
  // gfx() to use.
  if (!resources_) return;
  DestroyReadbackTarget(gfx(), resources_.get());
  // Null when the set-up stopped before or at the registration.
  if (resources_->cudaResource) {
    PushedContext pushed(cudaContext_);
    GetCudaRuntimeApi()->cudaGraphicsUnregisterResource(resources_->cudaResource);
  }
  av_buffer_unref(&resources_->hwFrames);
}

Oryol::Gfx* CudaTextureReader::gfx() const {
  o_assert(this->appContext_);
  return appContext_->gfx();
}

int CudaTextureReader::Init(Oryol::AppContext* context, void* cudaContext, int width, int height) {
  LoadCudaOnce();
  // Checked before anything is stored or created, so a refusal here leaves the reader without
  // resources and ReadFrame returns false.
  if (!GetCudaDriverApi() || !GetCudaRuntimeApi() || !cudaContext) return -1;
  appContext_ = context;
  cudaContext_ = cudaContext;
  width_ = width;
  height_ = height;
  const int setup = SetupResources();
  if (0 != setup) return setup;
  // Takes one frame from the pool and lets it go again, so a pool that cannot allocate is noticed
  // here and not at the first ReadFrame.
  auto test = kor::NewAVFrame();
  const int ret = av_hwframe_get_buffer(resources_->hwFrames, test.get(), 0);
  if (ret < 0) {
    LOG(VERBOSE) << "av_hwframe_get_buffer failed:" << kor::AVErrorToString(ret);
    return ret;
  }
  return 0;
}

// The order is fixed: the GL texture must exist before it can be registered, and both the
// capability check and the registration need the context current.
int CudaTextureReader::SetupResources() {
  resources_.reset(new Resources());
  CreateReadbackTarget(gfx(), width_, height_, resources_.get());
  gfx()->ResetStateCache();

  PushedContext pushed(cudaContext_);
  if (!pushed.ok || !CheckCudaComputeCapability()) return -1;
  const int code = GetCudaRuntimeApi()->cudaGraphicsGLRegisterImage(&resources_->cudaResource,
                                                                     resources_->texture, GL_TEXTURE_2D, 0);
  if (0 != code) {
    LOG(VERBOSE) << "cudaGraphicsGLRegisterImage failed " << code;
    // Keeps the destructor from unregistering a handle that was never validly filled in.
    resources_->cudaResource = nullptr;
    return -1;
  }
  // NV12 is only the starting format; FillSample switches the pool when a sample needs YUV420P.
  return ResetHwContext(AV_PIX_FMT_NV12);
}

// Asks for the device of the current context, so the caller must have pushed one.
bool CudaTextureReader::CheckCudaComputeCapability() {
  // The driver answers the compute capability directly; the runtime's
  // device properties change layout between versions.
  CudaDriverApi* driver = GetCudaDriverApi();
  CUdevice device = 0;
  int major = 0, minor = 0;
  int code = driver->cuCtxGetDevice(&device);
  if (0 == code) code = driver->cuDeviceComputeCapability(&major, &minor, device);
  if (0 != code) {
    LOG(VERBOSE) << "cuDeviceComputeCapability failed " << code;
    return false;
  }
  // FillCudaFrame reads the picture through a texture object, which needs compute capability 3.0:
  // a 2.1 device is declined, a 3.0 device passes.
  return major >= 3;
}

// Replaces the frame pool with one of the given software format. Frames already handed out hold
// their own reference to the old pool and stay valid.
int CudaTextureReader::ResetHwContext(int swFormat) {
  av_buffer_unref(&resources_->hwFrames);
  // Cleared first, so after a failure below the format matches no request and the next FillSample
  // tries to build the pool again.
  resources_->swFormat = AV_PIX_FMT_NONE;
  AVBufferRef* device = nullptr;
  int ret = CreateCudaDeviceOverContext(cudaContext_, &device);
  if (ret < 0) {
    LOG(VERBOSE) << "av_hwdevice_ctx_create failed:" << kor::AVErrorToString(ret);
    return -1;
  }
  AVBufferRef* hwframe_buffer = av_hwframe_ctx_alloc(device);
  CHECK(hwframe_buffer != nullptr);
  // The frames context holds its own reference to the device, so the local one can go at once.
  av_buffer_unref(&device);
  auto* frames = reinterpret_cast<AVHWFramesContext*>(hwframe_buffer->data);
  // FFmpeg reads these fields in av_hwframe_ctx_init, so they have to be set before that call.
  frames->format = AV_PIX_FMT_CUDA;
  frames->sw_format = static_cast<AVPixelFormat>(swFormat);
  frames->width = width_;
  frames->height = height_;
  ret = av_hwframe_ctx_init(hwframe_buffer);
  if (ret < 0) {
    LOG(VERBOSE) << "av_hwframe_ctx_init failed:" << kor::AVErrorToString(ret);
    av_buffer_unref(&hwframe_buffer);
    return -1;
  }
  resources_->hwFrames = hwframe_buffer;
  resources_->swFormat = swFormat;
  return 0;
}

int CudaTextureReader::OutputPixelFormat() { return AV_PIX_FMT_CUDA; }

std::vector<int> CudaTextureReader::SupportedPixelFormats() {
  return {AV_PIX_FMT_CUDA, AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, AV_PIX_FMT_RGBA};
}

bool CudaTextureReader::ReadFrame(const std::shared_ptr<kor::MediaSample>& sample, const Oryol::Id* pass) {
  if (!sample || !resources_) return false;
  // The destination's top and bottom are swapped, which turns GL's bottom-up rows into top-down
  // ones. A null pass is handed to Blit as the invalid id.
  gfx()->Blit(0, 0, width_, height_, 0, height_, width_, 0, pass ? *pass : Oryol::Id::InvalidId(), resources_->pass);
  glFlush();
  return FillSample(sample);
}

bool CudaTextureReader::FillSample(const std::shared_ptr<kor::MediaSample>& sample) {
  std::shared_ptr<AVFrame> f = sample->GetFrame();
  // RGBA matches the texture's own layout, so this path needs neither the conversion kernels nor
  // the pool.
  if (f && AV_PIX_FMT_RGBA == f->format) {
    if (!HasBuffers(f.get())) {
      f->width = width_;
      f->height = height_;
      if (av_frame_get_buffer(f.get(), 0) < 0) return false;
    }
    return FrameFitsReader(f.get(), width_, height_) && FillRgbaFrame(f.get());
  }

  // A CUDA frame is written in the layout of its own frames context.
  int wanted = AV_PIX_FMT_NV12;
  if (f && AV_PIX_FMT_CUDA == f->format && f->hw_frames_ctx) {
    int range = 0;
    kor::GetVideoFrameFormat(f.get(), &wanted, &range);
  } else if (f && AV_PIX_FMT_YUV420P == f->format) {
    wanted = AV_PIX_FMT_YUV420P;
  }
  // A CUDA frame whose pool holds P010, for example, ends here.
  if (AV_PIX_FMT_NV12 != wanted && AV_PIX_FMT_YUV420P != wanted) {
    LOG(VERBOSE) << "cannot convert into a CUDA frame of software format " << wanted;
    return false;
  }
  // After Init the pool is NV12, so the first YUV420P sample rebuilds it. Samples that alternate
  // between the two formats cause a rebuild at each change.
  if (wanted != resources_->swFormat && 0 != ResetHwContext(wanted)) return false;

  // With no frame, or an empty CUDA one, the sample gets a new frame from the pool; an empty
  // software frame keeps its object and only gains buffers.
  if (!f || (AV_PIX_FMT_CUDA == f->format && !HasBuffers(f.get()))) {
    auto hw = kor::NewAVFrame();
    const int ret = av_hwframe_get_buffer(resources_->hwFrames, hw.get(), 0);
    if (ret < 0) {
      LOG(VERBOSE) << "av_hwframe_get_buffer failed:" << kor::AVErrorToString(ret);
      return false;
    }
    // FillCudaFrame takes the range from the frame it writes, so the requested range must move to
    // the replacement.
    if (f) hw->color_range = f->color_range;
    sample->SetFrame(hw);
    f = hw;
  } else if (!HasBuffers(f.get())) {
    f->width = width_;
    f->height = height_;
    if (av_frame_get_buffer(f.get(), 0) < 0) return false;
  }
  const int format = f->format;
  if (AV_PIX_FMT_CUDA != format && AV_PIX_FMT_NV12 != format && AV_PIX_FMT_YUV420P != format) return false;
  if (!FrameFitsReader(f.get(), width_, height_)) return false;

  if (AV_PIX_FMT_CUDA == format) return FillCudaFrame(f.get());
  // The kernels write GPU memory, so a software frame is filled in two steps: convert into a
  // temporary CUDA frame, then download that. The pool already has the software frame's format, so
  // the transfer changes no pixels.
  auto target = kor::NewAVFrame();
  int ret = av_hwframe_get_buffer(resources_->hwFrames, target.get(), 0);
  if (ret < 0) {
    LOG(VERBOSE) << "av_hwframe_get_buffer failed:" << kor::AVErrorToString(ret);
    return false;
  }
  target->color_range = f->color_range;
  if (!FillCudaFrame(target.get())) return false;
  ret = av_hwframe_transfer_data(f.get(), target.get(), 0);
  if (ret < 0) {
    LOG(VERBOSE) << "av_hwframe_transfer_data failed:" << kor::AVErrorToString(ret);
    return false;
  }
  return true;
}

// Needs the context pushed. The array is valid only until UnmapTexture, which the caller owes
// after each success.
bool CudaTextureReader::MapTexture(void** array) {
  CudaRuntimeApi* rt = GetCudaRuntimeApi();
  int code = rt->cudaGraphicsMapResources(1, &resources_->cudaResource, nullptr);
  if (0 != code) {
    LOG(VERBOSE) << "cudaGraphicsMapResources failed " << code;
    return false;
  }
  code = rt->cudaGraphicsSubResourceGetMappedArray(array, resources_->cudaResource, 0, 0);
  if (0 != code) {
    LOG(VERBOSE) << "cudaGraphicsSubResourceGetMappedArray failed " << code;
    UnmapTexture();
    return false;
  }
  return true;
}

void CudaTextureReader::UnmapTexture() {
  const int code = GetCudaRuntimeApi()->cudaGraphicsUnmapResources(1, &resources_->cudaResource, nullptr);
  if (0 != code) LOG(VERBOSE) << "cudaGraphicsUnmapResources failed " << code;
}

bool CudaTextureReader::FillRgbaFrame(AVFrame* frame) {
  PushedContext pushed(cudaContext_);
  void* array = nullptr;
  if (!pushed.ok || !MapTexture(&array)) return false;
  // Each row is width * 4 bytes, 7680 for a width of 1920, while linesize[0] gives the distance
  // between rows in the frame and may be larger.
  const int code = GetCudaRuntimeApi()->cudaMemcpy2DFromArray(frame->data[0], size_t(frame->linesize[0]), array, 0,
                                                              0, size_t(width_) * 4, size_t(height_),
                                                              kMemcpyDeviceToHost);
  if (0 != code) LOG(VERBOSE) << "cudaMemcpy2DFromArray failed " << code;
  UnmapTexture();
  return 0 == code;
}

bool CudaTextureReader::FillCudaFrame(AVFrame* frame) {
  PushedContext pushed(cudaContext_);
  void* array = nullptr;
  if (!pushed.ok || !MapTexture(&array)) return false;
  CudaRuntimeApi* rt = GetCudaRuntimeApi();
  CudaArrayResourceDesc resource;
  resource.array = array;
  CudaZeroTextureDesc description;
  cudaTextureObject_t texture = 0;
  int code = rt->cudaCreateTextureObject(&texture, &resource, &description, nullptr);
  if (0 != code) {
    LOG(VERBOSE) << "cudaCreateTextureObject failed " << code;
    UnmapTexture();
    return false;
  }
  // Only AVCOL_RANGE_JPEG selects full range; an unspecified range is written as limited.
  const bool fullRange = AVCOL_RANGE_JPEG == frame->color_range;
  // The pool's format stands for the frame's layout, which holds because FillSample has matched
  // the two before calling.
  if (AV_PIX_FMT_NV12 == resources_->swFormat) {
    code = convertRGBA2NV12(texture, width_, height_, frame->data[0], frame->linesize[0], frame->data[1],
                            frame->linesize[1], fullRange);
  } else {
    code = convertRGBA2YUV420P(texture, width_, height_, frame->data[0], frame->data[1], frame->data[2],
                               frame->linesize[0], frame->linesize[1], fullRange);
  }
  if (0 != code) LOG(VERBOSE) << "convertRGBA2YUV failed " << code;
  // Destroyed before the unmap, because the texture object refers to an array that is valid only
  // while mapped. A failure here is logged but does not change the result, which reports the
  // conversion alone.
  const int destroyed = rt->cudaDestroyTextureObject(texture);
  if (0 != destroyed) LOG(VERBOSE) << "cudaDestroyTextureObject failed " << destroyed;
  UnmapTexture();
  return 0 == code;
}

}  // namespace zetrender
