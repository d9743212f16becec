#pragma once

// Writes packets into an output container: owns the output context, adds
// streams, opens a path or a caller's byte sink, takes packets from any
// number of writer inputs under one lock, closes fragments of a fragmented
// MP4 on request and writes the trailer. Also stamps the panorama
// (spherical, stereo) and spatial-audio metadata.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace kor {

class IOSource;

// A new output context for `format` ("mp4") and `path`; an unknown format
// is a failed check.
std::shared_ptr<AVFormatContext> NewOutputAVFormatContext(const std::string& format, const std::string& path);

// Stream records of their own, each in a private context of its own
// (codecpar, time_base and avg_frame_rate are meaningful).
std::shared_ptr<AVStream> NewAVStream();
// A stream of `context` in a handle that does not free it.
std::shared_ptr<AVStream> NewAVStream(const std::shared_ptr<AVFormatContext>& context);
std::shared_ptr<AVStream> NewVideoAVStream(int width, int height, AVRational frame_rate, AVRational time_base,
                                           AVCodecID codec_id, AVPixelFormat pixel_format);
std::shared_ptr<AVStream> NewVideoAVStream(int width, int height, AVRational frame_rate, AVRational time_base,
                                           AVCodecID codec_id, AVPixelFormat pixel_format, const uint8_t* extradata,
                                           int extradata_size);
std::shared_ptr<AVStream> NewAudioAVStream(AVSampleFormat sample_format, uint64_t channel_layout, int channels,
                                           int sample_rate, const uint8_t* extradata, int extradata_size,
                                           AVRational time_base);

class Muxer {
 public:
  explicit Muxer(std::shared_ptr<AVFormatContext> context);
  ~Muxer();
  Muxer(const Muxer&) = delete;
  Muxer& operator=(const Muxer&) = delete;

  std::shared_ptr<AVStream> NewStream();
  // Throws std::out_of_range past the end.
  std::shared_ptr<AVStream> GetStream(size_t index) const;
  std::shared_ptr<AVStream> FindStream(int media_type) const;
  void SetMetadata(const std::string& key, const std::string& value);
  // projection: "equirectangular", "cubemap", "tiled equirectangular";
  // stereo: "mono", "left-right", "top-bottom".
  void set_panorama_video_metadata(const std::shared_ptr<AVStream>& stream, const std::string& projection,
                                   const std::string& stereo);
  void set_spatial_audio(const std::shared_ptr<AVStream>& stream);

  // Opens the output (the context's path when `io` is null) and writes the
  // header. 0 or an FFmpeg error code; a sink that is not writable is
  // refused with AVERROR(EINVAL).
  int Open(const std::shared_ptr<IOSource>& io);
  int WritePacket(const std::shared_ptr<AVPacket>& packet, AVRational source_time_base);
  // Closes the current fragment: 0, 1 (nothing more to write) or an error.
  int FlushFragment();
  int Close();
  void Interrupt() { interrupted_ = true; }

  AVFormatContext* context() const { return context_.get(); }
  bool fragmented() const { return fragmented_; }
  void set_fragmented(bool fragmented) { fragmented_ = fragmented; }
  bool opened() const { return opened_; }

 private:
  static int InterruptCallback(void* opaque);

  std::vector<std::shared_ptr<AVStream>> streams_;
  std::mutex mutex_;
  std::atomic<bool> interrupted_{false};
  std::shared_ptr<AVFormatContext> context_;
  std::shared_ptr<IOSource> io_;
  bool opened_ = false;
  bool fragmented_ = false;
};

}  // namespace kor
