/*
 * Answers requests for the decoded frame nearest a time in milliseconds, from one file opened
 * twice, once per side. OpenDemuxer has to come first, since OpenDecoder refuses to work without
 * both demuxers. A request enters through DecodeVideoFrameAt or DecodeAudioFrameAt, which may seek
 * and then run DecodeNearest; that loop pulls frames through InnerNextFrame, NextOnSide and
 * DecodePacket until one reaches the time. The held frame, the frame decoded ahead, the last
 * requested time and the last seek target carry over between video requests, so that a short step
 * forward can go on decoding without a seek.
 */
#include "project/items/media_item.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include "av_toolbox/codec_utils.h"
#include "av_toolbox/decoder.h"
#include "av_toolbox/demuxer.h"
#include "av_toolbox/ffmpeg_setup.h"
#include "llog/llog.h"

namespace atelier {
namespace {

// Source unit when seeking and target unit for decoded frames: with a stream time base of 1/90000,
// a pts of 180000 becomes 2000.
constexpr AVRational kMilliseconds{1, 1000};

// num / den, 0 when either is 0 (a stream may not know its rate).
double RateOf(AVRational rate) { return rate.num == 0 || rate.den == 0 ? 0.0 : av_q2d(rate); }

// Every stream but those of `keep` is dropped by the demuxer.
void DiscardAllBut(kor::Demuxer& demuxer, AVMediaType keep) {
  AVFormatContext* format = demuxer.GetFormatContext();
  for (unsigned i = 0; format && i < format->nb_streams; ++i) {
    if (format->streams[i]->codecpar->codec_type != keep) format->streams[i]->discard = AVDISCARD_ALL;
  }
}

// Comparable with a requested time only because DecodePacket has already turned the pts into
// milliseconds.
int64_t FrameTime(const AVFrame& frame) { return frame.pts; }

}  // namespace

MediaItem::MediaItem(std::string path) : path_(std::move(path)) {}

MediaItem::~MediaItem() = default;

int MediaItem::OpenDemuxer() {
  video_demuxer_ = std::make_shared<kor::Demuxer>(path_, 0);
  int rc = video_demuxer_->Open(nullptr, byte_source_);
  if (rc != 0) return rc;
  AVFormatContext* format = video_demuxer_->GetFormatContext();
  // Each video stream overwrites the fields of the one before, so with several the last one's
  // values remain.
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    info_.width = stream->codecpar->width;
    info_.height = stream->codecpar->height;
    info_.bit_rate = stream->codecpar->bit_rate;
    info_.video_duration = std::max<int64_t>(video_demuxer_->GetVideoDurationMs(), 0);
    info_.frame_rate = RateOf(stream->avg_frame_rate);
  }
  DiscardAllBut(*video_demuxer_, AVMEDIA_TYPE_VIDEO);
  const AVStream* video = video_demuxer_->GetVideoStream();
  if (video) {
    const double rate = RateOf(video->r_frame_rate);
    // Whole milliseconds, cut off: 30 fps gives 33. An unknown rate leaves 0, which also makes the
    // span in DecodeVideoFrameAt 0.
    frame_duration_ = rate > 0 ? static_cast<int32_t>(1000.0 / rate) : 0;
  }

  audio_demuxer_ = std::make_shared<kor::Demuxer>(path_, 0);
  rc = audio_demuxer_->Open(nullptr, byte_source_);
  if (rc != 0) return rc;
  format = audio_demuxer_->GetFormatContext();
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    info_.channels = stream->codecpar->ch_layout.nb_channels;
    info_.sample_rate = stream->codecpar->sample_rate;
    info_.audio_duration = std::max<int64_t>(audio_demuxer_->GetAudioDurationMs(), 0);
  }
  DiscardAllBut(*audio_demuxer_, AVMEDIA_TYPE_AUDIO);

  // The group of pictures: video packets before the second key packet.
  gop_length_ = 0;
  // Packets K P P K give a length of 3. A file with a single key packet is read to its end, and
  // its whole packet count becomes the length.
  if (video) {
    bool first_key_seen = false;
    std::shared_ptr<AVPacket> packet;
    while (video_demuxer_->NextPacket(packet) == 0) {
      // The discard above goes by media type, so further video streams still deliver packets; they
      // must not be counted.
      if (packet->stream_index != video->index) continue;
      if (packet->flags & AV_PKT_FLAG_KEY) {
        if (first_key_seen) break;
        first_key_seen = true;
      }
      ++gop_length_;
    }
    // Counting has consumed the first packets; without this rewind decoding would begin in the
    // second group.
    video_demuxer_->Seek(video->index, 0, AVSEEK_FLAG_BACKWARD);
  }
  if (const AVStream* audio = audio_demuxer_->GetAudioStream()) {
    audio_demuxer_->Seek(audio->index, 0, AVSEEK_FLAG_BACKWARD);
  }
  return 0;
}

