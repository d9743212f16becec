/*
 * Builds FFmpeg frames for video, silent audio and hardware surfaces, and examines or copies out
 * their planes. New frames go through NewAVFrame and WrapAVFrame, so the returned pointers own
 * them. Layout questions are answered from FFmpeg's pixel format descriptors. A software frame is
 * read straight from its data pointers, while a CUDA frame is described by the software format of
 * its frames context and copied by the driver API with that device's context current.
 */
#include "av_toolbox/frame_utils.h"

#include "av_toolbox/private/cuda_driver_api.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

namespace kor {

namespace {

// A format without a descriptor, such as AV_PIX_FMT_NONE, counts as software; CopyVideoPlane then
// turns it away by its line size.
bool IsHardwareFormat(int format) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
  return desc && (desc->flags & AV_PIX_FMT_FLAG_HWACCEL);
}

// Rows of `plane` for a frame of `height` in `format`.
int PlaneRows(int format, int plane, int height) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
  if (!desc) return 0;
  // Rounding up keeps the last chroma row of an odd height: 1081 rows in 4:2:0 give 541 chroma
  // rows, not 540.
  if (plane == 1 || plane == 2) return AV_CEIL_RSHIFT(height, desc->log2_chroma_h);
  return height;
}

}  // namespace

std::shared_ptr<AVFrame> WrapAVFrame(AVFrame* frame) {
  try {
    // av_frame_free wants the address of a pointer, so the deleter passes that of its own
    // parameter; the frame's buffer references are dropped with it.
    return std::shared_ptr<AVFrame>(frame, [](AVFrame* f) { av_frame_free(&f); });
  } catch (...) {
    av_frame_free(&frame);
    throw;
  }
}

std::shared_ptr<AVFrame> NewAVFrame() {
  AVFrame* frame = av_frame_alloc();
  CHECK(frame != nullptr) << "alloc frame nullptr";
  return WrapAVFrame(frame);
}

std::shared_ptr<AVFrame> NewVideoAVFrame(int width, int height, int pixel_format, int align) {
  auto frame = NewAVFrame();
  // av_frame_get_buffer derives the plane sizes from these three fields, so they have to be set
  // before it.
  frame->width = width;
  frame->height = height;
  frame->format = pixel_format;
  av_frame_get_buffer(frame.get(), align);
  return frame;
}

VideoFramePool::VideoFramePool(int width, int height, int pixel_format, int align)
    : width_(width), height_(height), pixel_format_(pixel_format), align_(align) {
  // One buffer holds all planes: 3840x1920 YUV420P at align 32 takes 7372800 luma and 2 * 1843200
  // chroma bytes, 11059200 in total. A refused size or format gives a negative result, leaves
  // pool_ null and makes NewFrame return null.
  const int size = av_image_get_buffer_size(static_cast<AVPixelFormat>(pixel_format), width, height, align);
  if (size > 0) pool_ = av_buffer_pool_init(static_cast<size_t>(size), av_buffer_alloc);
}

VideoFramePool::~VideoFramePool() { av_buffer_pool_uninit(&pool_); }

std::shared_ptr<AVFrame> VideoFramePool::NewFrame() {
  if (!pool_) return nullptr;
  auto frame = NewAVFrame();
  // The frame owns the pooled buffer from here on, so the early return below hands it back to the
  // pool through the frame's deleter.
  frame->buf[0] = av_buffer_pool_get(pool_);
  if (!frame->buf[0]) return nullptr;
  frame->width = width_;
  frame->height = height_;
  frame->format = pixel_format_;
  // Points the planes into buf[0] with the same alignment that sized the pool's buffers; another
  // value here could run past their end.
  if (av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data,
                           static_cast<AVPixelFormat>(pixel_format_), width_, height_, align_) < 0) {
    return nullptr;
  }
  return frame;
}

std::shared_ptr<AVFrame> NewSilentAudioAVFrame(uint64_t channel_layout, int sample_rate, int sample_count,
                                               int sample_format) {
  auto frame = NewAVFrame();
  av_channel_layout_from_mask(&frame->ch_layout, channel_layout);
  frame->sample_rate = sample_rate;
  frame->format = sample_format;
  frame->nb_samples = sample_count;
  // Needs the layout, format and sample count set above; align 1 asks for no padding behind the
  // samples.
  if (av_frame_get_buffer(frame.get(), 1) >= 0) {
    // Silence is not zero bytes in every format (unsigned 8-bit rests at 0x80), hence the FFmpeg
    // call. extended_data also reaches the planes of planar audio beyond those that fit in data.
    av_samples_set_silence(frame->extended_data, 0, sample_count, frame->ch_layout.nb_channels,
                           static_cast<AVSampleFormat>(sample_format));
  }
  return frame;
}

std::shared_ptr<AVFrame> NewHwAVFrame(AVBufferRef* hw_frames_ctx) {
  auto frame = NewAVFrame();
  // Takes a surface from the context's pool; FFmpeg fills in the frame's format, size and its own
  // reference to the context.
  av_hwframe_get_buffer(hw_frames_ctx, frame.get(), 0);
  return frame;
}

std::shared_ptr<AVFrame> CloneAVFrame(const std::shared_ptr<AVFrame>& frame) {
  // For a reference-counted frame this adds references and copies no pixels, so a write through
  // either frame shows in both.
  AVFrame* dst_frame = av_frame_clone(frame.get());
  CHECK(dst_frame != nullptr);
  return WrapAVFrame(dst_frame);
}

