/*
 * Makes CUDA contexts current and passes them to and from FFmpeg. A successful push needs a
 * matching pop by the caller, while CudaContextScope puts the previous context back when it ends.
 * The other functions read the context out of a CUDA frame or wrap an existing one in an FFmpeg
 * device.
 */
#include "Media/CudaContext.h"

// FFmpeg's CUDA header wants the driver's types; only the two opaque
// handles are needed here, so no CUDA header is required.
#ifndef CUDA_VERSION
#define CUDA_VERSION 0
typedef struct CUctx_st* CUcontext;
typedef struct CUstream_st* CUstream;
#endif

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/hwcontext_cuda.h>
}

#include "Media/CudaApi.h"

namespace zetrender {

bool PushCudaContext(void* context) {
  LoadCudaOnce();
  CudaDriverApi* driver = GetCudaDriverApi();
  return driver && 0 == driver->cuCtxPushCurrent_v2(context);
}

bool PopCudaContext() {
  // Does not load the driver itself, since a pop follows a push that has.
  CudaDriverApi* driver = GetCudaDriverApi();
  if (!driver) return false;
  zetrender::CUcontext popped = nullptr;
  return 0 == driver->cuCtxPopCurrent_v2(&popped);
}

void* GetCudaContextOfFrame(const AVFrame* frame) {
  if (!frame || AV_PIX_FMT_CUDA != frame->format || !frame->hw_frames_ctx) return nullptr;
  const auto* frames = reinterpret_cast<const AVHWFramesContext*>(frame->hw_frames_ctx->data);
  if (!frames->device_ctx || AV_HWDEVICE_TYPE_CUDA != frames->device_ctx->type) return nullptr;
  const auto* cuda = static_cast<const AVCUDADeviceContext*>(frames->device_ctx->hwctx);
  return cuda ? cuda->cuda_ctx : nullptr;
}

// On success the caller owns *device and must unref it; on failure it stays null and the result is
// a negative FFmpeg error.
int CreateCudaDeviceOverContext(void* context, AVBufferRef** device) {
  // FFmpeg 5.1's CUDA device takes no context option: fill the device
  // context's CUDA context before initialising it instead.
  *device = nullptr;
  AVBufferRef* ref = av_hwdevice_ctx_alloc(AV_HWDEVICE_TYPE_CUDA);
  if (!ref) return AVERROR(ENOMEM);
  auto* hw = reinterpret_cast<AVHWDeviceContext*>(ref->data);
  static_cast<AVCUDADeviceContext*>(hw->hwctx)->cuda_ctx = static_cast<::CUcontext>(context);
  const int ret = av_hwdevice_ctx_init(ref);
  if (ret < 0) {
    av_buffer_unref(&ref);
    return ret;
  }
  *device = ref;
  return 0;
}

CudaContextScope::CudaContextScope(void* context) {
  LoadCudaOnce();
  CudaDriverApi* driver = GetCudaDriverApi();
  if (!driver) return;
  if (0 != driver->cuCtxGetCurrent(&previous_)) previous_ = nullptr;
  // Set only after a successful change, so a null or already current context leaves the destructor
  // nothing to undo.
  if (context && context != previous_ && 0 == driver->cuCtxSetCurrent(context)) switched_ = true;
}

CudaContextScope::~CudaContextScope() {
  if (switched_) GetCudaDriverApi()->cuCtxSetCurrent(previous_);
}

}  // namespace zetrender
