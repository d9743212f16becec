/*
 * Holds the settings and helpers that demuxers built on libavformat have in common. BufferedSource
 * picks what an open reads through, and OpenOptions builds the dictionary for it. Once the input
 * is open, PrepareStreamInfo sets the analysis limits on the context, and FindStreamInfo must run
 * after it for them to count.
 */
#include "av_toolbox/format_demuxer.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
}

#include "av_toolbox/ffmpeg_setup.h"
#include "llog/llog.h"

namespace kor {

void FormatDemuxer::SetBuffering(int buffer_size, int read_back_size, BufferIOCallback callback) {
  buffer_size_ = buffer_size;
  read_back_size_ = read_back_size;
  callback_ = std::move(callback);
  buffering_ = true;
}

bool FormatDemuxer::GetMetadata(const std::string& key, std::string& value) {
  return demux_util::GetMetadata(fmt_ctx_, key, value);
}

std::map<std::string, std::string> FormatDemuxer::GetAllMetadata() { return demux_util::GetAllMetadata(fmt_ctx_); }

std::shared_ptr<IOSource> FormatDemuxer::BufferedSource(const std::shared_ptr<IOSource>& custom_source) const {
  if (buffering_) {
    LOG(INFO) << "enable buffering, buffer size: " << buffer_size_ << ", reserved back read size: " << read_back_size_;
    std::shared_ptr<IOSource> inner;
    if (custom_source) {
      LOG(INFO) << "use buffered custom iosource demux.";
      inner = custom_source;
    } else {
      // The read-ahead buffer needs a source beneath it, so a plain URL gets one here.
      inner = std::make_shared<AVIOSource>(url_, true, AVIO_FLAG_READ);
    }
    return std::make_shared<BufferedIOSource>(inner, buffer_size_, read_back_size_, callback_, true);
  }
  if (custom_source) LOG(INFO) << "use custom iosource demux.";
  return custom_source;
}

namespace demux_util {

bool GetMetadata(AVFormatContext* ctx, const std::string& key, std::string& value) {
  // Cleared first, so a miss leaves no old text behind. The return value tells a missing key from
  // one whose value is empty.
  value.clear();
  if (!ctx) return false;
  // Flags of 0 match the whole key without regard to case.
  const AVDictionaryEntry* entry = av_dict_get(ctx->metadata, key.c_str(), nullptr, 0);
  if (!entry) return false;
  value = entry->value ? entry->value : "";
  return true;
}

std::map<std::string, std::string> GetAllMetadata(AVFormatContext* ctx) {
  std::map<std::string, std::string> all;
  if (!ctx) return all;
  const AVDictionaryEntry* entry = nullptr;
  // With AV_DICT_IGNORE_SUFFIX the empty key matches each entry, and passing the previous entry
  // moves the search on. If a key repeats, the later value wins.
  while ((entry = av_dict_get(ctx->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
    all[entry->key] = entry->value ? entry->value : "";
  }
  return all;
}

int64_t StreamDurationMs(const AVStream* stream) {
  if (!stream || stream->duration < 0) return -1;  // AV_NOPTS_VALUE is negative too
  // Converts ticks to milliseconds: 180000 ticks of 1/90000 s give 2000.
  return av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000});
}

bool StreamSideDataInt(const AVStream* stream, int type, int* value) {
  if (!stream) return false;
  size_t size = 0;
  const uint8_t* data = av_stream_get_side_data(stream, static_cast<AVPacketSideDataType>(type), &size);
  // Data too short to hold an int counts as absent. The caller may pass a null value to ask only
  // whether the data is there.
  if (!data || size < sizeof(int)) return false;
  if (value) *value = *reinterpret_cast<const int*>(data);
  return true;
}

// The caller owns the returned dictionary and has to release it with av_dict_free.
AVDictionary* OpenOptions(const DemuxerOptions* options, const std::string& framerate, bool with_timeout) {
  AVDictionary* dict = nullptr;
  if (options) {
    for (const auto& kv : *options) av_dict_set(&dict, kv.first.c_str(), kv.second.c_str(), 0);
  }
  // Set after the caller's options, so it replaces any "framerate" among them.
  av_dict_set(&dict, "framerate", framerate.c_str(), 0);
  SetNetworkInputOptions(&dict, with_timeout);
  return dict;
}

void PrepareStreamInfo(AVFormatContext* ctx, bool fast_parse) {
  // Counted in microseconds, so analysis covers at most one second of the stream.
  ctx->max_analyze_duration = 1000000;
  if (fast_parse && ctx->iformat && ctx->iformat->name &&
      std::string(ctx->iformat->name) == "mov,mp4,m4a,3gp,3g2,mj2") {
    LOG(VERBOSE) << "enable fast parse for mp4";
    // The context owns this string and frees it with FFmpeg's allocator, so the old list is
    // released first and the new one is made with av_strdup.
    av_freep(&ctx->codec_whitelist);
    ctx->codec_whitelist = av_strdup("mov_text,aac,mp3");
  }
}

int FindStreamInfo(AVFormatContext* ctx) {
  // Lives until the function returns and so covers the whole search; without a whitelist it stays
  // inactive and refusals keep their error level.
  ScopedCodecWhitelistProbe probe(ctx->codec_whitelist != nullptr);
  return avformat_find_stream_info(ctx, nullptr);
}

}  // namespace demux_util

}  // namespace kor
