#pragma once

// Pictures between decoded frames (FFmpeg AVFrame), packed 8-bit BGR
// matrices (cv::Mat CV_8UC3) and frames of another pixel format.
//
//   auto bgr = atelier::util::FrameConversion::FrameToMat(frame);        // 4:2:0, NV12, 4:2:2 full range
//   auto nv12 = atelier::util::FrameConversion::MatToFrame(*bgr, AV_PIX_FMT_NV12);
//   auto p10 = atelier::util::FrameConversion::ConvertFrameToFormat(frame, AV_PIX_FMT_YUV422P10LE);
//
// Plain 4:2:0 and NV12 conversions run through libyuv (BT.601 limited range
// unless the format says full range); every other pair goes through a
// bilinear kor::Scaler taken from the process-wide ScalerPool. An empty
// shared pointer means "no picture". Sizes never change.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct AVFrame;

namespace cv {
class Mat;
class UMat;
namespace cuda {
class GpuMat;
}
}  // namespace cv

namespace kor {
class Scaler;
}

namespace atelier {

// Up to `capacity` scalers, found by the exact source format and size and
// the target format and size, evicted first-in first-out. Safe to share
// between threads: finding, evicting and creating are serialised, and a
// scaler taken with Acquire serves one conversion at a time.
class ScalerPool {
 public:
  static constexpr int kDefaultCapacity = 5;

  // A scaler held for one conversion: nobody else scales with it until the
  // lease ends. Empty (scaler null) when no scaler could be set up.
  struct Lease {
    std::shared_ptr<kor::Scaler> scaler;
    std::shared_ptr<std::mutex> in_use;  // outlives an eviction
    std::unique_lock<std::mutex> lock;
  };

  explicit ScalerPool(int capacity = kDefaultCapacity);

  // The pooled scaler from `src`'s format and size to `dst`'s, made and
  // pooled when missing (evicting the oldest entry when full). Null when
  // swscale cannot convert between the two: such a scaler is not pooled.
  // The caller serialises its use; Acquire does it for it.
  std::shared_ptr<kor::Scaler> GetScaler(const std::shared_ptr<AVFrame>& src, const AVFrame& dst);
  Lease Acquire(const std::shared_ptr<AVFrame>& src, int dst_width, int dst_height, int dst_format);
  // The matching pooled scaler, or null. Does not reorder the entries.
  std::shared_ptr<kor::Scaler> FindScaler(const AVFrame& src, const AVFrame& dst);
  // Drops the oldest entry (a holder of its scaler keeps it alive).
  void EvictOldest();

  int Size() const;
  // How many scalers this pool has set up so far.
  int64_t CreatedCount() const;

  // The pool of every conversion in the process.
  static ScalerPool& Shared();

 private:
  struct Entry {
    std::shared_ptr<kor::Scaler> scaler;
    std::shared_ptr<std::mutex> in_use;
    int dst_format;
    int dst_width;
    int dst_height;
    int src_format;
    int src_width;
    int src_height;
  };
  struct Target {
    int width;
    int height;
    int format;
  };
  // With mutex_ held.
  void EvictOldestLocked();
  const Entry* Find(const AVFrame& src, const Target& dst) const;
  const Entry* FindOrCreate(const std::shared_ptr<AVFrame>& src, const Target& dst);

  int capacity_;
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  int64_t created_ = 0;
};

namespace util {

class FrameConversion {
 public:
  using FramePtr = std::shared_ptr<AVFrame>;
  using MatPtr = std::shared_ptr<cv::Mat>;

  // The frame in `format` at the same size. The very same frame when it is
  // already in that format; empty for VideoToolbox frames, for CUDA frames
  // without a frames context or that cannot be downloaded, and when the
  // scale fails. CUDA frames are downloaded as NV12 (8-bit), P016LE (for
  // 16-bit targets) or P010LE first.
  static FramePtr ConvertFrameToFormat(const FramePtr& frame, int format);

  // A new BGR matrix of the frame (YUV420P, YUVJ420P: limited-range
  // matrix; YUVJ422P: full range; NV12: limited); empty for other formats.
  static MatPtr FrameToMat(const FramePtr& frame);
  // A new frame of a BGR matrix in YUV420P, YUVJ420P (full range), NV12,
  // RGB24, BGR24 or YUV422P10LE (through a pooled scaler); empty for any other target
  // (CUDA frames need a frames context the matrix does not bring) and for
  // matrices that are not CV_8UC3.
  static FramePtr MatToFrame(const cv::Mat& bgr, int format);

  // Fills the frame in `slot` from a BGR device image: YUV420P, YUVJ420P,
  // NV12 in host memory or a CUDA frame's planes on the GPU; any other
  // format is converted on the host and replaces the frame in the slot.
  // False when nothing was filled (no CUDA, empty image or slot).
  static bool GpuMatToFrame(const cv::cuda::GpuMat& bgr, FramePtr& slot);
  // The same from an OpenCL image (host-memory frames; a failing OpenCL
  // conversion falls back to the CPU one). CUDA frames are refused.
  static bool UMatToFrame(const cv::UMat& bgr, FramePtr& slot);

  // Bit depth of the format's first component (0 when unknown).
  static int GetPixelFormatDepth(int format);
  // The same for a frame; a CUDA frame answers for its software format.
  static int GetFrameDepth(const FramePtr& frame);

  // Member forms for holders of a conversion object.
  FramePtr convertFrameToFormat(const FramePtr& frame, int format) const { return ConvertFrameToFormat(frame, format); }
  MatPtr frameToMat(const FramePtr& frame) const { return FrameToMat(frame); }
  FramePtr matToFrame(const cv::Mat& bgr, int format) const { return MatToFrame(bgr, format); }
};

}  // namespace util
}  // namespace atelier
