/*
 * Turns one track's packets into decoded frames on demand. NextSample loops until it has a frame
 * to return: queued frames go first, then packets the decoder still holds, then one new packet
 * pulled through the base class, and once those end the decoder is drained. NextSampleToTime first
 * positions the base class's packet list near the target, flushes the decoder if packets were
 * dropped, and then calls NextSample until a frame reaches the target.
 */
#include "editor2/reader/media_asset_reader_frame_output.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "av_toolbox/media_sample.h"
#include "editor2/codec/ffmpeg_decoder.h"
#include "llog/llog.h"

namespace kor {

MediaAssetReaderFrameOutput::MediaAssetReaderFrameOutput(std::shared_ptr<MediaAssetTrack> track,
                                                         const OutputSettings& settings)
    : MediaAssetReaderOutput(std::move(track)), decoder_(new FFmpegDecoder()), settings_(settings) {
  isVideo_ = avcodec_get_type(track_->GetCodecID()) == AVMEDIA_TYPE_VIDEO;
  auto fix = settings_.find(OutputSettingKey::kOutputKeyFrameFlagAccordingPacket);
  if (isVideo_ && fix != settings_.end()) {
    fixKeyFlag_ = kor::any_cast<bool>(fix->second);
    LOG(INFO) << "fix output key frame field: " << (fixKeyFlag_ ? "yes" : "no");
  }
  // Codec ID, extradata and nonzero dimensions of the track replace what the caller passed; the
  // frame rate is only filled in when the caller gave none.
  settings_[OutputSettingKey::kCodecID] = track_->GetCodecID();
  decoder_->SetCodecParameters(track_->GetCodecParameters());
  const std::vector<uint8_t>& extradata = track_->GetExtradata();
  if (!extradata.empty()) {
    settings_[OutputSettingKey::kExtradata] = Extradata(extradata.data(), static_cast<int>(extradata.size()));
  }
  if (track_->GetWidth() != 0 && track_->GetHeight() != 0) {
    settings_[OutputSettingKey::kVideoWidth] = track_->GetWidth();
    settings_[OutputSettingKey::kVideoHeight] = track_->GetHeight();
  }
  const AVRational rate = track_->GetAvgFrameRate();
  if (rate.num != 0 && rate.den != 0 && settings_.count(OutputSettingKey::kVideoFramerate) == 0) {
    settings_[OutputSettingKey::kVideoFramerate] = rate;
  }
}

MediaAssetReaderFrameOutput::~MediaAssetReaderFrameOutput() { delete decoder_; }

std::shared_ptr<Error> MediaAssetReaderFrameOutput::Prepare() {
  // Open is tried once. A failure is kept in prepareError_ and returned by later calls of Prepare
  // instead of trying again.
  if (!prepared_) {
    prepareError_ = decoder_->Open(settings_);
    prepared_ = true;
  }
  return prepareError_;
}

int MediaAssetReaderFrameOutput::GetFormat() { return decoder_ ? decoder_->GetPixelFormat() : -1; }

void MediaAssetReaderFrameOutput::Reset() {
  // Does nothing before a successful open. Packets, decoder state and queued frames go together,
  // or frames of the old position would mix with the new one; clearing endSent_ lets an output
  // that had ended decode again.
  if (!prepared_ || prepareError_ || !decoder_) return;
  MediaAssetReaderOutput::Reset();
  decoder_->Flush();
  frames_.clear();
  endSent_ = false;
}

void MediaAssetReaderFrameOutput::ReleaseDecoder() {
  delete decoder_;
  decoder_ = nullptr;
  frames_.clear();
  // The base version is called by name: this class's own Reset returns early once decoder_ is null
  // and would leave the packets in place.
  MediaAssetReaderOutput::Reset();
  keyFlags_.clear();
}

std::shared_ptr<Error> MediaAssetReaderFrameOutput::CheckPacketValidity(const std::shared_ptr<MediaSample>& sample) {
  // Both sides are rounded down to a multiple of 32, and a packet may hold at most three bytes per
  // pixel of that area: 1920 x 1080 counts as 1920 x 1056, so the limit is 6082560 bytes. A side
  // below 32 rounds to 0 and turns the check off.
  const int64_t w = track_->GetWidth() / 32 * 32;
  const int64_t h = track_->GetHeight() / 32 * 32;
  if (w == 0 || h == 0 || !sample || !sample->GetPacket()) return nullptr;
  const AVPacket* packet = sample->GetPacket().get();
  if (packet->size <= w * h * 3) return nullptr;
  std::string text = "Invalid packet size " + std::to_string(packet->size) + " pts " + std::to_string(packet->pts);
  LOG(ERROR) << text;
  return MakeError(-1, kReaderFrameOutputErrorDomain, text);
}

void MediaAssetReaderFrameOutput::PostProcessOutSample(const std::shared_ptr<MediaSample>& sample) {
  if (!sample || !sample->GetFrame()) return;
  AVFrame* frame = sample->GetFrame().get();
  // YUVJ420P means full range, so a CUDA frame of such a track that is marked limited range would
  // be shown with the wrong contrast.
  if (frame->format == AV_PIX_FMT_CUDA && track_->GetFormat() == AV_PIX_FMT_YUVJ420P &&
      frame->color_range == AVCOL_RANGE_MPEG) {
    frame->color_range = AVCOL_RANGE_JPEG;
    if (!rangeFixLogged_) {
      LOG(INFO) << "fix cuda frame color range to AVCOL_RANGE_JPEG";
      rangeFixLogged_ = true;
    }
  }
  if (fixKeyFlag_) {
    auto it = keyFlags_.find(frame->pts);
    if (it != keyFlags_.end()) {
      // The packet's flag can only take the key mark away from a frame, never add one. The entry
      // is erased after use so the map does not grow with the track.
      if (frame->key_frame && !it->second) frame->key_frame = 0;
      keyFlags_.erase(it);
    }
  }
}

std::shared_ptr<Error> MediaAssetReaderFrameOutput::NextSample(std::shared_ptr<MediaSample>& sample) {
  sample.reset();
  if (!decoder_) return MakeError(-1, kReaderFrameOutputErrorDomain, "decoder released");
  while (true) {
    if (!prepared_) {
      std::shared_ptr<Error> err = Prepare();
      if (err) return err;
    }
    if (!frames_.empty()) {
      sample = frames_.front();
      frames_.pop_front();
      return nullptr;
    }
    if (endSent_) return nullptr;

    std::shared_ptr<MediaSample> packet_sample;
    // Packets waiting inside the decoder go before new ones; a null packet in DecodePacket below
    // lets it go on with them.
    const bool decoder_holds = !decoder_->PendingPacketsEmpty();
    if (!decoder_holds) {
      std::shared_ptr<Error> err = MediaAssetReaderOutput::NextSample(packet_sample);
      if (err) return err;
    }
    if (packet_sample || decoder_holds) {
      std::shared_ptr<AVPacket> packet = packet_sample ? packet_sample->GetPacket() : nullptr;
      // Stored by pts because a frame may leave the decoder several packets after its own went in.
      if (fixKeyFlag_ && packet) keyFlags_[packet->pts] = (packet->flags & AV_PKT_FLAG_KEY) != 0;
      if (isVideo_ && packet_sample) {
        std::shared_ptr<Error> err = CheckPacketValidity(packet_sample);
        if (err) return err;
      }
      std::vector<std::shared_ptr<MediaSample>> decoded;
      std::shared_ptr<Error> err = decoder_->DecodePacket(packet, decoded, 1);
      // EAGAIN is FFmpeg's way of asking for another round, not a failure, so the loop goes on.
      if (err && err->code != AVERROR(EAGAIN)) return err;
      for (const auto& frame : decoded) {
        PostProcessOutSample(frame);
        frames_.push_back(frame);
      }
      continue;
    }
    std::shared_ptr<MediaSample> last;
    // The track has no more packets, so each pass takes one frame the decoder still held back. A
    // null one means it is empty, and endSent_ makes later calls return the end at once.
    std::shared_ptr<Error> err = decoder_->SendEOF(last);
    if (err) return err;
    if (!last) {
      endSent_ = true;
    } else {
      PostProcessOutSample(last);
      frames_.push_back(last);
    }
  }
}

std::shared_ptr<Error> MediaAssetReaderFrameOutput::NextSampleToTime(std::shared_ptr<MediaSample>& sample,
                                                                     int64_t target, int mode) {
  if (!prepared_) {
    std::shared_ptr<Error> err = Prepare();
    if (err) return err;
  }
  bool found = false;
  bool dropped = false;
  // Modes 0 and 1 accept a frame after the target, so for them decoding may start at a key packet
  // just beyond it.
  std::shared_ptr<Error> err = FeedAndDropPacketsForSample(target, mode < 2, found, dropped);
  if (err) return err;
  if (!found) {
    sample.reset();
    return nullptr;
  }
  if (dropped) {
    LOG(INFO) << "NextSampleToTime, flush decoder";
    if (decoder_) decoder_->Flush();
    frames_.clear();
    endSent_ = false;
  }
  std::shared_ptr<MediaSample> previous;
  std::shared_ptr<MediaSample> current;
  bool exact = false;
  while (true) {
    std::shared_ptr<MediaSample> s;
    err = NextSample(s);
    if (err) return err;
    if (!s) break;
    // The frame that reaches the target leaves the queue even if `previous` is picked below, so
    // the next NextSample call continues behind it.
    if (s->GetFrame()->pts >= target) {
      current = s;
      exact = s->GetFrame()->pts == target;
      break;
    }
    previous = s;
  }
  if (!current && !previous) {
    sample.reset();
    return nullptr;
  }
  if (exact) {
    sample = current;
    return nullptr;
  }
  switch (mode) {
    case kSeekModeNearestAfterOrLast:
      sample = current ? current : previous;
      break;
    case kSeekModeAfterOnly:
      sample = current;
      break;
    case kSeekModeBeforeOrFirst:
      sample = previous ? previous : current;
      break;
    default:
      if (!previous) {
        sample.reset();
        return MakeError(-1, kReaderFrameOutputErrorDomain, "no sample timestamp smaller than target");
      }
      sample = previous;
      break;
  }
  return nullptr;
}

}  // namespace kor
