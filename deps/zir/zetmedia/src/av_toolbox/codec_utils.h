#pragma once

// Codec contexts and codec parameters as shared handles whose release step
// is fixed at creation, and the hardware decoder and encoder selectors.

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

struct AVBufferRef;

namespace kor {

using AVCodecContextPtr = std::shared_ptr<AVCodecContext>;

// Hardware decoder families, tried in this order.
enum HwaccelType : int {
  kHwaccelNone = 0,
  kHwaccelCuvid = 1,
  kHwaccelQsv = 2,
};

// Attached to a CUVID decoding context through its `opaque` field and
// released with the context.
struct CuvidDecodeOpaque {
  AVBufferRef* hw_frames_ref = nullptr;  // built by CuvidUseCudaPixelFormat
  void* cuda_context = nullptr;          // the application's CUcontext, may be null
};

std::shared_ptr<AVCodecParameters> NewAVCodecParameters();
std::shared_ptr<AVCodecContext> NewAVCodecContext(const AVCodec* codec);
std::shared_ptr<AVCodecContext> NewAVDecodeContextFromID(AVCodecID codec_id);
std::shared_ptr<AVCodecContext> NewAVDecodeContextFromName(const std::string& name, void* cuda_context);
std::shared_ptr<AVCodecContext> NewAVEncodeContextFromID(AVCodecID codec_id);
std::shared_ptr<AVCodecContext> NewAVEncodeContextFromName(const std::string& name);

// A CUVID or QSV decoding context for H.264 or HEVC, prepared for NV12 in
// system memory (`copy_to_system`, always so for QSV) or CUDA frames. Null
// for other codecs or types, or when FFmpeg lacks the decoder.
std::shared_ptr<AVCodecContext> NewHwaccelDecodeContext(AVCodecID codec_id, bool copy_to_system, void* cuda_context,
                                                        int hwaccel_type);
// The NVIDIA encoding context for H.264 or HEVC, or null.
std::shared_ptr<AVCodecContext> NewHwaccelEncodeContext(AVCodecID codec_id);

// A CUDA device context over the application's CUDA context (a CUcontext):
// allocated with that handle in place, not initialised; null when FFmpeg has
// no CUDA support.
AVBufferRef* AllocCudaDeviceContext(void* cuda_context);
// The CUDA device context for a decoder or encoder: over `cuda_context` when
// one is given, else one FFmpeg makes on device 0. 0, or a negative FFmpeg
// code (no driver, for one) with *out left null.
int NewCudaDeviceContext(void* cuda_context, AVBufferRef** out);

// get_format callbacks.
AVPixelFormat CuvidUseCudaPixelFormat(AVCodecContext* ctx, const AVPixelFormat* formats);
AVPixelFormat UseNV12PixelFormat(AVCodecContext* ctx, const AVPixelFormat* formats);

}  // namespace kor
