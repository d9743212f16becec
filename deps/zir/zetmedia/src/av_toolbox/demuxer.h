#pragma once

// The demuxer interface and its facade. kor::Demuxer starts with an
// FFmpeg demuxer and, when MJPEG demuxing is enabled and the input turns
// out to be raw MJPEG, reopens it with the frame-index MJPEG demuxer.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

extern "C" {
#include <libavutil/avutil.h>
}

#include "av_toolbox/io_source.h"

struct AVFormatContext;
struct AVPacket;
struct AVStream;

namespace kor {

using DemuxerOptions = std::map<std::string, std::string>;

class IDemuxer {
 public:
  virtual ~IDemuxer() {}
  // `options` may be null; `custom_source` may be null (open the URL).
  virtual int Open(const DemuxerOptions* options, std::shared_ptr<IOSource> custom_source) = 0;
  virtual std::string GetUrl() = 0;
  virtual void SetBuffering(int buffer_size, int read_back_size, BufferIOCallback callback) = 0;
  virtual void ResetBuffer() = 0;
  virtual void SetEnableFastParse(bool enable) = 0;
  virtual AVFormatContext* GetFormatContext() = 0;
  virtual AVStream* GetVideoStream() = 0;
  virtual AVStream* GetAudioStream() = 0;
  virtual AVStream* GetDataStream() = 0;
  virtual bool GetMetadata(const std::string& key, std::string& value) = 0;
  virtual std::map<std::string, std::string> GetAllMetadata() = 0;
  virtual AVStream* GetStream(unsigned index) = 0;
  virtual AVStream* GetBestStream(AVMediaType type) = 0;
  virtual int64_t GetVideoDurationMs() = 0;
  virtual int64_t GetAudioDurationMs() = 0;
  virtual int64_t GetDurationMs() = 0;
  virtual int64_t GetBitRate() = 0;
  virtual int GetVideoStreamIndex() = 0;
  virtual int GetAudioStreamIndex() = 0;
  virtual int GetSubtitleStreamIndex() = 0;
  virtual int GetDataStreamIndex() = 0;
  virtual bool HasSphericalMapping() = 0;
  virtual bool HasStereo3D() = 0;
  virtual bool GetSphericalProjection(int* projection) = 0;
  virtual bool GetStereo3DType(int* type) = 0;
  virtual int GetStreamCount() = 0;
  // 0 and a packet, or a negative error (AVERROR_EOF at the end).
  virtual int NextPacket(std::shared_ptr<AVPacket>& packet) = 0;
  // `timestamp` in the stream's time base; usually AVSEEK_FLAG_BACKWARD.
  virtual int Seek(int stream_index, int64_t timestamp, int flags) = 0;
  // From any thread; final.
  virtual void Interrupt() = 0;
  virtual void Flush() = 0;
  virtual void Close() = 0;
};

class Demuxer {
 public:
  // `data_size`: leading bytes of the input the MJPEG frame scan covers
  // (0 or less: all).
  Demuxer(const std::string& url, int64_t data_size);
  ~Demuxer();
  Demuxer(const Demuxer&) = delete;
  Demuxer& operator=(const Demuxer&) = delete;

  void SetBuffering(int buffer_size, int read_back_size, BufferIOCallback callback);
  void SetEnableFastParse(bool enable);
  void set_enable_mjpeg_demuxer(bool enable);

  int Open(const DemuxerOptions* options = nullptr, std::shared_ptr<IOSource> custom_source = nullptr);

  void ResetBuffer() { demuxer_->ResetBuffer(); }
  AVFormatContext* GetFormatContext() { return demuxer_->GetFormatContext(); }
  AVStream* GetVideoStream() { return demuxer_->GetVideoStream(); }
  AVStream* GetAudioStream() { return demuxer_->GetAudioStream(); }
  AVStream* GetDataStream() { return demuxer_->GetDataStream(); }
  bool GetMetadata(const std::string& key, std::string& value) { return demuxer_->GetMetadata(key, value); }
  std::map<std::string, std::string> GetAllMetadata() { return demuxer_->GetAllMetadata(); }
  AVStream* GetStream(unsigned index) { return demuxer_->GetStream(index); }
  AVStream* GetBestStream(AVMediaType type) { return demuxer_->GetBestStream(type); }
  int64_t GetVideoDurationMs() { return demuxer_->GetVideoDurationMs(); }
  int64_t GetAudioDurationMs() { return demuxer_->GetAudioDurationMs(); }
  int64_t GetDurationMs() { return demuxer_->GetDurationMs(); }
  int64_t GetBitRate() { return demuxer_->GetBitRate(); }
  bool HasSphericalMapping() { return demuxer_->HasSphericalMapping(); }
  bool HasStereo3D() { return demuxer_->HasStereo3D(); }
  bool GetSphericalProjection(int* projection) { return demuxer_->GetSphericalProjection(projection); }
  bool GetStereo3DType(int* type) { return demuxer_->GetStereo3DType(type); }
  int GetStreamCount() { return demuxer_->GetStreamCount(); }
  int NextPacket(std::shared_ptr<AVPacket>& packet) { return demuxer_->NextPacket(packet); }
  int Seek(int stream_index, int64_t timestamp, int flags) { return demuxer_->Seek(stream_index, timestamp, flags); }
  // From any thread; also reaches a demuxer that replaces the first one.
  void Interrupt();
  void Flush() { demuxer_->Flush(); }
  void Close() { demuxer_->Close(); }

  // True when the MJPEG frame-index demuxer serves the input.
  bool IsMjpegDemuxer() const { return is_mjpeg_; }

 private:
  std::shared_ptr<IDemuxer> demuxer_;
  std::string url_;
  int64_t data_size_ = 0;
  bool buffering_ = false;
  int buffer_size_ = 0;
  int read_back_size_ = 0;
  BufferIOCallback callback_;
  bool fast_parse_ = false;
  bool enable_mjpeg_demuxer_ = false;
  bool is_mjpeg_ = false;
  std::mutex mutex_;  // guards the swap of demuxer_ against Interrupt
  bool interrupted_ = false;
};

}  // namespace kor
