#pragma once

// Thin send/receive layer over one encoding context.

#include <memory>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace kor {

class AbstractEncoder {
 public:
  virtual ~AbstractEncoder() = default;
  virtual int Open() = 0;
  virtual int SendFrame(const std::shared_ptr<AVFrame>& in_frame) = 0;
  virtual int SendEOF() = 0;
  virtual int ReceivePacket(std::shared_ptr<AVPacket>& out) = 0;
  virtual std::shared_ptr<AVCodecContext> GetCodecContext() = 0;
};

class Encoder : public AbstractEncoder {
 public:
  explicit Encoder(std::shared_ptr<AVCodecContext> ctx);
  ~Encoder() override;
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  int Open() override;
  // Sends a new reference to the frame with its picture type cleared.
  int SendFrame(const std::shared_ptr<AVFrame>& in_frame) override;
  int SendEOF() override;
  // `out` receives the packet, or null on a negative result.
  int ReceivePacket(std::shared_ptr<AVPacket>& out) override;
  std::shared_ptr<AVCodecContext> GetCodecContext() override { return ctx_; }

 private:
  std::shared_ptr<AVCodecContext> ctx_;
  AVPacket* bufferPkt_ = nullptr;
};

}  // namespace kor
