/*
 * Converts pictures between FFmpeg frames, BGR matrices and GPU or OpenCL images, and keeps a
 * small pool of scalers for pairs that have no direct libyuv route here. CUDA frames are first
 * copied to host memory and then go on like a host frame: returned as they are, converted by
 * libyuv, or scaled with a leased scaler. The device-image functions write into the caller's frame
 * where a direct kernel exists, and otherwise convert on the host and swap the frame in the slot.
 * The pool's mutex guards its entry list, while a separate mutex per entry keeps two leases from
 * using one scaler at once.
 */
#include "utilities/frame_conversion.h"

#include <cstring>

#include <libyuv.h>
#include <opencv2/core.hpp>
#include <opencv2/core/cuda.hpp>

#include "av_toolbox/frame_utils.h"
#include "av_toolbox/scaler.h"
#include "cumat/cuda_yuv.h"
#include "hpc/opencl/yuvConvert.h"
#include "llog/llog.h"
#include "utilities/private/i420_bgr.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace atelier {

// ---------------------------------------------------------------- pool

ScalerPool::ScalerPool(int capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

// A function-local static: the first caller builds the pool, and concurrent first calls wait until
// it is ready.
ScalerPool& ScalerPool::Shared() {
  static ScalerPool pool(kDefaultCapacity);
  return pool;
}

// Source and target must both match exactly, so a scaler made for a 1920x1080 NV12 source is not
// found for a 1280x720 one. The returned pointer refers into entries_ and is good only until the
// vector next changes.
const ScalerPool::Entry* ScalerPool::Find(const AVFrame& src, const Target& dst) const {
  for (const Entry& e : entries_) {
    if (e.dst_width == dst.width && e.dst_height == dst.height && e.dst_format == dst.format &&
        e.src_format == src.format && e.src_width == src.width && e.src_height == src.height) {
      return &e;
    }
  }
  return nullptr;
}

const ScalerPool::Entry* ScalerPool::FindOrCreate(const std::shared_ptr<AVFrame>& src, const Target& dst) {
  if (const Entry* hit = Find(*src, dst)) return hit;
  auto scaler = std::make_shared<kor::Scaler>(dst.width, dst.height, static_cast<AVPixelFormat>(dst.format),
                                              SWS_BILINEAR);
  // Counted before Init, so a pair that cannot be set up raises the count on each attempt.
  ++created_;
  if (!scaler->Init(src)) {
    LOG(ERROR) << "no scaler from " << src->width << "x" << src->height << " format " << src->format << " to "
               << dst.width << "x" << dst.height << " format " << dst.format;
    return nullptr;
  }
  // Evicts only after Init has succeeded, so an impossible pair costs no working entry. With
  // capacity 5 and five entries, the front one goes and the size is five again after the push.
  if (static_cast<int>(entries_.size()) >= capacity_) EvictOldestLocked();
  entries_.push_back(Entry{scaler, std::make_shared<std::mutex>(), dst.format, dst.width, dst.height, src->format,
                           src->width, src->height});
  return &entries_.back();
}

// The shared pointer is copied while the lock is held, because the entry itself may be erased as
// soon as the lock is released.
std::shared_ptr<kor::Scaler> ScalerPool::GetScaler(const std::shared_ptr<AVFrame>& src, const AVFrame& dst) {
  if (!src) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  const Entry* e = FindOrCreate(src, Target{dst.width, dst.height, dst.format});
  return e ? e->scaler : nullptr;
}

// Works in two stages: the pool lock covers the lookup and the copying of both shared pointers,
// then the entry's own mutex is locked, which may wait for another lease on the same pair. That
// mutex is not recursive, so a thread must end its lease before asking for the same pair again.
ScalerPool::Lease ScalerPool::Acquire(const std::shared_ptr<AVFrame>& src, int dst_width, int dst_height,
                                      int dst_format) {
  Lease lease;
  if (!src) return lease;
  std::shared_ptr<std::mutex> in_use;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const Entry* e = FindOrCreate(src, Target{dst_width, dst_height, dst_format});
    if (!e) return lease;
    lease.scaler = e->scaler;
    in_use = e->in_use;
  }
  // Taken outside the pool's lock: a long scale elsewhere never blocks
  // lookups of other pairs. The lease keeps the mutex alive past eviction.
  lease.lock = std::unique_lock<std::mutex>(*in_use);
  // Lease members are destroyed in reverse order of declaration, so lock unlocks before in_use can
  // free the mutex it points to. Keep that order in the struct.
  lease.in_use = std::move(in_use);
  return lease;
}

