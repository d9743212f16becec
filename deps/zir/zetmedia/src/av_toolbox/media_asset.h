/*
 * Keeps the settings, the track list and the demuxer of one input together. The setters store
 * values that the next Load applies, and until the first Load reads and seeks fail with EINVAL.
 * Tracks are shared, self-contained copies, so one that a caller holds outlives a reload. Load and
 * Interrupt are the only calls that take the mutex; the others use the demuxer unlocked and must
 * not run while Load replaces it.
 */
#pragma once

// One opened media file or URL: owns the demuxer facade, describes every
// stream as a track and reads and seeks packets as media samples.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/rational.h>
}

#include "av_toolbox/error.h"
#include "av_toolbox/io_source.h"
#include "av_toolbox/media_sample.h"

// Used only through pointers here, so a declaration is enough. AVCodecID and AVRational are stored
// by value and need their headers.
struct AVCodecParameters;
struct AVStream;

namespace kor {

class Demuxer;

// Read-only description of one stream, taken when the asset loads.
class MediaAssetTrack {
 public:
  MediaAssetTrack() = default;
  explicit MediaAssetTrack(const AVStream* stream);
  ~MediaAssetTrack();
  // The track owns codecpar_ as a raw pointer, and a member-wise copy would free it twice.
  MediaAssetTrack(const MediaAssetTrack&) = delete;
  MediaAssetTrack& operator=(const MediaAssetTrack&) = delete;

  int GetMediaType() const { return media_type_; }
  int GetStreamIndex() const { return stream_index_; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  AVRational GetTimeBase() const { return time_base_; }
  // In units of the time base; AV_NOPTS_VALUE when the container gives no duration.
  int64_t GetDuration() const { return duration_; }
  AVCodecID GetCodecID() const { return codec_id_; }
  AVRational GetAvgFrameRate() const { return avg_frame_rate_; }
  const std::vector<uint8_t>& GetExtradata() const { return extradata_; }
  int GetFormat() const { return format_; }
  int GetSampleRate() const { return sample_rate_; }
  uint64_t GetChannelLayout() const { return channel_layout_; }
  // Borrowed from the track and valid as long as it lives; null for a default-made track.
  const AVCodecParameters* GetCodecParameters() const { return codecpar_; }
  double GetRotation() const { return rotation_; }
  int64_t GetFrameCount() const { return frame_count_; }
  bool HasSphericalMapping() const { return has_spherical_mapping_; }
  int GetSphericalProjection() const { return spherical_projection_; }
  bool HasStereo3D() const { return has_stereo3d_; }
  int GetStereoType() const { return stereo_type_; }
  const std::vector<int64_t>& GetKeyFrameTimestamps() const { return key_frame_timestamps_; }

 private:
  // Equals AVMEDIA_TYPE_UNKNOWN.
  int media_type_ = -1;
  int stream_index_ = 0;
  int width_ = 0;
  int height_ = 0;
  AVRational time_base_{0, 1};
  int64_t duration_ = 0;
  AVCodecID codec_id_ = AV_CODEC_ID_NONE;
  AVRational avg_frame_rate_{0, 1};
  std::vector<uint8_t> extradata_;
  // An AVPixelFormat for video, an AVSampleFormat for audio.
  int format_ = 0;
  int sample_rate_ = 0;
  uint64_t channel_layout_ = 0;
  AVCodecParameters* codecpar_ = nullptr;
  double rotation_ = 0.0;
  int64_t frame_count_ = 0;
  bool has_spherical_mapping_ = false;
  int spherical_projection_ = 0;
  bool has_stereo3d_ = false;
  int stereo_type_ = 0;
  // Filled for video streams only.
  std::vector<int64_t> key_frame_timestamps_;
};

class MediaAsset {
 public:
  // `data_size`: leading bytes of the input that hold the media (0: all).
  MediaAsset(const std::string& url, int64_t data_size = 0);
  ~MediaAsset();
  MediaAsset(const MediaAsset&) = delete;
  MediaAsset& operator=(const MediaAsset&) = delete;

  // Takes effect at the next Load; a demuxer that is already open keeps its setup.
  void SetBuffering(int buffer_size, int read_back_size, BufferIOCallback callback);
  void SetBufferedIO(int buffer_size, int read_back_size, BufferIOCallback callback) {
    SetBuffering(buffer_size, read_back_size, std::move(callback));
  }
  void SetEnableFastParse(bool enable) { fast_parse_ = enable; }
  void SetEnableMjpegDemuxer(bool enable) { mjpeg_demuxer_ = enable; }

  // Opens the input (again) and lists its tracks; null on success.
  std::shared_ptr<Error> Load();
  // Takes an AVMediaType value. The result shares the track objects with the asset and is empty
  // when none match.
  std::vector<std::shared_ptr<MediaAssetTrack>> GetTracks(int media_type) const;
  const std::vector<std::shared_ptr<MediaAssetTrack>>& GetAllTracks() const { return tracks_; }

  // The next packet of any stream; AVERROR_EOF at the end.
  std::shared_ptr<Error> ReadPacket(std::shared_ptr<MediaSample>& sample);
  // `timestamp` in the stream's time base.
  std::shared_ptr<Error> Seek(int stream_index, int64_t timestamp, int flags);

  std::map<std::string, std::string> GetAllMetadata();
  int64_t GetBitRate();
  void Flush();
  void ResetBuffer();
  void ResetBuffer(int) { ResetBuffer(); }
  // From any thread; final.
  void Interrupt();

  const std::string& GetUrl() const { return url_; }
  // Null before the first Load. A later Load makes a new demuxer, while a pointer taken earlier
  // keeps the old one alive.
  std::shared_ptr<Demuxer> GetDemuxer() const { return demuxer_; }

 private:
  std::string url_;
  int64_t data_size_;
  std::vector<std::shared_ptr<MediaAssetTrack>> tracks_;
  std::shared_ptr<Demuxer> demuxer_;
  // Guards interrupted_, and demuxer_ between Load and Interrupt.
  std::mutex mutex_;
  bool interrupted_ = false;
  bool buffering_ = false;
  int buffer_size_ = 0;
  int read_back_size_ = 0;
  BufferIOCallback callback_;
  // Empty means the caller expressed no choice, which differs from false.
  std::optional<bool> fast_parse_;
  std::optional<bool> mjpeg_demuxer_;
};

}  // namespace kor
