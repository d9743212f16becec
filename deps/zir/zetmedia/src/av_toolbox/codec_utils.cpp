/*
 * Creates codec contexts and parameters as shared pointers with matching deleters, and picks and
 * prepares the hardware codecs. Decoding contexts get a deleter that also frees the CUVID data
 * hung on their `opaque` field. NewHwaccelDecodeContext installs a get_format callback that FFmpeg
 * calls later; the CUDA one builds the device and frames contexts on its first call and keeps them
 * in that data for the next.
 */
#include "av_toolbox/codec_utils.h"

#include <cstdint>

#include "av_toolbox/ffmpeg_setup.h"
#include "av_toolbox/private/cuda_driver_api.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
}

namespace kor {
namespace {

// FFmpeg does not free `opaque`, so this must run before the context goes. The cast is unchecked:
// on a decoding context made here the field may hold nothing but a CuvidDecodeOpaque or null. The
// application's CUDA context is left alone.
void ReleaseCuvidOpaque(AVCodecContext* ctx) {
  auto* opaque = static_cast<CuvidDecodeOpaque*>(ctx->opaque);
  if (!opaque) return;
  if (opaque->hw_frames_ref) av_buffer_unref(&opaque->hw_frames_ref);
  delete opaque;
  ctx->opaque = nullptr;
  LOG(VERBOSE) << "unref cuvid decode opaque.";
}

std::shared_ptr<AVCodecContext> WrapDecodeContext(AVCodecContext* ctx) {
  return std::shared_ptr<AVCodecContext>(ctx, [](AVCodecContext* c) {
    ReleaseCuvidOpaque(c);
    avcodec_free_context(&c);
  });
}

// Leaves `opaque` untouched, unlike the decoding deleter, so whatever a caller puts there stays
// the caller's to free.
std::shared_ptr<AVCodecContext> WrapEncodeContext(AVCodecContext* ctx) {
  return std::shared_ptr<AVCodecContext>(ctx, [](AVCodecContext* c) { avcodec_free_context(&c); });
}

AVCodecContext* AllocContext(const AVCodec* codec) {
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  // Failing to allocate is fatal, while an unknown codec in the lookups below gives a warning and
  // null.
  CHECK(ctx != nullptr) << "alloc context3 retrun nullptr";
  return ctx;
}

}  // namespace

std::shared_ptr<AVCodecParameters> NewAVCodecParameters() {
  AVCodecParameters* par = avcodec_parameters_alloc();
  CHECK(par != nullptr);
  return std::shared_ptr<AVCodecParameters>(par, [](AVCodecParameters* p) { avcodec_parameters_free(&p); });
}

std::shared_ptr<AVCodecContext> NewAVCodecContext(const AVCodec* codec) {
  CHECK(codec != nullptr);
  return WrapEncodeContext(AllocContext(codec));
}

std::shared_ptr<AVCodecContext> NewAVDecodeContextFromID(AVCodecID codec_id) {
  const AVCodec* codec = avcodec_find_decoder(codec_id);
  if (!codec) {
    LOG(WARNING) << "unable to find decoder ID:" << static_cast<int>(codec_id);
    return nullptr;
  }
  return WrapDecodeContext(AllocContext(codec));
}

std::shared_ptr<AVCodecContext> NewAVDecodeContextFromName(const std::string& name, void* cuda_context) {
  const AVCodec* codec = avcodec_find_decoder_by_name(name.c_str());
  if (!codec) {
    LOG(WARNING) << "unable to find decoder:" << name;
    return nullptr;
  }
  auto ctx = WrapDecodeContext(AllocContext(codec));
  // Other decoders get no such data, and `cuda_context` is ignored for them.
  if (name == "h264_cuvid" || name == "hevc_cuvid") {
    auto* opaque = new CuvidDecodeOpaque();
    opaque->cuda_context = cuda_context;
    // The context's deleter owns the data from here on.
    ctx->opaque = opaque;
  }
  return ctx;
}

std::shared_ptr<AVCodecContext> NewAVEncodeContextFromID(AVCodecID codec_id) {
  const AVCodec* codec = avcodec_find_encoder(codec_id);
  if (!codec) {
    LOG(WARNING) << "unable to find encoder, ID:" << static_cast<int>(codec_id);
    return nullptr;
  }
  return WrapEncodeContext(AllocContext(codec));
}

std::shared_ptr<AVCodecContext> NewAVEncodeContextFromName(const std::string& name) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
  if (!codec) {
    LOG(WARNING) << "unable to find encoder name:" << name;
    return nullptr;
  }
  return WrapEncodeContext(AllocContext(codec));
}