std::shared_ptr<kor::Scaler> ScalerPool::FindScaler(const AVFrame& src, const AVFrame& dst) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Entry* e = Find(src, Target{dst.width, dst.height, dst.format});
  return e ? e->scaler : nullptr;
}

void ScalerPool::EvictOldest() {
  std::lock_guard<std::mutex> lock(mutex_);
  EvictOldestLocked();
}

// New entries go to the back and a hit does not move them, so the front is the oldest by creation,
// not by last use. A busy pair can be evicted and is then set up again on its next request.
void ScalerPool::EvictOldestLocked() {
  if (!entries_.empty()) entries_.erase(entries_.begin());
}

int ScalerPool::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(entries_.size());
}

int64_t ScalerPool::CreatedCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return created_;
}

namespace util {
namespace {

using FramePtr = FrameConversion::FramePtr;

bool IsI420(int f) { return f == AV_PIX_FMT_YUV420P || f == AV_PIX_FMT_YUVJ420P; }

// The host copy of a CUDA frame: NV12 for 8-bit samples, P016LE for a
// 16-bit target, else P010LE. Empty when the device cannot be read.
FramePtr DownloadCudaFrame(const FramePtr& frame, int target) {
  if (!frame->hw_frames_ctx) {
    LOG(ERROR) << "no hw_frames_ctx in frame";
    return nullptr;
  }
  const auto* frames = reinterpret_cast<const AVHWFramesContext*>(frame->hw_frames_ctx->data);
  // The CUDA format says nothing about the samples, so the depth comes from sw_format. P010LE
  // samples give 10 and count as deep; a YUV422P10LE target, also 10, then selects P010LE, while a
  // P016LE target selects P016LE.
  const bool deep = FrameConversion::GetPixelFormatDepth(frames->sw_format) > 8;
  const int host_format = !deep ? AV_PIX_FMT_NV12
                          : FrameConversion::GetPixelFormatDepth(target) == 16 ? AV_PIX_FMT_P016LE
                                                                                : AV_PIX_FMT_P010LE;
  const int luma_type = deep ? CV_16UC1 : CV_8UC1;
  const int chroma_type = deep ? CV_16UC2 : CV_8UC2;
  auto host = kor::NewVideoAVFrame(frame->width, frame->height, host_format, 32);
  if (!host) return nullptr;
  try {
    // These are headers over the existing planes, with linesize as the row step, so nothing is
    // copied yet. Chroma is one two-channel element per 2x2 pixels: a 1920x1080 frame has a uv
    // plane of 540 rows by 960 columns.
    cv::cuda::GpuMat y(frame->height, frame->width, luma_type, frame->data[0], frame->linesize[0]);
    cv::cuda::GpuMat uv(frame->height / 2, frame->width / 2, chroma_type, frame->data[1], frame->linesize[1]);
    cv::Mat host_y(frame->height, frame->width, luma_type, host->data[0], host->linesize[0]);
    cv::Mat host_uv(frame->height / 2, frame->width / 2, chroma_type, host->data[1], host->linesize[1]);
    // The host headers already have the size and type of their sources, so download writes
    // straight into the host frame. With a mismatch OpenCV would allocate new storage and leave
    // the frame unfilled.
    y.download(host_y);
    uv.download(host_uv);
  } catch (const cv::Exception& e) {
    LOG(ERROR) << "cannot download the CUDA frame: " << e.what();
    return nullptr;
  }
  return host;
}

}  // namespace

FramePtr FrameConversion::ConvertFrameToFormat(const FramePtr& frame, int format) {
  if (!frame) return nullptr;
  if (frame->format == AV_PIX_FMT_CUDA) {
    if (format == AV_PIX_FMT_CUDA) return frame;
    // The recursion goes one level deep, since the host copy is not a CUDA frame. For 8-bit
    // samples and an NV12 target, the download itself is the result.
    FramePtr host = DownloadCudaFrame(frame, format);
    return host ? ConvertFrameToFormat(host, format) : nullptr;
  }
  // Tested before the same-format check, so the result is empty even when VideoToolbox is also the
  // target.
  if (frame->format == AV_PIX_FMT_VIDEOTOOLBOX) return nullptr;
  if (frame->format == format) return frame;

  const int w = frame->width;
  const int h = frame->height;
  // The two layouts differ only in chroma, which libyuv splits into two planes here. Sample values
  // are not rescaled, for a YUVJ420P target either.
  if (frame->format == AV_PIX_FMT_NV12 && IsI420(format)) {
    auto out = kor::NewVideoAVFrame(w, h, format, 32);
    if (!out) return nullptr;
    // The new frame is made from size and format alone, so timestamps, colour tags and other
    // properties have to be copied over.
    av_frame_copy_props(out.get(), frame.get());
    libyuv::NV12ToI420(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1], out->data[0],
                       out->linesize[0], out->data[1], out->linesize[1], out->data[2], out->linesize[2], w, h);
    return out;
  }
  if (IsI420(frame->format) && format == AV_PIX_FMT_NV12) {
    auto out = kor::NewVideoAVFrame(w, h, format, 32);
    if (!out) return nullptr;
    av_frame_copy_props(out.get(), frame.get());
    libyuv::I420ToNV12(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1], frame->data[2],
                       frame->linesize[2], out->data[0], out->linesize[0], out->data[1], out->linesize[1], w, h);
    return out;
  }
  // The lease lives until the function returns, so the scaler stays reserved for the whole of
  // ScaleFrame.
  ScalerPool::Lease lease = ScalerPool::Shared().Acquire(frame, w, h, format);
  if (!lease.scaler) return nullptr;
  FramePtr out;
  if (lease.scaler->ScaleFrame(frame, out) < 0) return nullptr;
  return out;
}

