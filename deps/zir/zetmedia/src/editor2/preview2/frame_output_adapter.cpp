/*
 * Fetches the first sample of a decoder output ahead of time on a queue of its own, then passes
 * later samples through on the caller's thread. Start queues the fetch, and NextSample waits for
 * it before touching the shared fields; that wait takes the place of a lock. TakeOutput gives the
 * decoder output back for reuse and ends the stream. SampleCache remembers one sample without
 * tying up a MediaCodec output buffer longer than needed.
 */
#include "editor2/preview2/frame_output_adapter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixfmt.h>
}

#include <optional>

#include "av_toolbox/frame_utils.h"
#include "editor2/preview2/clip.h"
#include "editor2/reader/media_asset_reader_frame_output.h"
#include "jobweaver/DispatchQueue.h"
#include "llog/llog.h"

namespace kor {
namespace {

bool IsMediaCodecFrame(const std::shared_ptr<MediaSample>& sample) {
  return sample && sample->GetFrame() && sample->GetFrame()->format == AV_PIX_FMT_MEDIACODEC;
}

}  // namespace

FrameOutputAdapter::FrameOutputAdapter(std::shared_ptr<MediaAssetReaderFrameOutput> output, FileClip* clip,
                                       bool flushBeforeRead, std::future<void> decoderReady)
    : output_(std::move(output)),
      dispatchQueue_(std::make_unique<knife::DispatchQueue>(1)),
      track_(output_->GetTrack()),
      clip_(clip),
      flushBeforeRead_(flushBeforeRead),
      decoderReady_(std::move(decoderReady)) {
  trackEndUs_ = static_cast<double>(av_rescale_q(track_->GetDuration(), track_->GetTimeBase(), AVRational{1, 1000000}));
  AVRational rate = track_->GetAvgFrameRate();
  // An unknown rate would divide by zero below; 30 fps gives 33333 us per frame.
  if (rate.num == 0 || rate.den == 0) rate = AVRational{30, 1};
  frameDurationUs_ = rate.den * 1000000.0 / rate.num;
}

// The queued task uses this object, so it must finish first. The future is waited for even when
// Start was never called, so the output is not released before the decoder's setup has ended.
FrameOutputAdapter::~FrameOutputAdapter() {
  dispatchQueue_->WaitUntilEmpty();
  if (decoderReady_.valid()) decoderReady_.wait();
  firstSample_.reset();
  error_.reset();
  track_.reset();
  dispatchQueue_.reset();
  output_.reset();
}

// startPts_ is read later on the queue, so it has to be set before the first call.
void FrameOutputAdapter::Start() {
  if (started_) return;
  started_ = true;
  dispatchQueue_->Dispatch([this] { PrepareTask(); });
}

void FrameOutputAdapter::PrepareTask() {
  const bool video = clip_ && clip_->GetAVType() == VIDEO;
  const int clipIndex = clip_ ? clip_->index : -1;
  if (video) {
    LOG(VERBOSE) << "FrameOutputAdapter prepare thread, video clip: " << clipIndex
                 << " next sample to time, start pts: " << startPts_;
  }
  // The output must not be touched until the decoder is ready, so this wait comes before both the
  // reset and the first read.
  if (decoderReady_.valid()) {
    LOG(VERBOSE) << "wait decoder can init";
    decoderReady_.wait();
  }
  // Timed for video clips only.
  std::optional<PerformanceTrackingObj> timer;
  if (video) timer.emplace("FileClipFrameReader next first sample of clip: " + std::to_string(clipIndex));
  if (flushBeforeRead_) output_->Reset();
  std::shared_ptr<MediaSample> sample;
  error_ = output_->NextSampleToTime(sample, startPts_, 0);
  if (!error_) {
    firstSample_ = sample;
    // Decided once from the first sample and applied to all later ones; a null sample gives false.
    mediaCodecOutput_ = IsMediaCodecFrame(sample);
  }
}

std::shared_ptr<Error> FrameOutputAdapter::NextSample(std::shared_ptr<MediaSample>& sample) {
  if (eof_) {
    sample.reset();
    return nullptr;
  }
  if (!waitLogged_) {
    waitLogged_ = true;
    if (clip_ && clip_->GetAVType() == VIDEO) {
      LOG(INFO) << "wait first sample from ouput of clip index: " << clip_->index;
    }
  }
  dispatchQueue_->WaitUntilEmpty();
  // The error stays stored and each later call returns a fresh copy of it.
  if (error_) return std::make_shared<Error>(*error_);
  if (firstSample_) {
    sample = firstSample_;
    firstSample_.reset();
  } else {
    // The output is gone after TakeOutput, which counts as the end of the stream.
    if (!output_) {
      sample.reset();
      return nullptr;
    }
    error_ = output_->NextSample(sample);
    if (error_) return std::make_shared<Error>(*error_);
  }
  if (sample && mediaCodecOutput_ && sample->GetFrame()) {
    const double ptsUs = static_cast<double>(
        av_rescale_q(sample->GetFrame()->pts, track_->GetTimeBase(), AVRational{1, 1000000}));
    // A frame within one and a half frame durations of the track end is taken as the last, and the
    // next call ends without asking the decoder again. At 30 fps and 10 s the limit is 9950000 us:
    // a frame at 9966667 qualifies, one at 9933333 does not.
    if (frameDurationUs_ * 1.5 + ptsUs >= trackEndUs_) {
      eof_ = true;
      sample->GetMeta()->attributes["isLastFrameFromDecoder"] = kor::any(true);
    }
  }
  return nullptr;
}

// Waits because the queued task still uses output_. A first sample not yet handed out is dropped.
std::shared_ptr<MediaAssetReaderFrameOutput> FrameOutputAdapter::TakeOutput() {
  dispatchQueue_->WaitUntilEmpty();
  auto output = std::move(output_);
  output_.reset();
  firstSample_.reset();
  return output;
}

// Keeps the metadata and user data alive, but of the frame only its size, format and properties
// such as the pts, no picture. The sample must have a frame.
SampleCache::WeakMediaSample::WeakMediaSample(const std::shared_ptr<MediaSample>& sample)
    : sample_(sample), meta_(sample->GetMeta()), attachment_(sample->GetUserData()) {
  infoFrame_ = NewAVFrame();
  const AVFrame* frame = sample->GetFrame().get();
  infoFrame_->width = frame->width;
  infoFrame_->height = frame->height;
  infoFrame_->format = frame->format;
  av_frame_copy_props(infoFrame_.get(), frame);
}

std::shared_ptr<MediaSample> SampleCache::WeakMediaSample::GetMediaSample() {
  if (auto s = sample_.lock()) return s;
  LOG(INFO) << "sample has released, info sample will be used instead";
  auto s = MakeFrameSample(infoFrame_);
  s->SetUserData(attachment_);
  *s->GetMeta() = *meta_;
  return s;
}

void SampleCache::Set(const std::shared_ptr<MediaSample>& sample) {
  Clear();
  bool isLast = false;
  if (sample) {
    const auto& attributes = sample->GetMeta()->attributes;
    const auto it = attributes.find("isLastFrameFromDecoder");
    isLast = it != attributes.end() && kor::any_cast<bool>(it->second);
  }
  // A strong reference would keep the codec's output buffer from being returned, and the decoder
  // can stall when its few buffers are all held. The last frame is exempt, since no further frame
  // is read after it, and its picture stays available.
  if (IsMediaCodecFrame(sample) && !isLast) {
    weakSample_ = std::make_shared<WeakMediaSample>(sample);
  } else {
    sample_ = sample;
  }
}

// At most one of the two is set, because Set clears both first.
std::shared_ptr<MediaSample> SampleCache::Get() {
  if (sample_) return sample_;
  if (weakSample_) return weakSample_->GetMediaSample();
  return nullptr;
}

void SampleCache::Clear() {
  weakSample_.reset();
  sample_.reset();
}

}  // namespace kor