int MediaItem::OpenOneDecoder(AVStream* stream, bool video, std::shared_ptr<kor::Decoder>* out) {
  const AVCodecID codec = stream->codecpar->codec_id;
  std::shared_ptr<AVCodecContext> context;
  // No hardware kind is chosen here, so the factory gives none and the
  // software decoder serves.
  if (video && hardware_decoding_) context = kor::NewHwaccelDecodeContext(codec, true, nullptr, kor::kHwaccelNone);
  // Reached for audio, with hardware decoding off, and when the hardware factory gave nothing.
  if (!context) context = kor::NewAVDecodeContextFromID(codec);
  const char* side = video ? "video" : "audio";
  if (!context) {
    LOG(ERROR) << "no " << side << " decoder for codec " << avcodec_get_name(codec) << ": " << path_;
    return AVERROR_DECODER_NOT_FOUND;
  }
  // A context that cannot take the stream's parameters is a broken build.
  std::shared_ptr<AVCodecContext>& dec_ctx = context;
  if (video) {
    const AVStream* vst = stream;
    CHECK(avcodec_parameters_to_context(dec_ctx.get(), vst->codecpar) == 0);
  } else {
    const AVStream* ast = stream;
    CHECK(avcodec_parameters_to_context(dec_ctx.get(), ast->codecpar) == 0);
  }
  // Codec parameters carry no time base, so the unit of the packet timestamps is handed over
  // separately, before the decoder is opened.
  context->pkt_timebase = stream->time_base;
  *out = std::make_shared<kor::Decoder>(context);
  const int rc = (*out)->Open();
  const char* name = avcodec_get_name(codec);
  if (rc != 0) {
    LOG(VERBOSE) << "open " << side << " dec:" << name << " err, log:" << kor::AVErrorToString(rc);
    return rc;
  }
  LOG(VERBOSE) << "to use " << side << " dec:" << name;
  return 0;
}

// A missing stream is no error: a file without sound gets only its video decoder and still returns
// 0. A video failure returns before audio is tried.
int MediaItem::OpenDecoder() {
  if (!video_demuxer_ || !audio_demuxer_) return AVERROR(EINVAL);
  if (AVStream* video = video_demuxer_->GetVideoStream()) {
    const int rc = OpenOneDecoder(video, true, &video_decoder_);
    if (rc != 0) return rc;
  }
  if (AVStream* audio = audio_demuxer_->GetAudioStream(); audio && !audio_off_) {
    const int rc = OpenOneDecoder(audio, false, &audio_decoder_);
    if (rc != 0) return rc;
  }
  return 0;
}

// The demuxers and held frames stay, so OpenDecoder can follow without another OpenDemuxer. Until
// then DecodePacket answers EINVAL.
void MediaItem::CloseDecoder() {
  video_decoder_.reset();
  audio_decoder_.reset();
  LOG(INFO) << "media item close decoder.";
}

