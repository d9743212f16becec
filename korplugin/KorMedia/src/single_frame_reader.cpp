/*
 * Decodes one track of a clip and hands out single video frames by millisecond or runs of float
 * audio samples by sample position. Prepare has to succeed first, since it sets the track, reader
 * and output that both extraction calls use. Each extraction decides from the held frame whether
 * to decode onward or to call Seek, then pulls frames through Next. lastSample_ holds the frame
 * last used and pending_ a video frame decoded too early. Both extraction calls take lock_, while
 * Seek and Next rely on their caller holding it.
 */
#include "single_frame_reader.h"

#include <algorithm>
#include <cstring>

#include "Source/VideoAsset.h"
#include "av_toolbox/media_asset.h"
#include "av_toolbox/media_sample.h"
#include "editor2/preview2/clip.h"
#include "editor2/reader/media_asset_reader.h"
#include "editor2/reader/media_asset_reader_frame_output.h"
#include "helpers.h"
#include "llog/llog.h"

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

namespace kormedia {

namespace {

constexpr int32_t kVideo = 0;
// Targets less than this far ahead are reached by decoding onward; farther ones use a seek.
constexpr int64_t kSeekAheadMs = 1000;
// Audio decoders need the frame in front of the first one wanted.
constexpr int64_t kAudioPreRollFrames = 2;
const AVRational kMs = {1, 1000};

}  // namespace

SingleFrameReader::SingleFrameReader(std::shared_ptr<kor::FileClip> clip, int32_t mediaType, int32_t trackIndex)
    : trackIndex(trackIndex), clip_(std::move(clip)), mediaType_(mediaType) {
  LOG(INFO) << "Construct " << (mediaType_ == kVideo ? "video" : "audio") << " frame reader for: " << clip_->GetUri();
}

SingleFrameReader::~SingleFrameReader() = default;

bool SingleFrameReader::Prepare(const kor::OutputSettings& settings) {
  const std::string uri = clip_->GetUri();
  int64_t mediaPartSize = 0;
  auto video = std::make_shared<zetrender::VideoAsset>(uri);
  if (video->Parse(zetrender::kAssetTrailer) && video->GetCameraModel() == zetrender::kCameraModelZippa &&
      video->HasMetadata("sub_media_type", zetrender::kAssetTrailer) &&
      video->GetExtraMetadata("sub_media_type").As<int32_t>() == 8) {
    mediaPartSize = static_cast<int64_t>(Helper::getMediaPartSize(video));
    LOG(INFO) << "static timelapse video media part size: " << mediaPartSize;
  }
  asset_ = std::make_shared<kor::MediaAsset>(uri, mediaPartSize);
  asset_->SetEnableMjpegDemuxer(true);
  if (auto error = asset_->Load()) {
    LOG(ERROR) << "failed to load media asset" << uri;
    return false;
  }
  const auto tracks = asset_->GetTracks(mediaType_ == kVideo ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO);
  // The index counts tracks of the chosen media type, not streams of the file; Seek uses the
  // track's own stream index instead.
  if (trackIndex < 0 || trackIndex >= static_cast<int32_t>(tracks.size())) return false;
  track_ = tracks[static_cast<size_t>(trackIndex)];
  if (mediaType_ != kVideo) {
    const AVCodecParameters* codec = track_->GetCodecParameters();
    channels_ = codec ? codec->ch_layout.nb_channels : 0;
    sampleRate_ = track_->GetSampleRate();
    if (channels_ <= 0 || sampleRate_ <= 0) return false;
    playableSamples_ = Helper::playableAudioSamples(*track_);
  }
  // The clip's source range bounds the times asked for (the shorter file of a lens pair).
  const auto& config = clip_->config();
  durationMs_ = static_cast<int64_t>(config.srcEndTimeMs - config.srcStartTimeMs);
  const int64_t trackMs = av_rescale_q(track_->GetDuration(), track_->GetTimeBase(), kMs);
  // The shorter length wins: a 5000 ms clip range over a 4800 ms track gives 4800. A range of zero
  // or less takes the track's length, and an unknown track length leaves the range as it is.
  if (trackMs > 0 && (durationMs_ <= 0 || trackMs < durationMs_)) durationMs_ = trackMs;
  reader_ = std::make_shared<kor::MediaAssetReader>(asset_);
  settings_ = settings;
  output_ = std::make_shared<kor::MediaAssetReaderFrameOutput>(track_, settings_);
  reader_->AddOutput(output_);
  return true;
}

void SingleFrameReader::Seek(int64_t streamTime) {
  // Held frames belong to the old position; kept, they would be taken for the frames that follow
  // the seek.
  pending_.reset();
  lastSample_.reset();
  if (mediaType_ == kVideo) {
    reader_->Seek(track_->GetStreamIndex(), streamTime, AVSEEK_FLAG_BACKWARD);
    output_->Reset();
    return;
  }
  // A flushed audio decoder does not come back to the state of a fresh
  // one, and a seek to the start lands behind the priming packet: decode
  // with a new reader, from the start when the target is that close.
  reader_ = std::make_shared<kor::MediaAssetReader>(asset_);
  output_ = std::make_shared<kor::MediaAssetReaderFrameOutput>(track_, settings_);
  reader_->AddOutput(output_);
  if (streamTime > 0) {
    reader_->Seek(track_->GetStreamIndex(), streamTime, AVSEEK_FLAG_BACKWARD);
  } else {
    // A target far below any real timestamp also reaches packets with negative times, which a seek
    // to 0 could skip.
    asset_->Seek(track_->GetStreamIndex(), INT64_MIN / 2, AVSEEK_FLAG_BACKWARD);
  }
  // The new reader has to be started here because started_ stays true, so ExtractAudio will not
  // start it again.
  reader_->StartReading();
}

std::shared_ptr<kor::MediaSample> SingleFrameReader::Next(bool* failed) {
  // Moving out of pending_ leaves it empty, so a frame put back is delivered once before decoding
  // goes on.
  if (pending_) return std::move(pending_);
  std::shared_ptr<kor::MediaSample> sample;
  if (auto error = output_->NextSample(sample)) {
    LOG(ERROR) << "NextSample() failed: " << error->desc;
    *failed = true;
    return nullptr;
  }
  // A sample without a frame is returned as null, which callers take as the end of the stream;
  // `failed` stays false and tells this apart from an error.
  if (sample && !sample->GetFrame()) sample.reset();
  return sample;
}

// Returns 0 with the frame, -1 for a wrong media type or a time outside 0 to durationMs_ - 1, and
// -2 when no frame could be decoded.
int SingleFrameReader::Extract(int64_t timeMs, std::shared_ptr<kor::MediaSample>& sample) {
  if (mediaType_ != kVideo) {
    LOG(ERROR) << "Media type is not video";
    return -1;
  }
  std::lock_guard<std::mutex> lock(lock_);
  if (timeMs < 0 || timeMs >= durationMs_) return -1;
  if (!started_) {
    reader_->StartReading();
    started_ = true;
  }
  // In a 1/30000 time base, millisecond 33 gives the target 34 * 30 - 1 = 1019, so a frame at 1001
  // (33.37 ms) already counts as shown.
  const AVRational base = track_->GetTimeBase();
  // Millisecond t shows the last frame that starts before t + 1 ms.
  const int64_t target = av_rescale_q_rnd(timeMs + 1, kMs, base, AV_ROUND_UP) - 1;
  if (lastSample_) {
    const int64_t shown = lastSample_->GetFrame()->pts;
    const bool nextStartsLater = !pending_ || pending_->GetFrame()->pts > target;
    if (shown <= target && nextStartsLater) {
      sample = lastSample_;
      return 0;
    }
    const int64_t shownMs = av_rescale_q(shown, base, kMs);
    // With a frame shown at 2000 ms, a request for 2900 decodes onward, while 3000 or anything
    // before the frame seeks.
    if (target < shown || timeMs >= shownMs + kSeekAheadMs) Seek(target);
  } else if (timeMs >= kSeekAheadMs || pending_) {
    Seek(target);
  }
  // Read after the possible seek, which clears lastSample_. Without a seek the held frame remains
  // the answer if the next one starts past the target.
  std::shared_ptr<kor::MediaSample> candidate = lastSample_;
  bool failed = false;
  for (;;) {
    auto frame = Next(&failed);
    if (!frame) break;
    // This frame has already left the decoder, so it is kept for a later call.
    if (frame->GetFrame()->pts > target) {
      pending_ = frame;
      break;
    }
    candidate = frame;
  }
  if (!candidate) candidate = pending_ ? std::move(pending_) : nullptr;  // before the first frame
  if (!candidate) {
    LOG(ERROR) << "NextSampleToTime() on video extraction failed, sample is empty, no error";
    return -2;
  }
  // The sample carries its own start time, not the time asked for: a request for 50 ms answered by
  // the frame at 33 ms is stamped 33.
  candidate->GetMeta()->sampleTimeMs =
      static_cast<double>(av_rescale_q(candidate->GetFrame()->pts, base, kMs));
  lastSample_ = candidate;
  sample = candidate;
  return 0;
}

// Positions and counts are in samples per channel at the track's rate. `channels` must hold
// channels_ buffers with room for `count` floats each. Returns 0, -1 for bad arguments or media
// type, or -3 when decoding failed; samples copied before a failure stay in the buffers.
int SingleFrameReader::ExtractAudio(int64_t start, int64_t count, float** channels) {
  std::lock_guard<std::mutex> lock(lock_);
  if (mediaType_ == kVideo) {
    LOG(ERROR) << "Media type is not audio!";
    return -1;
  }
  if (start < 0 || count < 0) return -1;
  // Clearing first makes every part that no frame covers silent, such as gaps and the stretch past
  // the end.
  for (int32_t c = 0; c < channels_; ++c) std::fill(channels[c], channels[c] + count, 0.0f);
  if (count == 0) return 0;
  if (!started_) {
    reader_->StartReading();
    started_ = true;
  }
  const AVRational base = track_->GetTimeBase();
  const AVRational samples = {1, sampleRate_};
  auto positionOf = [&](const std::shared_ptr<kor::MediaSample>& s) {
    return av_rescale_q(s->GetFrame()->pts, base, samples);
  };
  // Where decoding stands: the first sample of the frame it gives next.
  const std::shared_ptr<kor::MediaSample>& at = pending_ ? pending_ : lastSample_;
  // The audio path leaves pending_ empty, so this is the start of the held frame, or 0 when none
  // is held.
  const int64_t here = at ? positionOf(at) : 0;
  const bool behind = lastSample_ ? start < positionOf(lastSample_) : (started_ && pending_ && start < here);
  // At 48000 Hz with the held frame at 48000, a start of 95999 gives 999 ms and decodes onward;
  // 96000 gives 1000 and seeks.
  const int64_t aheadMs = (start - here) * 1000 / sampleRate_;
  if (behind || aheadMs >= kSeekAheadMs) {
    const AVCodecParameters* codec = track_->GetCodecParameters();
    const int64_t frame = codec && codec->frame_size > 0 ? codec->frame_size : 1024;
    // For a start of 96000 and 1024-sample frames the seek aims at 93952. The loop below drops the
    // pre-roll, as `n` is not positive for frames ending before the start. Starts within the first
    // two frames clamp to 0, which makes Seek decode from the beginning.
    Seek(av_rescale_q(std::max<int64_t>(0, start - kAudioPreRollFrames * frame), samples, base));
  }
  LOG(INFO) << "extract audio in time_ms: " << start * 1000 / sampleRate_ << ", req_nums: " << count
            << ", url: " << clip_->GetUri();
  int64_t copied = 0;
  bool failed = false;
  // The held frame may already hold the first samples asked for.
  std::shared_ptr<kor::MediaSample> frame = lastSample_;
  if (frame && positionOf(frame) + frame->GetFrame()->nb_samples <= start) frame.reset();
  if (!frame) frame = Next(&failed);
  while (frame) {
    const AVFrame* f = frame->GetFrame().get();
    const int64_t first = positionOf(frame);
    // For start 1500 and count 1000, a frame covering 1024 to 2047 gives from 476, into 0 and n
    // 548. The next frame, at 2048, gives from 0, into 548 and n 452, which completes the request.
    // Counting from `start + copied` keeps overlapping frames from writing the same samples twice.
    const int64_t from = std::max<int64_t>(start + copied, first) - first;  // inside the frame
    const int64_t into = first + from - start;                               // inside the request
    int64_t n = std::min<int64_t>(count - into, f->nb_samples - from);
    // Samples at or past playableSamples_ are left silent; a negative value means no such limit.
    if (playableSamples_ >= 0) n = std::min<int64_t>(n, playableSamples_ - (first + from));
    if (n > 0) {
      const bool planar = f->format == AV_SAMPLE_FMT_FLTP;
      const int frameChannels = f->ch_layout.nb_channels;
      // Output channels that the frame lacks stay silent, and surplus frame channels are ignored.
      for (int32_t c = 0; c < channels_ && c < frameChannels; ++c) {
        if (planar) {
          std::memcpy(channels[c] + into, reinterpret_cast<const float*>(f->extended_data[c]) + from,
                      static_cast<size_t>(n) * sizeof(float));
        } else if (f->format == AV_SAMPLE_FMT_FLT) {
          const float* interleaved = reinterpret_cast<const float*>(f->extended_data[0]);
          // Interleaved samples alternate by channel: in stereo, sample 10 of channel 1 is at
          // index 10 * 2 + 1 = 21.
          for (int64_t i = 0; i < n; ++i) channels[c][into + i] = interleaved[(from + i) * frameChannels + c];
        }
      }
      copied = into + n;
    }
    // The frame is kept even when fully copied, since the next request often begins inside it:
    // after the request ending at 2500, the frame at 2048 serves a start of 2500 without new
    // decoding.
    lastSample_ = frame;
    if (copied >= count) return 0;
    frame = Next(&failed);
  }
  if (failed) return -3;
  return 0;  // past the end: the rest stays silent
}

}  // namespace kormedia