FrameConversion::MatPtr FrameConversion::FrameToMat(const FramePtr& frame) {
  if (!frame || frame->width <= 0 || frame->height <= 0) return nullptr;
  const int w = frame->width;
  const int h = frame->height;
  const uint8_t* const* d = frame->data;
  const int* s = frame->linesize;
  switch (frame->format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P: {
      auto mat = std::make_shared<cv::Mat>(h, w, CV_8UC3);
      if (frame->format == AV_PIX_FMT_YUV420P) {
        I420ToBgr(d[0], s[0], d[1], s[1], d[2], s[2], mat->data, static_cast<int>(mat->step), w, h);
        return mat;
      }
      // What libyuv calls RGB24 is stored as B, G, R in memory, which is the channel order of a
      // BGR matrix, so no swap follows.
      libyuv::I420ToRGB24(d[0], s[0], d[1], s[1], d[2], s[2], mat->data, static_cast<int>(mat->step), w, h);
      return mat;
    }
    case AV_PIX_FMT_NV12: {
      auto mat = std::make_shared<cv::Mat>(h, w, CV_8UC3);
      libyuv::NV12ToRGB24(d[0], s[0], d[1], s[1], mat->data, static_cast<int>(mat->step), w, h);
      return mat;
    }
    case AV_PIX_FMT_YUVJ422P: {
      auto mat = std::make_shared<cv::Mat>(h, w, CV_8UC3);
      // Goes through a four-channel picture: J422ToARGB applies the full-range matrix, and
      // ARGBToRGB24 then drops the alpha byte.
      cv::Mat argb(h, w, CV_8UC4);
      libyuv::J422ToARGB(d[0], s[0], d[1], s[1], d[2], s[2], argb.data, static_cast<int>(argb.step), w, h);
      libyuv::ARGBToRGB24(argb.data, static_cast<int>(argb.step), mat->data, static_cast<int>(mat->step), w, h);
      return mat;
    }
    default:
      return nullptr;
  }
}

