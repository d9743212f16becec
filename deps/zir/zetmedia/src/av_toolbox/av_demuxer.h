#pragma once

// The libavformat demuxer: opens a URL or a custom byte source (optionally
// behind a read-ahead buffer), picks the best streams, converts MP4-style
// H.264/HEVC packets to Annex B and times raw H.264 streams.

#include <memory>
#include <mutex>
#include <string>

#include "av_toolbox/demuxer.h"

struct AVDictionary;
struct AVIOContext;

namespace kor {

class BSFFilter;

class AVDemuxer : public IDemuxer {
 public:
  explicit AVDemuxer(const std::string& url);
  ~AVDemuxer() override;

  int Open(const DemuxerOptions* options, std::shared_ptr<IOSource> custom_source) override;
  std::string GetUrl() override { return url_; }
  void SetBuffering(int buffer_size, int read_back_size, BufferIOCallback callback) override;
  void ResetBuffer() override;
  void SetEnableFastParse(bool enable) override { fast_parse_ = enable; }
  AVFormatContext* GetFormatContext() override { return fmt_ctx_; }
  AVStream* GetVideoStream() override { return StreamAt(video_index_); }
  AVStream* GetAudioStream() override { return StreamAt(audio_index_); }
  AVStream* GetDataStream() override { return StreamAt(data_index_); }
  bool GetMetadata(const std::string& key, std::string& value) override;
  std::map<std::string, std::string> GetAllMetadata() override;
  AVStream* GetStream(unsigned index) override;
  AVStream* GetBestStream(AVMediaType type) override;
  int64_t GetVideoDurationMs() override;
  int64_t GetAudioDurationMs() override;
  int64_t GetDurationMs() override;
  int64_t GetBitRate() override;
  int GetVideoStreamIndex() override { return video_index_; }
  int GetAudioStreamIndex() override { return audio_index_; }
  int GetSubtitleStreamIndex() override { return subtitle_index_; }
  int GetDataStreamIndex() override { return data_index_; }
  bool HasSphericalMapping() override { return GetSphericalProjection(nullptr); }
  bool HasStereo3D() override { return GetStereo3DType(nullptr); }
  bool GetSphericalProjection(int* projection) override;
  bool GetStereo3DType(int* type) override;
  int GetStreamCount() override;
  int NextPacket(std::shared_ptr<AVPacket>& packet) override;
  int Seek(int stream_index, int64_t timestamp, int flags) override;
  void Interrupt() override;
  void Flush() override;
  void Close() override;

 private:
  static int InterruptCallback(void* opaque);
  AVStream* StreamAt(int index) const;
  int ReadPacket(std::shared_ptr<AVPacket>& packet);

  bool buffering_ = false;
  int buffer_size_ = 0;
  int read_back_size_ = 0;
  double framerate_ = 30.0;
  bool fast_parse_ = false;
  bool closed_ = false;
  bool draining_ = false;
  bool interrupted_ = false;
  int video_index_ = AVERROR_STREAM_NOT_FOUND;
  int audio_index_ = AVERROR_STREAM_NOT_FOUND;
  int data_index_ = AVERROR_STREAM_NOT_FOUND;
  int subtitle_index_ = AVERROR_STREAM_NOT_FOUND;
  std::string url_;
  AVFormatContext* fmt_ctx_ = nullptr;
  std::shared_ptr<BSFFilter> bsf_;
  std::shared_ptr<IOSource> io_;
  AVIOContext* avio_ = nullptr;  // custom I/O context over io_
  std::mutex mutex_;
  bool raw_h264_ = false;
  int64_t frame_count_ = 0;
  BufferIOCallback callback_;
};

// Stream-level helpers shared by the demuxers.
namespace demux_util {
bool GetMetadata(AVFormatContext* ctx, const std::string& key, std::string& value);
std::map<std::string, std::string> GetAllMetadata(AVFormatContext* ctx);
// Duration of `stream` in ms, -1 when unknown.
int64_t StreamDurationMs(const AVStream* stream);
// First int of the stream side data of `type` (spherical: projection,
// stereo 3D: type); false when absent.
bool StreamSideDataInt(const AVStream* stream, int type, int* value);
// The options of an open: the caller's, "framerate" and the network options.
AVDictionary* OpenOptions(const DemuxerOptions* options, const std::string& framerate, bool with_timeout);
// After the input is open: a short analysis, and for an MP4 read only for
// its packets, no decoders beyond the text and audio ones.
void PrepareStreamInfo(AVFormatContext* ctx, bool fast_parse);
}  // namespace demux_util

}  // namespace kor
