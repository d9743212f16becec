/*
 * Declares a demuxer that is opened, read with NextPacket and closed, with the format context and
 * URL held by its base class. Open fills in the stream indexes, and the stream getters resolve
 * them against the format context on each call. Interrupt is meant to reach a call blocked in
 * another thread, so the state it touches is under the mutex.
 */
#pragma once

// The libavformat demuxer: opens a URL or a custom byte source (optionally
// behind a read-ahead buffer), picks the best streams, converts MP4-style
// H.264/HEVC packets to Annex B and times raw H.264 streams.

#include <memory>
#include <mutex>
#include <string>

#include "av_toolbox/format_demuxer.h"

struct AVIOContext;

namespace kor {

class BSFFilter;

class AVDemuxer : public FormatDemuxer {
 public:
  explicit AVDemuxer(const std::string& url);
  ~AVDemuxer() override;

  int Open(const DemuxerOptions* options, std::shared_ptr<IOSource> custom_source) override;
  void ResetBuffer() override;
  AVStream* GetVideoStream() override { return StreamAt(video_index_); }
  AVStream* GetAudioStream() override { return StreamAt(audio_index_); }
  AVStream* GetDataStream() override { return StreamAt(data_index_); }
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
  // Asks for presence only, with no place to store the value.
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
  // Static because FFmpeg takes a plain function pointer; the object arrives through `opaque`.
  static int InterruptCallback(void* opaque);
  AVStream* StreamAt(int index) const;
  int ReadPacket(std::shared_ptr<AVPacket>& packet);

  double framerate_ = 30.0;
  bool closed_ = false;
  // Set at the first end of file when a filter is in use, cleared by Seek.
  bool draining_ = false;
  bool interrupted_ = false;
  // Negative until Open finds a stream, so the getters return null before that.
  int video_index_ = AVERROR_STREAM_NOT_FOUND;
  int audio_index_ = AVERROR_STREAM_NOT_FOUND;
  int data_index_ = AVERROR_STREAM_NOT_FOUND;
  int subtitle_index_ = AVERROR_STREAM_NOT_FOUND;
  std::shared_ptr<BSFFilter> bsf_;
  // Keeps the source alive for avio_; guarded by mutex_, like interrupted_.
  std::shared_ptr<IOSource> io_;
  AVIOContext* avio_ = nullptr;  // custom I/O context over io_
  std::mutex mutex_;
  bool raw_h264_ = false;
  // Raw H.264 video packets read so far, from which their timestamps are computed.
  int64_t frame_count_ = 0;
};

}  // namespace kor