int MediaItem::Seek(int64_t t, int sides) {
  LOG(INFO) << "seek to : " << t;
  if ((sides & kVideoSide) && t != last_video_time_ && video_demuxer_) {
    if (AVStream* video = video_demuxer_->GetVideoStream()) {
      // Whatever belongs to the old position goes before the move. A kept end mark would leave
      // NextOnSide draining instead of reading, and kept frames would be weighed by DecodeNearest
      // against frames from the new place.
      video_eof_ = false;
      if (video_decoder_) video_decoder_->Flush();
      video_frame_.reset();
      video_ahead_.reset();
      reference_time_ = t;
      // Decoding has to start at a key frame, hence the backward flag. For t = 5000 and a key
      // frame at 4000, the frames from 4000 on are decoded and passed over by DecodeNearest.
      const int rc =
          video_demuxer_->Seek(video->index, av_rescale_q(t, kMilliseconds, video->time_base), AVSEEK_FLAG_BACKWARD);
      if (rc != 0) return rc;
    }
  }
  // Unlike video, audio moves even when t equals the last requested time.
  if ((sides & kAudioSide) && audio_demuxer_) {
    if (AVStream* audio = audio_demuxer_->GetAudioStream()) {
      audio_eof_ = false;
      if (audio_decoder_) audio_decoder_->Flush();
      audio_frame_.reset();
      return audio_demuxer_->Seek(audio->index, av_rescale_q(t, kMilliseconds, audio->time_base),
                                  AVSEEK_FLAG_BACKWARD);
    }
  }
  return 0;
}

// 0 without the stream (the demuxer answers -1), as in the info.
int64_t MediaItem::GetVideoDurationMs() {
  return video_demuxer_ && video_demuxer_->GetVideoStream() ? std::max<int64_t>(video_demuxer_->GetVideoDurationMs(), 0)
                                                            : 0;
}

int64_t MediaItem::GetAudioDurationMs() {
  return audio_demuxer_ && audio_demuxer_->GetAudioStream() ? std::max<int64_t>(audio_demuxer_->GetAudioDurationMs(), 0)
                                                            : 0;
}

int MediaItem::GetVideoFrame(int64_t t, FramePtr& out) {
  if (!video_demuxer_ || !video_demuxer_->GetVideoStream()) return -1;
  // The result is not needed: when nothing later can be decoded, the last frame found stays in
  // video_frame_, so a time past the end of the file yields the final frame.
  DecodeVideoFrameAt(t);
  out = video_frame_;
  return 0;
}

int MediaItem::GetAudioFrame(int64_t t, FramePtr& out) {
  if (audio_off_ || !audio_demuxer_ || !audio_demuxer_->GetAudioStream()) return -1;
  DecodeAudioFrameAt(t);
  out = audio_frame_;
  return 0;
}

// Dereferences the demuxer of its side unchecked; InnerNextFrame makes sure that it and its stream
// exist.
int MediaItem::NextOnSide(bool video, FramePtr& out) {
  kor::Demuxer& demuxer = video ? *video_demuxer_ : *audio_demuxer_;
  kor::Decoder* decoder = video ? video_decoder_.get() : audio_decoder_.get();
  AVStream* stream = video ? demuxer.GetVideoStream() : demuxer.GetAudioStream();
  bool& eof = video ? video_eof_ : audio_eof_;
  // At the end of the file the decoder gives what it still holds.
  if (eof) return DecodePacket(nullptr, decoder, stream, out);
  std::shared_ptr<AVPacket> packet;
  const int rc = demuxer.NextPacket(packet);
  if (rc == 0) return DecodePacket(packet, decoder, stream, out);
  if (rc == AVERROR_EOF) {
    // The mark outlives this call, so later calls go straight to draining, one frame each, until
    // Seek clears it.
    eof = true;
    return DecodePacket(nullptr, decoder, stream, out);
  }
  LOG(ERROR) << "demux " << (video ? "video" : "audio") << " error, ret:" << rc
             << ", error:" << kor::AVErrorToString(rc);
  return rc;
}

// Video wins when both sides are asked for; audio is read only when the video side is not
// requested or has no stream. With neither, the result is 0 and out is untouched, which
// DecodeNearest catches by testing for an empty candidate.
int MediaItem::InnerNextFrame(FramePtr& out, int sides) {
  if ((sides & kVideoSide) && video_demuxer_ && video_demuxer_->GetVideoStream()) return NextOnSide(true, out);
  if ((sides & kAudioSide) && !audio_off_ && audio_demuxer_ && audio_demuxer_->GetAudioStream()) {
    return NextOnSide(false, out);
  }
  return 0;
}