// Each case passes the matrix's own step to the copy or conversion, so a view into a larger
// picture, whose rows are not contiguous, works too.
FramePtr FrameConversion::MatToFrame(const cv::Mat& bgr, int format) {
  if (bgr.empty() || bgr.type() != CV_8UC3) return nullptr;
  const int w = bgr.cols;
  const int h = bgr.rows;
  const int step = static_cast<int>(bgr.step);
  switch (format) {
    case AV_PIX_FMT_YUV420P: {
      auto out = kor::NewVideoAVFrame(w, h, format, 32);
      if (!out) return nullptr;
      libyuv::RGB24ToI420(bgr.data, step, out->data[0], out->linesize[0], out->data[1], out->linesize[1],
                          out->data[2], out->linesize[2], w, h);
      return out;
    }
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_NV12: {
      auto out = kor::NewVideoAVFrame(w, h, format, 32);
      if (!out) return nullptr;
      // Both targets are reached from ARGB, so the matrix is first widened to four channels.
      // ARGBToNV12 then writes limited range and ARGBToJ420 full range.
      cv::Mat argb(h, w, CV_8UC4);
      libyuv::RGB24ToARGB(bgr.data, step, argb.data, static_cast<int>(argb.step), w, h);
      if (format == AV_PIX_FMT_NV12) {
        libyuv::ARGBToNV12(argb.data, static_cast<int>(argb.step), out->data[0], out->linesize[0], out->data[1],
                           out->linesize[1], w, h);
      } else {
        libyuv::ARGBToJ420(argb.data, static_cast<int>(argb.step), out->data[0], out->linesize[0], out->data[1],
                           out->linesize[1], out->data[2], out->linesize[2], w, h);
      }
      return out;
    }
    case AV_PIX_FMT_RGB24:
    case AV_PIX_FMT_BGR24: {
      auto out = kor::NewVideoAVFrame(w, h, format, 32);
      if (!out) return nullptr;
      // A header over the frame's plane with linesize as its step, so padding at the row ends is
      // skipped. Size and type match the source, which makes OpenCV write in place instead of
      // allocating.
      cv::Mat view(h, w, CV_8UC3, out->data[0], static_cast<size_t>(out->linesize[0]));
      if (format == AV_PIX_FMT_RGB24) {
        // Pairs of source and target channel: 0 to 2, 1 to 1, 2 to 0. A BGR pixel (10, 20, 30) is
        // stored as (30, 20, 10).
        const int fromTo[] = {0, 2, 1, 1, 2, 0};
        cv::mixChannels(&bgr, 1, &view, 1, fromTo, 3);
      } else {
        bgr.copyTo(view);
      }
      return out;
    }
    case AV_PIX_FMT_YUV422P10LE: {
      // Packed rows (alignment 1), so the frame's bytes are the matrix's.
      auto packed = kor::NewVideoAVFrame(w, h, AV_PIX_FMT_BGR24, 1);
      if (!packed) return nullptr;
      // Copied row by row because the source step may exceed the w * 3 bytes of pixels, 5760 for a
      // width of 1920.
      for (int r = 0; r < h; ++r) std::memcpy(packed->data[0] + r * packed->linesize[0], bgr.ptr(r), w * 3);
      return ConvertFrameToFormat(packed, format);
    }
    default:
      return nullptr;
  }
}

// The frame in the slot serves as the request: its format selects the conversion and its size must
// equal the image's, as nothing is scaled. OpenCV exceptions are caught and turned into false.
bool FrameConversion::GpuMatToFrame(const cv::cuda::GpuMat& bgr, FramePtr& slot) {
  if (!slot || bgr.empty()) return false;
  AVFrame* f = slot.get();
  if (bgr.cols != f->width || bgr.rows != f->height) return false;
  try {
    switch (f->format) {
      case AV_PIX_FMT_YUV420P:
      case AV_PIX_FMT_YUVJ420P: {
        const zuv::CudaStream stream = nullptr;
        const int r = f->format == AV_PIX_FMT_YUV420P
                          ? zuv::cuBGRToYUV420P(bgr, f->data, f->width, f->linesize, f->height, zuv::kYuvMemoryHost,
                                                stream)
                          : zuv::cuBGRToYUVJ420P(bgr, f->data, f->width, f->linesize, f->height, zuv::kYuvMemoryHost,
                                                 stream);
        return r == 0;
      }
      case AV_PIX_FMT_NV12:
      case AV_PIX_FMT_CUDA: {
        const int kind = f->format == AV_PIX_FMT_CUDA ? zuv::kYuvMemoryCuda : zuv::kYuvMemoryHost;
        // NV12 has no separate full-range format, so the frame's color_range tag decides between
        // the two kernels. The caller has to set it before the call.
        if (f->color_range == AVCOL_RANGE_JPEG) {
          zuv::cuBGRToNVJ12(bgr, f->data[0], f->data[1], f->width, f->linesize[0], f->height, kind,
                            zuv::CudaStream{nullptr});
        } else {
          zuv::cuBGRToNV12(bgr, f->data[0], f->data[1], f->width, f->linesize[0], f->height, kind,
                           zuv::CudaStream{nullptr});
        }
        return true;
      }
      // No direct kernel for this format: the image is downloaded and converted on the CPU. The
      // slot then points to a new frame, so other holders of the old frame do not see the picture.
      default: {
        cv::Mat host;
        bgr.download(host);
        FramePtr out = MatToFrame(host, f->format);
        if (!out) return false;
        slot = out;
        return true;
      }
    }
  } catch (const cv::Exception& e) {
    LOG(ERROR) << "GPU image to frame failed: " << e.what();
    return false;
  }
}

