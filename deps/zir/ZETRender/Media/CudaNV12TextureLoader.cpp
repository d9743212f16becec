/*
 * Turns NV12 or P010 frames that live in GPU memory into a pair of GL textures without a trip
 * through host memory. CreateTextureFrame allocates the two textures and registers them with CUDA
 * while the frame's context is pushed, and the handles then travel inside the TextureFrame.
 * LoadFrame takes the registered resources back out of that frame, and CopyCudaFramePlanes maps,
 * fills and unmaps them. Allocation and copy both size their planes with CudaNV12TextureLayout, so
 * they agree. A failed registration does not stop creation; it surfaces as a false result from the
 * later copy.
 */
#include "Media/CudaNV12TextureLoader.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Media/CudaApi.h"
#include "Media/CudaContext.h"
#include "Media/private/gl.h"
#include "Media/private/plane_texture.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_sample.h"
#include "llog/llog.h"

namespace zetrender {

namespace {

// Tells CUDA that it will overwrite the texture without reading it, so the old contents need not
// survive a mapping. A copy therefore has to cover the whole plane, or the rest is undefined.
const unsigned kRegisterWriteDiscard = 2;
const int kMemcpyDeviceToDevice = 3;

const AVFrame* FrameOf(const std::shared_ptr<kor::MediaSample>& sample) {
  return (sample && sample->GetFrame()) ? sample->GetFrame().get() : nullptr;
}

// Both tables are needed: the driver API pushes and pops contexts, the runtime API registers, maps
// and copies.
bool TablesBound() { return GetCudaDriverApi() && GetCudaRuntimeApi(); }

// Gives AV_PIX_FMT_NONE when the format cannot be determined, which CudaNV12TextureLayout and
// ColorFormatOf both treat as NV12.
int SwFormatOf(const AVFrame* frame, int* colorRange) {
  int format = AV_PIX_FMT_NONE;
  if (!kor::GetVideoFrameFormat(frame, &format, colorRange)) return AV_PIX_FMT_NONE;
  return format;
}

// Only an explicit BT.709 tag gives 1; other values, unspecified included, give 2.
int ColorSpaceOf(const AVFrame* frame) { return AVCOL_SPC_BT709 == frame->colorspace ? 1 : 2; }

// The colour format of the decoded planes: NV12 or P010, by range.
int ColorFormatOf(const AVFrame* frame) {
  int range = AVCOL_RANGE_UNSPECIFIED;
  const int sw = SwFormatOf(frame, &range);
  return MakeColorFormat(AV_PIX_FMT_P010LE == sw ? AV_PIX_FMT_P010LE : AV_PIX_FMT_NV12, range);
}

GLuint CreateTexture(const CudaPlaneTexture& plane) {
  return CreatePlaneGLTexture(plane.internalFormat, plane.format, plane.type, plane.width, plane.height);
}

// The handle is made even when the registration fails: it then holds a null resource but still
// owns the GL texture and deletes it.
std::unique_ptr<CudaResBackendTex> RegisteredTexture(GLuint name) {
  return std::unique_ptr<CudaResBackendTex>(new CudaResBackendTex(name, 0, 0, RegisterCudaGLTexture(name)));
}

// True means the call failed, so callers that track success negate it.
bool Failed(const char* call, int code) {
  if (0 == code) return false;
  LOG(VERBOSE) << call << " failed " << code;
  return true;
}

}  // namespace

// Runs before the STex destructor, so the resource is unregistered while the GL texture behind it
// still exists. A null resource, left by a failed registration, is skipped.
CudaResBackendTex::~CudaResBackendTex() {
  if (resource_) {
    if (CudaRuntimeApi* runtime = GetCudaRuntimeApi()) runtime->cudaGraphicsUnregisterResource(resource_);
    resource_ = nullptr;
  }
}

CudaNV12Textures CudaNV12TextureLayout(int swFormat, int width, int height) {
  const bool p010 = AV_PIX_FMT_P010LE == swFormat;
  const uint32_t type = p010 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE;
  // Both planes copy the same number of bytes per row, because chroma has half the texels but two
  // samples in each. For 1920x1080 P010 that is 3840 bytes: 1920 luma texels of 2 bytes over 1080
  // rows, or 960 chroma texels of 4 bytes over 540 rows.
  const int rowBytes = width * (p010 ? 2 : 1);
  return {{p010 ? GLuint(GL_R16) : GLuint(GL_R8), GL_RED, type, width, height, rowBytes},
          {p010 ? GLuint(GL_RG16) : GLuint(GL_RG8), GL_RG, type, width / 2, height / 2, rowBytes}};
}

CudaNV12TextureLoader::CudaNV12TextureLoader(Oryol::AppContext* context, bool useLoadThread)
    : TextureLoader(context, useLoadThread) {
  LoadCudaOnce();
}

bool CudaNV12TextureLoader::CanLoad(const std::shared_ptr<kor::MediaSample>& sample) {
  const AVFrame* f = FrameOf(sample);
  return TablesBound() && f && AV_PIX_FMT_CUDA == f->format;
}

// The sample must carry a frame; CreateTextureFrame has checked that before it calls here.
std::shared_ptr<TextureFrame> CudaNV12TextureLoader::MakeFrame(const std::shared_ptr<kor::MediaSample>& sample,
                                                               std::unique_ptr<CudaResBackendTex> luma,
                                                               std::unique_ptr<CudaResBackendTex> chroma,
                                                               bool useLoadThread) {
  const AVFrame* f = FrameOf(sample);
  std::vector<std::unique_ptr<STex>> textures;
  // The order is fixed: LoadFrame passes the textures on by index, and texture 0 receives data[0],
  // texture 1 data[1].
  textures.push_back(std::move(luma));
  textures.push_back(std::move(chroma));
  // P010 samples sit in the high bits: they sample like 16-bit values.
  auto frame = std::make_shared<TextureFrame>(std::move(textures), f->width, f->height, ColorFormatOf(f),
                                              ColorSpaceOf(f), useLoadThread ? 1 : 0, false, true);
  frame->SetRotation(float(sample->GetMeta()->rotation));
  return frame;
}

std::shared_ptr<TextureFrame> CudaNV12TextureLoader::CreateTextureFrame(const std::shared_ptr<kor::MediaSample>& sample) {
  const AVFrame* f = FrameOf(sample);
  if (!TablesBound() || !f) return nullptr;
  void* context = GetCudaContextOfFrame(f);
  // Registration needs the frame's context current. A failed push returns before any texture
  // exists, so there is nothing to pop or free.
  if (!context || 0 != GetCudaDriverApi()->cuCtxPushCurrent_v2(context)) {
    LOG(VERBOSE) << "cuCtxPushCurrent_v2 failed for a frame without a usable CUDA context";
    return nullptr;
  }
  int range = AVCOL_RANGE_UNSPECIFIED;
  const CudaNV12Textures layout = CudaNV12TextureLayout(SwFormatOf(f, &range), f->width, f->height);
  glActiveTexture(GL_TEXTURE0);
  const GLuint luma = CreateTexture(layout.luma);
  const GLuint chroma = CreateTexture(layout.chroma);
  glBindTexture(GL_TEXTURE_2D, 0);
  auto frame = MakeFrame(sample, RegisteredTexture(luma), RegisteredTexture(chroma), useLoadThread_);
  // Balances the push above; the call wants somewhere to put the popped context, which is not used
  // further.
  CUcontext popped = nullptr;
  GetCudaDriverApi()->cuCtxPopCurrent_v2(&popped);
  return frame;
}

bool CudaNV12TextureLoader::IsTextureFrameReusable(const std::shared_ptr<TextureFrame>& frame,
                                                   const std::shared_ptr<kor::MediaSample>& sample) {
  const AVFrame* f = FrameOf(sample);
  if (!frame || !f) return false;
  int range = AVCOL_RANGE_UNSPECIFIED;
  const int sw = SwFormatOf(f, &range);
  // A change of range alone calls for a new frame: going from limited to full turns NV12 into
  // NV12_FULL, and a TextureFrame computes its conversion matrix only once, in its constructor.
  return frame->GetWidth() == f->width && frame->GetHeight() == f->height &&
         frame->GetColorSpace() == ColorSpaceOf(f) && frame->GetColorFormat() == MakeColorFormat(sw, range);
}

void CudaNV12TextureLoader::WaitUploadDone() { glFinish(); }

bool CudaNV12TextureLoader::LoadFrame(const std::shared_ptr<kor::MediaSample>& sample,
                                      const std::shared_ptr<TextureFrame>& frame, int index) {
  const AVFrame* f = FrameOf(sample);
  if (!TablesBound() || !f || !frame) return false;
  const auto& texs = frame->GetNativeTextures();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
  CHECK_EQ(texs.size(), 2);
#pragma GCC diagnostic pop
  // The copy takes its extent from the sample and not from the textures, so a frame of another
  // size has to be turned away before it reaches CUDA.
  if (frame->GetWidth() != f->width || frame->GetHeight() != f->height) {
    LOG(ERROR) << "CUDA frame of " << f->width << "x" << f->height << " does not fit a texture frame of "
               << frame->GetWidth() << "x" << frame->GetHeight();
    return false;
  }
  void* resources[2];
  for (int i = 0; i < 2; i++) {
    // A texture of another class, or one whose registration failed, gives a null resource, which
    // CopyCudaFramePlanes answers with false.
    const auto* tex = dynamic_cast<const CudaResBackendTex*>(texs[i].get());
    resources[i] = tex ? tex->GetResource() : nullptr;
  }
  return CopyCudaFramePlanes(f, resources);
}

void* RegisterCudaGLTexture(uint32_t texture) {
  CudaRuntimeApi* rt = GetCudaRuntimeApi();
  if (!rt) return nullptr;
  void* resource = nullptr;
  const int code = rt->cudaGraphicsGLRegisterImage(&resource, texture, GL_TEXTURE_2D, kRegisterWriteDiscard);
  if (0 != code) {
    LOG(VERBOSE) << "cudaGraphicsGLRegisterImage" << " failed " << code;
    return nullptr;
  }
  return resource;
}

bool CopyCudaFramePlanes(const AVFrame* f, void* const registered[2]) {
  if (!TablesBound() || !f) return false;
  CudaRuntimeApi* rt = GetCudaRuntimeApi();
  CudaContextScope current(GetCudaContextOfFrame(f));
  // A writable copy, because the map and unmap calls take the address of a non-const handle.
  void* resources[2] = {registered[0], registered[1]};
  int range = AVCOL_RANGE_UNSPECIFIED;
  const CudaNV12Textures layout = CudaNV12TextureLayout(SwFormatOf(f, &range), f->width, f->height);
  const CudaPlaneTexture* planes[2] = {&layout.luma, &layout.chroma};
  int mapped = 0;
  void* arrays[2] = {nullptr, nullptr};
  bool ok = true;
  for (int i = 0; i < 2 && ok; i++) {
    // a texture whose registration failed keeps no resource: nothing to map
    if (!resources[i]) {
      LOG(VERBOSE) << "cudaGraphicsMapResources failed: texture " << i << " is not registered";
      ok = false;
      break;
    }
    if (Failed("cudaGraphicsMapResources", rt->cudaGraphicsMapResources(1, &resources[i], nullptr))) {
      ok = false;
      break;
    }
    // Counted as soon as the map succeeds, so a failure to get the array just below still leaves
    // this resource to be unmapped. If texture 1 cannot be mapped, the count stays 1 and only
    // texture 0 is released.
    mapped++;
    ok = !Failed("cudaGraphicsSubResourceGetMappedArray",
                 rt->cudaGraphicsSubResourceGetMappedArray(&arrays[i], resources[i], 0, 0));
  }
  for (int i = 0; i < 2 && ok; i++) {
    // linesize is the source pitch and may exceed rowBytes; only rowBytes of each row are copied,
    // which keeps the padding out of the texture.
    ok = !Failed("cudaMemcpy2DToArray",
                 rt->cudaMemcpy2DToArray(arrays[i], 0, 0, f->data[i], size_t(f->linesize[i]),
                                         size_t(planes[i]->rowBytes), size_t(planes[i]->height),
                                         kMemcpyDeviceToDevice));
  }
  // Runs whether or not the copies worked, since GL must not use a texture that is still mapped. A
  // failed unmap makes the result false, but the loop still goes on to the other resource.
  for (int i = 0; i < mapped; i++) {
    if (Failed("cudaGraphicsUnmapResources", rt->cudaGraphicsUnmapResources(1, &resources[i], nullptr))) ok = false;
  }
  return ok;
}

}  // namespace zetrender