// Walks forward, keeping the latest frame before t in chosen, until a candidate reaches t. With
// frames at 33 and 66, t = 40 keeps 33 because 99 >= 80, while t = 60 takes 66 because 99 < 120.
// Comparing the sum with 2 * t is the distance test without a division, and equality favours the
// earlier frame.
void MediaItem::DecodeNearest(bool video, int64_t t, FramePtr previous) {
  FramePtr chosen = std::move(previous);
  while (true) {
    FramePtr candidate;
    // The stored frame precedes whatever the decoder gives next, so it must be used first. The
    // move empties it, and the next round reads from the file.
    if (video && video_ahead_) {
      candidate = std::move(video_ahead_);
    } else {
      const int rc = InnerNextFrame(candidate, video ? kVideoSide : kAudioSide);
      // The decoder wants more input before it can give a frame, so another packet is fed.
      if (rc == AVERROR(EAGAIN)) continue;
      // Errors and the end of the file both stop here, leaving the latest earlier frame as the
      // answer.
      if (rc != 0) break;
      if (!candidate) break;
    }
    if (FrameTime(*candidate) < t) {
      chosen = std::move(candidate);
      continue;
    }
    // The first frame at or past t, or the one before when it is as near.
    if (chosen && FrameTime(*candidate) + FrameTime(*chosen) >= 2 * t) {
      // The decoder will not give this frame again without a seek, so the next forward request
      // needs it. Audio can drop it, because each new audio time seeks first.
      if (video) video_ahead_ = std::move(candidate);
    } else {
      chosen = std::move(candidate);
    }
    break;
  }
  // Nothing was found, so the held frame and the last time stay as they were.
  if (!chosen) return;
  if (video) {
    video_frame_ = std::move(chosen);
    // The requested time is stored, not the frame's own, so that repeating a request returns at
    // once.
    last_video_time_ = t;
  } else {
    audio_frame_ = std::move(chosen);
    last_audio_time_ = t;
  }
}

int MediaItem::DecodeVideoFrameAt(int64_t t) {
  // The frame test matters for a first request at 0, which equals the initial last_video_time_.
  if (t == last_video_time_ && video_frame_) return 0;
  // One group in milliseconds, counted from the last seek target. At 33 ms and 30 packets it is
  // 990: after a seek to 1000, times up to 1989 decode forward and 1990 seeks again. The cast
  // keeps the product in 64 bits.
  const int64_t span = static_cast<int64_t>(frame_duration_) * gop_length_;
  if (t < last_video_time_ || t - reference_time_ >= span) Seek(t, kVideoSide);
  // Forward without a seek the held frame is the nearest to the last
  // time: it stays the answer while it lies at or past t, and is the
  // earlier candidate otherwise.
  if (video_frame_ && FrameTime(*video_frame_) >= t) {
    last_video_time_ = t;
    return 0;
  }
  DecodeNearest(true, t, video_frame_);
  return 0;
}

// Each new time seeks, and the seek drops the held frame, so there is no earlier candidate to pass
// on.
int MediaItem::DecodeAudioFrameAt(int64_t t) {
  if (t == last_audio_time_ && audio_frame_) return 0;
  Seek(t, kAudioSide);
  DecodeNearest(false, t, nullptr);
  return 0;
}

int MediaItem::DecodePacket(const std::shared_ptr<AVPacket>& packet, kor::Decoder* decoder, AVStream* stream,
                            FramePtr& out) {
  if (!decoder || !stream) return AVERROR(EINVAL);
  if (packet) {
    decoder->SendPacket(packet);
  } else {
    decoder->SendEOF();
  }
  FramePtr frame;
  const int rc = decoder->ReceiveFrame(frame);
  if (rc != 0) return rc;
  // Some streams leave frames without a pts; the decoder's own estimate then stands in.
  const int64_t pts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
  frame->pts = av_rescale_q(pts, stream->time_base, kMilliseconds);
  // The pointer field carries the millisecond value itself, not an address, and must not be
  // dereferenced.
  frame->opaque = reinterpret_cast<void*>(static_cast<intptr_t>(frame->pts));
  out = std::move(frame);
  return 0;
}

// A caller looping until AVERROR_EOF also stops at once when video was not asked for or the file
// has none.
int MediaItem::DrainVideo(FramePtr& out, int sides) {
  if (!(sides & kVideoSide) || !video_demuxer_ || !video_demuxer_->GetVideoStream()) return AVERROR_EOF;
  return DecodePacket(nullptr, video_decoder_.get(), video_demuxer_->GetVideoStream(), out);
}

}  // namespace atelier