bool FrameConversion::UMatToFrame(const cv::UMat& bgr, FramePtr& slot) {
  if (!slot || bgr.empty() || bgr.type() != CV_8UC3) return false;
  AVFrame* f = slot.get();
  if (bgr.cols != f->width || bgr.rows != f->height) return false;
  if (f->format == AV_PIX_FMT_CUDA) {
    // Its planes are CUDA device memory, which no OpenCL kernel can write.
    LOG(ERROR) << "an OpenCL image cannot fill a CUDA frame";
    return false;
  }
  try {
    // Starts as a failure, so a format without a case below reaches the host conversion just as a
    // failed kernel does.
    int32_t r = zuv::kYuvBadArgument;
    switch (f->format) {
      case AV_PIX_FMT_YUV420P:
      case AV_PIX_FMT_YUVJ420P: {
        const int32_t sizes[3] = {f->linesize[0], f->linesize[1], f->linesize[2]};
        r = f->format == AV_PIX_FMT_YUV420P
                ? zuv::oclBGRToYUV420P(bgr, f->data[0], f->data[1], f->data[2], f->width, sizes, f->height,
                                       zuv::kYuvHostMemory)
                : zuv::oclBGRToYUVJ420P(bgr, f->data[0], f->data[1], f->data[2], f->width, sizes, f->height,
                                        zuv::kYuvHostMemory);
        break;
      }
      case AV_PIX_FMT_NV12:
        r = f->color_range == AVCOL_RANGE_JPEG
                ? zuv::oclBGR2YUVJ420sp(bgr, f->data[0], f->data[1], f->width, f->linesize[0], f->height,
                                        zuv::kYuvHostMemory)
                : zuv::oclBGR2YUV420sp(bgr, f->data[0], f->data[1], f->width, f->linesize[0], f->height,
                                       zuv::kYuvHostMemory);
        break;
      default:
        break;
    }
    if (r == zuv::kYuvOk) return true;
    // Other formats, and no usable OpenCL device: convert on the host.
    cv::Mat host = bgr.getMat(cv::ACCESS_READ).clone();
    // The slot is replaced only after a successful conversion; on failure the caller keeps the
    // frame it passed in.
    FramePtr out = MatToFrame(host, f->format);
    if (!out) return false;
    // Carries timestamps and other properties from the old frame to its replacement, as a direct
    // fill would have kept them.
    av_frame_copy_props(out.get(), f);
    slot = out;
    return true;
  } catch (const cv::Exception& e) {
    LOG(ERROR) << "OpenCL image to frame failed: " << e.what();
    return false;
  }
}

// Gives 8 for NV12 and 10 for P010LE. An unknown format gives 0, which the "> 8" test in
// DownloadCudaFrame treats as not deep.
int FrameConversion::GetPixelFormatDepth(int format) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
  return desc ? desc->comp[0].depth : 0;
}

int FrameConversion::GetFrameDepth(const FramePtr& frame) {
  if (!frame) return 0;
  // The descriptor of the CUDA format has no components, so asking it directly would give 0; the
  // frames context knows the real sample format.
  if (frame->format == AV_PIX_FMT_CUDA && frame->hw_frames_ctx) {
    return GetPixelFormatDepth(reinterpret_cast<const AVHWFramesContext*>(frame->hw_frames_ctx->data)->sw_format);
  }
  return GetPixelFormatDepth(frame->format);
}

}  // namespace util
}  // namespace atelier
