#pragma once

// Converts decoded video frames to another size and pixel format.

#include <memory>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct AVFrame;
struct SwsContext;

namespace kor {

class Scaler {
 public:
  Scaler(int dst_width, int dst_height, AVPixelFormat dst_format, int flags);
  ~Scaler();
  Scaler(const Scaler&) = delete;
  Scaler& operator=(const Scaler&) = delete;

  // Makes the context from the first source frame's geometry and format;
  // later frames must match it. Returns whether a context exists.
  bool Init(const std::shared_ptr<AVFrame>& src);
  // sws_scale's result (output slice height) or a negative FFmpeg error;
  // `out` is the scaled frame with the source's properties, or null.
  int ScaleFrame(const std::shared_ptr<AVFrame>& src, std::shared_ptr<AVFrame>& out);

 private:
  int dst_width_;
  int dst_height_;
  int flags_;
  AVPixelFormat dst_format_;
  SwsContext* ctx_ = nullptr;
  int src_width_ = 0;
  int src_height_ = 0;
  int src_format_ = AV_PIX_FMT_NONE;
};

}  // namespace kor