std::shared_ptr<AVFrame> MakePackedAVFrame(const std::shared_ptr<AVFrame>& frame) {
  const int width = frame->width;
  const int l0 = frame->linesize[0];
  const int l1 = frame->linesize[1];
  const int l2 = frame->linesize[2];
  bool copy = false;
  // Compares each stride with the plane's width in bytes. A 1920 wide YUV420P frame with strides
  // 1920, 960, 960 is returned as it is; a 1918 wide one padded to 1920 is copied, and so is one
  // with negative (bottom-up) strides.
  switch (frame->format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
      copy = l0 != width || 2 * l1 != width || 2 * l2 != width;
      break;
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
      copy = l0 != width || l1 != width || l2 != width;
      break;
    default:
      break;
  }
  if (!copy) return frame;
  auto packed = NewAVFrame();
  packed->width = frame->width;
  packed->height = frame->height;
  packed->format = frame->format;
  // Align 1 gives strides without padding, which is the point of the copy.
  av_frame_get_buffer(packed.get(), 1);
  av_frame_copy(packed.get(), frame.get());
  // av_frame_copy moves only the pixels; timestamps, colour data and other properties need this
  // second call.
  av_frame_copy_props(packed.get(), frame.get());
  return packed;
}

bool IsValidVideoFrame(const std::shared_ptr<AVFrame>& frame) {
  return frame && frame->width >= 1 && frame->height >= 1;
}

bool IsValidAudioFrame(const std::shared_ptr<AVFrame>& frame) {
  return frame && frame->ch_layout.nb_channels >= 1 && frame->sample_rate >= 1 && frame->nb_samples >= 1;
}

int GetPlaneLinesize(int pixel_format, int plane, int width) {
  // FFmpeg takes the width before the plane. The result is in bytes: plane 1 of NV12 at width 1920
  // gives 1920, from 960 pairs of two bytes. Errors come back negative.
  return av_image_get_linesize(static_cast<AVPixelFormat>(pixel_format), width, plane);
}

// `frame` must not be null. When the result is false, neither output has been written.
bool GetVideoFrameFormat(const AVFrame* frame, int* pixel_format, int* color_range) {
  if (!IsHardwareFormat(frame->format)) {
    *pixel_format = frame->format;
    *color_range = frame->color_range;
    return true;
  }
  if (frame->format == AV_PIX_FMT_CUDA && frame->hw_frames_ctx) {
    const auto* frames = reinterpret_cast<const AVHWFramesContext*>(frame->hw_frames_ctx->data);
    *pixel_format = frames->sw_format;
    *color_range = frame->color_range;
    return true;
  }
  return false;
}

bool CopyVideoPlane(const AVFrame* frame, uint8_t* dst, int plane, int dst_linesize) {
  if (plane < 0 || plane >= 3) return false;
  if (!IsHardwareFormat(frame->format)) {
    if (!frame->data[plane]) return false;
    // The visible bytes of a line, without the padding that frame->linesize includes: plane 1 of a
    // 1920x1080 YUV420P frame is 960 bytes by 540 rows.
    const int bytes = av_image_get_linesize(static_cast<AVPixelFormat>(frame->format), frame->width, plane);
    if (bytes <= 0) return false;
    const int rows = PlaneRows(frame->format, plane, frame->height);
    if (rows <= 0) return false;
    av_image_copy_plane(dst, dst_linesize >= 1 ? dst_linesize : bytes, frame->data[plane], frame->linesize[plane],
                        bytes, rows);
    return true;
  }
  if (frame->format != AV_PIX_FMT_CUDA) {
    LOG(ERROR) << "copy frame plane is not support, format: "
               << av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format));
    return false;
  }
  LoadCuda();
  CudaDriverApi* api = g_cuda_driver_api;
  if (!api) {
    LOG(ERROR) << "cuda library can't load, failed copy cuda frame plane: " << plane;
    return false;
  }
  if (!frame->hw_frames_ctx) return false;
  const auto* frames = reinterpret_cast<const AVHWFramesContext*>(frame->hw_frames_ctx->data);
  const int sw_format = frames->sw_format;
  // Sized from the software format, as AV_PIX_FMT_CUDA describes no plane layout. Plane 2 of NV12
  // does not exist, gives 0 and is refused before the context is pushed.
  const int bytes = av_image_get_linesize(static_cast<AVPixelFormat>(sw_format), frame->width, plane);
  if (bytes <= 0) return false;
  const auto* device = static_cast<const CudaDeviceContextView*>(frames->device_ctx->hwctx);
  // The plane's device address is meaningful only with its own context current on this thread.
  // Each return below this line has to pop it again, or the caller's thread keeps the wrong
  // context.
  if (api->cuCtxPushCurrent_v2(device->cuda_ctx) != 0) return false;
  CUcontext dummy = nullptr;
  const int rows = PlaneRows(sw_format, plane, frame->height);
  if (rows <= 0) {
    api->cuCtxPopCurrent_v2(&dummy);
    return false;
  }
  CudaMemcpy2D copy = {};
  copy.srcMemoryType = kCuMemoryTypeDevice;
  // For a CUDA frame the data pointer holds a device address, which the CPU must not dereference.
  copy.srcDevice = reinterpret_cast<CUdeviceptr>(frame->data[plane]);
  copy.srcPitch = frame->linesize[plane];
  copy.dstMemoryType = kCuMemoryTypeHost;
  copy.dstHost = dst;
  copy.dstPitch = dst_linesize >= 1 ? dst_linesize : bytes;
  copy.WidthInBytes = bytes;
  copy.Height = rows;
  const CUresult result = api->cuMemcpy2D_v2(&copy);
  // Popped before the result is looked at, so that success and failure both leave the context
  // stack as it was.
  api->cuCtxPopCurrent_v2(&dummy);
  if (result != 0) {
    LOG(ERROR) << "Error transferring the data from the CUDA frame, plane: " << plane;
    return false;
  }
  return true;
}

}  // namespace kor
