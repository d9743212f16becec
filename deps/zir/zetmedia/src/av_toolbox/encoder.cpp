/*
 * Pushes raw frames into one FFmpeg encoding context and pulls compressed packets out. Open comes
 * first, since it allocates the scratch packet that ReceivePacket fills. When SendFrame returns
 * EAGAIN, the caller takes packets out and sends the same frame again; after SendEOF, packets are
 * drained until AVERROR_EOF.
 */
#include "av_toolbox/encoder.h"

#include "av_toolbox/ffmpeg_setup.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/packet_utils.h"
#include "llog/llog.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kor {

Encoder::Encoder(std::shared_ptr<AVCodecContext> ctx) : ctx_(std::move(ctx)) {}

Encoder::~Encoder() {
  av_packet_free(&bufferPkt_);
  ctx_.reset();
}

int Encoder::Open() {
  const int r = avcodec_open2(ctx_.get(), ctx_->codec, nullptr);
  if (r < 0) {
    LOG(ERROR) << "avcodec open encoder:" << avcodec_get_name(ctx_->codec_id) << " failed:" << AVErrorToString(r);
  }
  // Allocated even when the open failed, and kept on a repeated Open so the earlier packet does
  // not leak.
  if (!bufferPkt_) bufferPkt_ = av_packet_alloc();
  CHECK(bufferPkt_ != nullptr);
  return r;
}

int Encoder::SendFrame(const std::shared_ptr<AVFrame>& in_frame) {
  CHECK(in_frame != nullptr);
  auto frame = CloneAVFrame(in_frame);
  // A type left over from decoding, such as I, would be taken as a request to the encoder.
  // Clearing it on the clone leaves the choice to the encoder and the caller's frame unchanged.
  frame->pict_type = AV_PICTURE_TYPE_NONE;
  const int r = avcodec_send_frame(ctx_.get(), frame.get());
  if (r == AVERROR(EAGAIN)) {
    LOG(WARNING) << "send frame err EAGAIN, you should receive pkt first";
  } else if (r < 0) {
    LOG(WARNING) << "send frame err:" << AVErrorToString(r);
  }
  return r;
}

int Encoder::SendEOF() { return avcodec_send_frame(ctx_.get(), nullptr); }

int Encoder::ReceivePacket(std::shared_ptr<AVPacket>& out) {
  if (!bufferPkt_) {  // not opened
    out = nullptr;
    return AVERROR(EINVAL);
  }
  auto packet = NewPacket();
  const int r = avcodec_receive_packet(ctx_.get(), bufferPkt_);
  if (r >= 0) {
    // The output takes its own reference to the data, so releasing the scratch packet readies it
    // for the next call without freeing what the caller holds.
    av_packet_ref(packet.get(), bufferPkt_);
    av_packet_unref(bufferPkt_);
    out = packet;
  } else {
    out = nullptr;
    if (r != AVERROR(EAGAIN)) LOG(WARNING) << "receive pkt warning:" << AVErrorToString(r);
  }
  return r;
}

}  // namespace kor
