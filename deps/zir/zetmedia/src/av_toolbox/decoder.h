#pragma once

// Thin send/receive layer over one decoding context. Returns FFmpeg's
// result codes unchanged and logs the cases that matter.

#include <memory>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace kor {

class Decoder {
 public:
  explicit Decoder(std::shared_ptr<AVCodecContext> dec_ctx);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  int Open();
  int SendPacket(const std::shared_ptr<AVPacket>& in_pkt);
  int SendEOF();
  // On success `out` receives a new frame; otherwise it is left alone.
  int ReceiveFrame(std::shared_ptr<AVFrame>& out);
  void Flush();
  std::shared_ptr<AVCodecContext> GetCodecContext() const { return dec_ctx_; }
  void Close();

 private:
  std::shared_ptr<AVCodecContext> dec_ctx_;
  bool first_packet_sent_ = false;
};

}  // namespace kor
