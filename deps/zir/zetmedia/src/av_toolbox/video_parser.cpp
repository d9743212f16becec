/*
 * Takes a screenshot by seeking back to a key frame, reading on to the first video packet and
 * decoding just that packet. Open must come first, as it creates the demuxer that ScreenshotAt
 * moves around; each screenshot uses a decoder of its own.
 */
#include "av_toolbox/video_parser.h"

#include "av_toolbox/codec_utils.h"
#include "av_toolbox/decoder.h"
#include "av_toolbox/demuxer.h"
#include "llog/llog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

namespace kor {

VideoParser::VideoParser(const std::string& path) : path_(path) {}

VideoParser::~VideoParser() = default;

bool VideoParser::Open() {
  demuxer_ = std::make_shared<Demuxer>(path_, 0);
  return demuxer_->Open(nullptr, nullptr) == 0;
}

int VideoParser::ScreenshotAt(int64_t ms, std::shared_ptr<AVFrame>& out) {
  if (!demuxer_) return -1;
  AVStream* video_stream = demuxer_->GetVideoStream();
  if (!video_stream) return -1;
  // Seeking works in stream units: with a time base of 1/90000, 500 ms becomes 45000.
  const int64_t ts = av_rescale_q(ms, AVRational{1, 1000}, video_stream->time_base);
  if (demuxer_->Seek(video_stream->index, ts, AVSEEK_FLAG_BACKWARD) < 0) return -2;

  auto decode_ctx = NewAVDecodeContextFromID(video_stream->codecpar->codec_id);
  if (!decode_ctx) return -3;
  CHECK(avcodec_parameters_to_context(decode_ctx.get(), video_stream->codecpar) == 0);
  decode_ctx->pkt_timebase = video_stream->time_base;
  Decoder decoder(decode_ctx);
  if (decoder.Open() < 0) return -3;

  std::shared_ptr<AVPacket> packet;
  for (;;) {
    packet.reset();
    const int r = demuxer_->NextPacket(packet);
    if (r == AVERROR(EAGAIN)) continue;  // the bitstream filter wants more input
    if (r < 0) {
      packet.reset();
      break;
    }
    // Packets of other streams, such as audio, are skipped.
    if (packet && packet->stream_index == video_stream->index) break;
  }
  if (!packet || packet->stream_index != video_stream->index) return -3;

  decoder.SendPacket(packet);
  // Ending the input at once makes the decoder hand out its frame now instead of holding it back
  // for more packets.
  decoder.SendEOF();
  std::shared_ptr<AVFrame> frame;
  if (decoder.ReceiveFrame(frame) != 0 || !frame) return -3;
  if (frame->pts == AV_NOPTS_VALUE) frame->pts = frame->best_effort_timestamp;
  // Callers get milliseconds, so the stream time is converted back.
  if (frame->pts != AV_NOPTS_VALUE) frame->pts = av_rescale_q(frame->pts, video_stream->time_base, AVRational{1, 1000});
  out = frame;
  return 0;
}

}  // namespace kor
