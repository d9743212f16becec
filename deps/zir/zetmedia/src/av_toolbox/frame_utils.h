#pragma once

// Making, copying and examining FFmpeg frames. Every frame handed out is
// owned by a shared pointer whose deleter calls av_frame_free.

#include <cstdint>
#include <memory>

struct AVFrame;
struct AVBufferRef;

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
