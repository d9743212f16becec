#pragma once

// What the libavformat-based demuxers share: the URL, the format context,
// the fast-parse switch and the buffering settings, metadata lookups, the
// byte source an open reads through, and stream-level helpers.

#include <map>
#include <memory>
#include <string>

#include "av_toolbox/demuxer.h"

struct AVDictionary;

namespace kor {

class FormatDemuxer : public IDemuxer {
 public:
  explicit FormatDemuxer(const std::string& url) : url_(url) {}

  std::string GetUrl() override { return url_; }
  void SetBuffering(int buffer_size, int read_back_size, BufferIOCallback callback) override;
  void SetEnableFastParse(bool enable) override { fast_parse_ = enable; }
  AVFormatContext* GetFormatContext() override { return fmt_ctx_; }
  bool GetMetadata(const std::string& key, std::string& value) override;
  std::map<std::string, std::string> GetAllMetadata() override;

 protected:
  // With buffering set: `custom_source`, or the URL when there is none,
  // behind a read-ahead buffer. Otherwise `custom_source` (null: none).
  std::shared_ptr<IOSource> BufferedSource(const std::shared_ptr<IOSource>& custom_source) const;

  std::string url_;
  AVFormatContext* fmt_ctx_ = nullptr;
  bool fast_parse_ = false;
  bool buffering_ = false;
  int buffer_size_ = 0;
  int read_back_size_ = 0;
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
// avformat_find_stream_info, the refusals of a whitelist set by
// PrepareStreamInfo logged as verbose lines.
int FindStreamInfo(AVFormatContext* ctx);
}  // namespace demux_util

}  // namespace kor
