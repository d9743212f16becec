#pragma once

// Making, copying and examining FFmpeg frames. Every frame handed out is
// owned by a shared pointer whose deleter calls av_frame_free.

#include <cstdint>
#include <memory>

struct AVFrame;
struct AVBufferRef;
struct AVBufferPool;

namespace kor {

using AVFramePtr = std::shared_ptr<AVFrame>;

// Wraps a frame in an owning shared pointer (frees it if that fails).
std::shared_ptr<AVFrame> WrapAVFrame(AVFrame* frame);

std::shared_ptr<AVFrame> NewAVFrame();
std::shared_ptr<AVFrame> NewVideoAVFrame(int width, int height, int pixel_format, int align);
std::shared_ptr<AVFrame> NewSilentAudioAVFrame(uint64_t channel_layout, int sample_rate, int sample_count,
                                               int sample_format);
std::shared_ptr<AVFrame> NewHwAVFrame(AVBufferRef* hw_frames_ctx);
std::shared_ptr<AVFrame> CloneAVFrame(const std::shared_ptr<AVFrame>& frame);

// The frame itself when its planes have no spare bytes at line ends (or
// its format is not planar YUV), else a packed copy with the same props.
std::shared_ptr<AVFrame> MakePackedAVFrame(const std::shared_ptr<AVFrame>& frame);

// Video frames of one size and format over the buffers of a pool: a
// frame's buffer goes back to the pool when its last reference does (the
// encoder is done with it), so that a stream of large frames does not map
// and fault in fresh memory for every frame, as a decoder's frames do not.
// The planes are laid out as NewVideoAVFrame lays them out for `align`.
//
//   kor::VideoFramePool pool(3840, 1920, AV_PIX_FMT_YUV420P, 32);
//   auto frame = pool.NewFrame();   // null if the memory runs out
class VideoFramePool {
 public:
  VideoFramePool(int width, int height, int pixel_format, int align);
  // Buffers still out are freed as they come back.
  ~VideoFramePool();
  VideoFramePool(const VideoFramePool&) = delete;
  VideoFramePool& operator=(const VideoFramePool&) = delete;

  std::shared_ptr<AVFrame> NewFrame();
  int Width() const { return width_; }
  int Height() const { return height_; }
  int PixelFormat() const { return pixel_format_; }

 private:
  int width_, height_, pixel_format_, align_;
  AVBufferPool* pool_ = nullptr;
};

bool IsValidVideoFrame(const std::shared_ptr<AVFrame>& frame);
bool IsValidAudioFrame(const std::shared_ptr<AVFrame>& frame);

int GetPlaneLinesize(int pixel_format, int plane, int width);

// The software pixel format and colour range of a frame (CUDA frames give
// their frames context's software format). False for other hardware frames.
bool GetVideoFrameFormat(const AVFrame* frame, int* pixel_format, int* color_range);

// Copies one plane (0..2) into `dst`, rows `dst_linesize` apart (the
// plane's bytes per line when < 1). The caller provides the room.
bool CopyVideoPlane(const AVFrame* frame, uint8_t* dst, int plane, int dst_linesize);

}  // namespace kor
