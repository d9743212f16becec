#pragma once

// Raw MJPEG (JPEG images back to back): libavformat probes the input once,
// the whole input is scanned with FFmpeg's MJPEG parser into a frame index
// (offset, size), and packets are then read straight from a byte source by
// frame index, 30 frames per second.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "av_toolbox/format_demuxer.h"

struct AVCodecContext;
struct AVCodecParserContext;
struct AVIOContext;

namespace kor {

// Splits a byte stream into frames with FFmpeg's parser for one codec.
class CodecParser {
 public:
  explicit CodecParser(AVCodecID codec_id);
  ~CodecParser();
  CodecParser(const CodecParser&) = delete;
  CodecParser& operator=(const CodecParser&) = delete;

  bool IsValid() const { return parser_ && codec_ctx_; }
  // Appends one packet per complete frame; pos = the frame's byte offset
  // counted from the first byte ever fed. Null data with size 0 flushes.
  int Parse(const uint8_t* data, int size, std::vector<std::shared_ptr<AVPacket>>& out);
  // Number of complete frames the parser returns for this data.
  int CountFrames(const uint8_t* data, int size);

 private:
  AVCodecParserContext* parser_ = nullptr;
  AVCodecContext* codec_ctx_ = nullptr;
  int64_t total_ = 0;
};

class MjpegDemuxer : public FormatDemuxer {
 public:
  struct Frame {
    int64_t offset = 0;
    int size = 0;
  };

  MjpegDemuxer(const std::string& url, int64_t data_size);
  ~MjpegDemuxer() override;

  int Open(const DemuxerOptions* options, std::shared_ptr<IOSource> custom_source) override;
  void ResetBuffer() override;
  AVStream* GetVideoStream() override;
  AVStream* GetAudioStream() override { return nullptr; }
  AVStream* GetDataStream() override { return nullptr; }
  AVStream* GetStream(unsigned index) override { return index == 0 ? GetVideoStream() : nullptr; }
  AVStream* GetBestStream(AVMediaType type) override {
    return type == AVMEDIA_TYPE_VIDEO ? GetVideoStream() : nullptr;
  }
  int64_t GetVideoDurationMs() override;
  int64_t GetAudioDurationMs() override { return -1; }
  int64_t GetDurationMs() override { return GetVideoDurationMs(); }
  int64_t GetBitRate() override;
  int GetVideoStreamIndex() override { return 0; }
  int GetAudioStreamIndex() override { return AVERROR_STREAM_NOT_FOUND; }
  int GetSubtitleStreamIndex() override { return AVERROR_STREAM_NOT_FOUND; }
  int GetDataStreamIndex() override { return AVERROR_STREAM_NOT_FOUND; }
  bool HasSphericalMapping() override { return false; }
  bool HasStereo3D() override { return false; }
  bool GetSphericalProjection(int*) override { return false; }
  bool GetStereo3DType(int*) override { return false; }
  int GetStreamCount() override { return 1; }
  int NextPacket(std::shared_ptr<AVPacket>& packet) override;
  int Seek(int stream_index, int64_t timestamp, int flags) override;
  void Interrupt() override;
  void Flush() override {}
  void Close() override;

  // The frame index (for tests and tools).
  const std::vector<Frame>& frames() const { return frames_; }

 private:
  static int InterruptCallback(void* opaque);
  int ScanAllFrames();
  int OpenReadIO();

  int64_t data_size_;
  std::shared_ptr<IOSource> custom_source_;
  AVIOContext* probe_avio_ = nullptr;  // custom I/O context of the probe
  int framerate_ = 30;
  bool scanned_ = false;
  std::mutex scan_mutex_;
  std::shared_ptr<IOSource> scan_io_;
  std::vector<Frame> frames_;
  std::mutex probe_mutex_;
  std::shared_ptr<IOSource> probe_io_;
  std::shared_ptr<IOSource> read_io_;
  int64_t pos_ = 0;
  std::mutex read_mutex_;
  int error_ = 0;
  std::atomic<bool> interrupted_{false};
  uint64_t index_ = 0;
  bool closed_ = false;
};

}  // namespace kor