std::shared_ptr<AVCodecContext> NewHwaccelDecodeContext(AVCodecID codec_id, bool copy_to_system, void* cuda_context,
                                                        int hwaccel_type) {
  if (codec_id != AV_CODEC_ID_H264 && codec_id != AV_CODEC_ID_HEVC) return nullptr;
  const bool h264 = codec_id == AV_CODEC_ID_H264;
  if (hwaccel_type == kHwaccelCuvid) {
    auto ctx = NewAVDecodeContextFromName(h264 ? "h264_cuvid" : "hevc_cuvid", cuda_context);
    if (!ctx) return nullptr;
    if (copy_to_system) {
      // The frames come out as NV12 in system memory, so no CUDA frames context is needed.
      ctx->pix_fmt = AV_PIX_FMT_NV12;
      ctx->get_format = &UseNV12PixelFormat;
    } else {
      ctx->pix_fmt = AV_PIX_FMT_CUDA;
      // The frames are CUDA surfaces; this names the pixel layout inside them.
      ctx->sw_pix_fmt = AV_PIX_FMT_NV12;
      ctx->get_format = &CuvidUseCudaPixelFormat;
    }
    return ctx;
  }
  if (hwaccel_type == kHwaccelQsv) {
    auto ctx = NewAVDecodeContextFromName(h264 ? "h264_qsv" : "hevc_qsv", cuda_context);
    if (!ctx) return nullptr;
    // The option belongs to the decoder's private data, so the search has to include child
    // objects.
    av_opt_set_int(ctx.get(), "gpu_copy", 1, AV_OPT_SEARCH_CHILDREN);
    ctx->pix_fmt = AV_PIX_FMT_NV12;
    ctx->get_format = &UseNV12PixelFormat;
    return ctx;
  }
  // Reached for kHwaccelNone and for unknown types.
  return nullptr;
}

std::shared_ptr<AVCodecContext> NewHwaccelEncodeContext(AVCodecID codec_id) {
  if (codec_id == AV_CODEC_ID_H264) return NewAVEncodeContextFromName("h264_nvenc");
  if (codec_id == AV_CODEC_ID_HEVC) return NewAVEncodeContextFromName("hevc_nvenc");
  return nullptr;
}

AVBufferRef* AllocCudaDeviceContext(void* cuda_context) {
  AVBufferRef* device = av_hwdevice_ctx_alloc(AV_HWDEVICE_TYPE_CUDA);
  if (!device) return nullptr;
  auto* hw = reinterpret_cast<AVHWDeviceContext*>(device->data);
  // Writes through a view of FFmpeg's CUDA device struct, so the view's layout must match that
  // struct.
  static_cast<CudaDeviceContextView*>(hw->hwctx)->cuda_ctx = cuda_context;
  return device;
}

int NewCudaDeviceContext(void* cuda_context, AVBufferRef** out) {
  *out = nullptr;
  // The CUDA back end parses the device string as a number; "cuvid" has no digits and so yields
  // device 0.
  if (!cuda_context) return av_hwdevice_ctx_create(out, AV_HWDEVICE_TYPE_CUDA, "cuvid", nullptr, 0);
  // FFmpeg's creation options have no entry for a context of the caller's:
  // the handle goes into the device context before it is initialised.
  AVBufferRef* device = AllocCudaDeviceContext(cuda_context);
  if (!device) return AVERROR(ENOSYS);
  const int r = av_hwdevice_ctx_init(device);
  if (r < 0) {
    // Drops the only reference, which frees the device context that could not be initialised.
    av_buffer_unref(&device);
    return r;
  }
  *out = device;
  return 0;
}

AVPixelFormat CuvidUseCudaPixelFormat(AVCodecContext* ctx, const AVPixelFormat* /*formats*/) {
  auto* opaque = static_cast<CuvidDecodeOpaque*>(ctx->opaque);
  // A context that was not made by name with a CUVID decoder has no data yet; the new one has a
  // null CUDA context, so FFmpeg creates its own.
  if (!opaque) {
    opaque = new CuvidDecodeOpaque();
    ctx->opaque = opaque;
  }
  // FFmpeg may ask again for the same context, and the frames context of the first call is then
  // kept.
  if (opaque->hw_frames_ref) return AV_PIX_FMT_CUDA;

  AVBufferRef* device = nullptr;
  const int r = NewCudaDeviceContext(opaque->cuda_context, &device);
  if (r < 0) {
    LOG(ERROR) << "av_hwdevice_ctx_create failed:" << AVErrorToString(r);
    // Tells the decoder that no format fits, so that decoding fails instead of going on without a
    // device.
    return AV_PIX_FMT_NONE;
  }
  AVBufferRef* hwframe_buffer = av_hwframe_ctx_alloc(device);
  CHECK(hwframe_buffer != nullptr);
  // The frames context holds its own reference to the device, so the local one can go.
  av_buffer_unref(&device);
  auto* frames = reinterpret_cast<AVHWFramesContext*>(hwframe_buffer->data);
  frames->format = AV_PIX_FMT_CUDA;
  frames->sw_format = AV_PIX_FMT_NV12;
  // Two references are kept: the codec context's, released by FFmpeg, and the one in `opaque`,
  // released by the deleter.
  ctx->hw_frames_ctx = av_buffer_ref(hwframe_buffer);
  opaque->hw_frames_ref = hwframe_buffer;
  LOG(INFO) << "init cuda pixel format....";
  return AV_PIX_FMT_CUDA;
}

// Does not look at the offered formats, so it suits only decoders that can output NV12, as the
// CUVID and QSV ones do.
AVPixelFormat UseNV12PixelFormat(AVCodecContext* /*ctx*/, const AVPixelFormat* /*formats*/) {
  return AV_PIX_FMT_NV12;
}

}  // namespace kor
