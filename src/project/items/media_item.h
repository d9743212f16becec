#pragma once

// On-demand decoding of one media file: the decoded video or audio frame
// nearest to a time in milliseconds. Two demuxers read the file, one for
// the video streams and one for the audio streams, each feeding its own
// decoder. The group-of-pictures length measured at opening decides
// between decoding forward and seeking.
//
//   auto item = std::make_shared<atelier::MediaItem>(path);
//   if (item->OpenDemuxer() == 0 && item->OpenDecoder() == 0) {
//     std::shared_ptr<AVFrame> frame;
//     item->GetVideoFrame(1000, frame);   // frame->pts is in ms; may be empty
//   }
//
// Codes are FFmpeg's (0, AVERROR(EAGAIN), AVERROR_EOF, negative errors),
// and -1 when the asked-for stream is absent. Frames are shared: do not
// write into them. No lock: one thread at a time.

#include <cstdint>
#include <memory>
#include <string>

struct AVFrame;
struct AVPacket;
struct AVStream;

namespace kor {
class Decoder;
class Demuxer;
class IOSource;
}  // namespace kor

namespace atelier {

// The facts of a file (or of a whole video-sources timeline).
struct MediaItemInfo {
  int64_t video_duration = 0;  // ms
  int32_t width = 0;
  int32_t height = 0;
  int64_t bit_rate = 0;     // of the video stream, bit/s
  double frame_rate = 0.0;  // the video stream's average rate
  int64_t audio_duration = 0;  // ms
  int32_t channels = 0;
  int32_t sample_rate = 0;
};

class MediaItem : public std::enable_shared_from_this<MediaItem> {
 public:
  using FramePtr = std::shared_ptr<AVFrame>;
  enum Side { kVideoSide = 1, kAudioSide = 2 };

  explicit MediaItem(std::string path);
  ~MediaItem();
  MediaItem(const MediaItem&) = delete;
  MediaItem& operator=(const MediaItem&) = delete;

  // Switches and byte source, set before OpenDemuxer / OpenDecoder.
  void SetHardwareDecoding(bool on) { hardware_decoding_ = on; }
  void SetAudioOff(bool off) { audio_off_ = off; }
  void SetByteSource(std::shared_ptr<kor::IOSource> source) { byte_source_ = std::move(source); }

  // Opens both demuxers, fills the info, measures the group of pictures
  // and rewinds to the start.
  int OpenDemuxer();
  // The video decoder and, unless audio is off, the audio decoder. A
  // stream without decoder fails with AVERROR_DECODER_NOT_FOUND.
  int OpenDecoder();
  void CloseDecoder();

  // Sides: kVideoSide | kAudioSide. The video side moves only when t is
  // not the time of the held frame.
  int Seek(int64_t t, int sides);
  int Rewind() { return Seek(0, kVideoSide | kAudioSide); }

  int64_t GetVideoDurationMs();
  int64_t GetAudioDurationMs();

  // The frame nearest to t (the earlier one on a tie); 0 with an empty
  // frame when none could be decoded, -1 without the stream (or with
  // audio off).
  int GetVideoFrame(int64_t t, FramePtr& out);
  int GetAudioFrame(int64_t t, FramePtr& out);

  // One demux-and-decode step on one side; at the end of the file the
  // decoder is drained, then AVERROR_EOF.
  int InnerNextFrame(FramePtr& out, int sides);
  int DecodeVideoFrameAt(int64_t t);
  int DecodeAudioFrameAt(int64_t t);
  // Sends the packet (the end-of-stream marker when empty) and receives
  // at most one frame, its pts rewritten in ms.
  int DecodePacket(const std::shared_ptr<AVPacket>& packet, kor::Decoder* decoder, AVStream* stream, FramePtr& out);
  int DrainVideo(FramePtr& out, int sides);

  const std::string& GetPath() const { return path_; }
  const MediaItemInfo& GetInfo() const { return info_; }
  int32_t GetGopLength() const { return gop_length_; }
  int32_t GetFrameDuration() const { return frame_duration_; }
  bool HasVideoDecoder() const { return video_decoder_ != nullptr; }
  bool HasAudioDecoder() const { return audio_decoder_ != nullptr; }

 private:
  int OpenOneDecoder(AVStream* stream, bool video, std::shared_ptr<kor::Decoder>* out);
  int NextOnSide(bool video, FramePtr& out);
  // The nearest-frame loop of both sides.
  void DecodeNearest(bool video, int64_t t, FramePtr previous);

  std::string path_;
  bool video_eof_ = false;
  bool audio_eof_ = false;
  bool hardware_decoding_ = false;
  bool audio_off_ = false;
  std::shared_ptr<kor::IOSource> byte_source_;
  std::shared_ptr<kor::Demuxer> video_demuxer_;
  std::shared_ptr<kor::Demuxer> audio_demuxer_;
  std::shared_ptr<kor::Decoder> video_decoder_;
  std::shared_ptr<kor::Decoder> audio_decoder_;
  FramePtr video_frame_;
  FramePtr audio_frame_;
  // A frame decoded past the last video request, the first of the next
  // forward one.
  FramePtr video_ahead_;
  int32_t gop_length_ = 0;
  int64_t last_video_time_ = 0;
  int64_t reference_time_ = 0;  // target of the last video seek
  int64_t last_audio_time_ = 0;
  int32_t frame_duration_ = 0;
  MediaItemInfo info_;
};

}  // namespace atelier
