/*
 * Wraps one libswscale context that turns frames of one source geometry into a fixed target size
 * and format. Init must succeed before ScaleFrame, which checks each frame against the geometry
 * Init recorded and hands out a newly allocated picture.
 */
#include "av_toolbox/scaler.h"

#include "av_toolbox/ffmpeg_setup.h"
#include "av_toolbox/frame_utils.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace kor {

Scaler::Scaler(int dst_width, int dst_height, AVPixelFormat dst_format, int flags)
    : dst_width_(dst_width), dst_height_(dst_height), flags_(flags), dst_format_(dst_format) {}

Scaler::~Scaler() { sws_freeContext(ctx_); }

bool Scaler::Init(const std::shared_ptr<AVFrame>& src) {
  // An existing context is kept: a second call with a different frame still returns true and
  // leaves the recorded geometry alone. A null first frame gives false.
  if (!ctx_ && src) {
    ctx_ = sws_getContext(src->width, src->height, static_cast<AVPixelFormat>(src->format), dst_width_, dst_height_,
                          dst_format_, flags_, nullptr, nullptr, nullptr);
    if (ctx_) {
      src_width_ = src->width;
      src_height_ = src->height;
      src_format_ = src->format;
    }
  }
  return ctx_ != nullptr;
}

int Scaler::ScaleFrame(const std::shared_ptr<AVFrame>& src, std::shared_ptr<AVFrame>& out) {
  // A frame of another geometry than the context's would read past its
  // planes: refuse it.
  if (!ctx_ || !src || src->width != src_width_ || src->height != src_height_ || src->format != src_format_) {
    LOG(ERROR) << "scale err:" << AVErrorToString(AVERROR(EINVAL));
    out = nullptr;
    return AVERROR(EINVAL);
  }
  auto dst = NewVideoAVFrame(dst_width_, dst_height_, dst_format_, 32);
  const int r = sws_scale(ctx_, src->data, src->linesize, 0, src->height, dst->data, dst->linesize);
  if (r < 0) {
    LOG(ERROR) << "scale err:" << AVErrorToString(r);
    out = nullptr;
    return r;
  }
  // sws_scale writes pixels only; the timestamp and other properties are carried over here.
  av_frame_copy_props(dst.get(), src.get());
  out = dst;
  return r;
}

}  // namespace kor
