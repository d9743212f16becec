/*
 * Pushes compressed packets into one FFmpeg decoding context and pulls decoded frames out. Callers
 * run Open, then SendPacket and ReceiveFrame in turn, and finish with SendEOF, draining until
 * AVERROR_EOF. The context may have other owners, so Close drops just this object's reference; the
 * open, send and receive calls need that reference and must come before it.
 */
#include "av_toolbox/decoder.h"

#include <cstring>

#include "av_toolbox/ffmpeg_setup.h"
#include "av_toolbox/frame_utils.h"
#include "llog/llog.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kor {

Decoder::Decoder(std::shared_ptr<AVCodecContext> dec_ctx) : dec_ctx_(std::move(dec_ctx)) {
  CHECK(dec_ctx_ != nullptr);
}

Decoder::~Decoder() { Close(); }

int Decoder::Open() {
  // Read before avcodec_open2, because afterwards the field may already hold the replaced format.
  const AVPixelFormat pix_fmt = dec_ctx_->pix_fmt;
  const int r = avcodec_open2(dec_ctx_.get(), dec_ctx_->codec, nullptr);
  if (r >= 0) {
    // The software HEVC decoder resets the format the caller chose.
    if (dec_ctx_->codec && dec_ctx_->codec->name && std::strcmp(dec_ctx_->codec->name, "hevc") == 0) {
      dec_ctx_->pix_fmt = pix_fmt;
    }
  } else {
    LOG(ERROR) << "avcodec open failed:" << AVErrorToString(r);
  }
  return r;
}

int Decoder::SendPacket(const std::shared_ptr<AVPacket>& in_pkt) {
  CHECK(in_pkt != nullptr);
  // A first packet without the key flag is logged but still sent. The flag is set before the send,
  // so a retry after EAGAIN is not checked again.
  if (!first_packet_sent_) {
    if (!(in_pkt->flags & AV_PKT_FLAG_KEY)) LOG(ERROR) << "first packet send to decoder is not key frame";
    first_packet_sent_ = true;
  }
  const int r = avcodec_send_packet(dec_ctx_.get(), in_pkt.get());
  if (r == 0) return 0;
  if (r == AVERROR(EAGAIN)) {
    LOG(VERBOSE) << "send_packet error EAGAIN";
  } else {
    LOG(ERROR) << "send_packet err, code:" << r << ", desc:" << AVErrorToString(r);
  }
  return r;
}

int Decoder::SendEOF() { return avcodec_send_packet(dec_ctx_.get(), nullptr); }

int Decoder::ReceiveFrame(std::shared_ptr<AVFrame>& out) {
  auto frame = NewAVFrame();
  const int r = avcodec_receive_frame(dec_ctx_.get(), frame.get());
  if (r == 0) {
    out = frame;
  } else if (r != AVERROR(EAGAIN) && r != AVERROR_EOF) {
    LOG(ERROR) << "receive frame err, code" << r << " , desc:" << AVErrorToString(r);
  }
  return r;
}

void Decoder::Flush() {
  // Flushing drops the reference frames, so the next packet counts as a first one and should again
  // be a key frame.
  first_packet_sent_ = false;
  if (dec_ctx_) avcodec_flush_buffers(dec_ctx_.get());
}

void Decoder::Close() { dec_ctx_.reset(); }

}  // namespace kor
