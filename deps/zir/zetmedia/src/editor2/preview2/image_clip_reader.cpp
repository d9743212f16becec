/*
 * Hands out one decoded still picture again and again as a run of timed samples. The constructor
 * queues the decode as a job, the first NextSample that needs the picture waits for it and keeps
 * its outcome, and later calls only clone the frame and stamp it. The position is a single
 * repetition index, which the seeks set and from which each sample time is worked out.
 */
#include "editor2/preview2/image_clip_reader.h"

#include <cmath>
#include <utility>

extern "C" {
#include <libavutil/frame.h>
}

#include "av_toolbox/frame_utils.h"
#include "editor2/media_globals.h"
#include "editor2/preview2/image_loader.h"
#include "editor2/preview2/source_manager.h"
#include "jobweaver/JobWeaver.h"
#include "llog/llog.h"

namespace kor {

const char* const kImageClipReaderErrorDomain = "com.korvani.previewer2.ImageClipReader";

namespace {

constexpr int kWaitSliceMs = 10;

knife::Any Decode(knife::Job* job, const std::shared_ptr<ImageClip>& clip) {
  // Cancellation is looked at only here, so a decode already under way runs to its end.
  if (job->IsCanceled()) {
    job->ConfirmCancel();
    return {};
  }
  DecodeJobResult result;
  if (clip->UsesImageObject()) {
    result.error = NewSampleFromImageObject(clip->GetImageObject(), &result.sample);
  } else {
    result.error = NewSampleFromImageFile(clip->GetUri(), clip->GetReadLimit(), &result.sample);
  }
  return result;
}

}  // namespace

ImageClipReader::ImageClipReader(std::shared_ptr<ImageClip> clip, std::shared_ptr<Interrupter> interrupter,
                                 const std::map<int, kor::any>&)
    : clip_(std::move(clip)), interrupter_(std::move(interrupter)) {
  LOG(INFO) << "ImageClipReader " << this << " created for " << clip_->GetDescription();
  // The job holds its own reference to the clip and nothing of the reader, so the reader can go
  // away while the decode still runs.
  decodeJob_ = knife::MakeJob([clip = clip_](knife::Job* job) { return Decode(job, clip); }, nullptr);
  GlobalImageClipReaderWeaver->AddJob(decodeJob_);
}

ImageClipReader::~ImageClipReader() {
  if (decodeJob_->GetStatus() != knife::Job::COMPLETE) {
    LOG(INFO) << "cancel decoding image clip";
    decodeJob_->Cancel();
  }
}

double ImageClipReader::GetCurrentSampleTime() const {
  // At 30 fps with a mediaStart of 1000, index 2 gives 66 whole milliseconds, so 1066.
  const int32_t product = frameIndex_ * 1000;
  return std::trunc(product / clip_->GetFps()) + clip_->mediaStart;
}

std::shared_ptr<Error> ImageClipReader::NextSample(std::shared_ptr<MediaSample>& sample) {
  const Clip& c = *clip_;
  const double t = GetCurrentSampleTime();
  if (c.GetExtendedEnd() - t <= 0) {
    sample.reset();
    return nullptr;
  }
  if (!resultFetched_) {
    for (;;) {
      if (interrupter_ && interrupter_->IsInterrupted()) {
        LOG(INFO) << "ImageClipReader interrupted";
        // resultFetched_ stays false, so a later call waits for the same job again.
        return MakeError(-1, kImageClipReaderErrorDomain, "interrupt");
      }
      if (decodeJob_->WaitFor(kWaitSliceMs)) break;
    }
    CHECK(decodeJob_->GetStatus() == knife::Job::COMPLETE) << "decodeJob_->GetStatus() == Job::Status::COMPLETE";
    const auto result = decodeJob_->GetResult().AnyCast<DecodeJobResult>();
    decodeError_ = result.error;
    decodedSample_ = result.sample;
    resultFetched_ = true;
  }
  if (decodeError_) return decodeError_;

  auto frame = CloneAVFrame(decodedSample_->GetFrame());
  frame->pts = 0;
  auto out = std::make_shared<MediaSample>(frame);
  double clamped = 0, raw = 0;
  clip_->MapMediaTimeToSrcTime(t, &clamped, &raw);
  auto& meta = *out->GetMeta();
  // The whole copy comes first to carry over what the decode set, such as the rotation; the lines
  // below then overwrite the fields that belong to this clip and repetition.
  meta = *decodedSample_->GetMeta();
  meta.name = c.name;
  meta.clipIndex = c.index;
  meta.uriIndex = 0;
  meta.uriCount = 1;
  meta.srcTimeMs = 0;
  meta.mappedSrcTimeMs = raw;
  meta.sampleTimeMs = t;
  meta.clipMediaStartMs = c.mediaStart;
  meta.clipMediaDurationMs = c.startCutscenesDuration / 2 + c.originMediaDuration + c.endCutscenesDuration / 2;
  meta.startCutsceneDurationMs = c.startCutscenesDuration;
  meta.endCutsceneDurationMs = c.endCutscenesDuration;
  ++frameIndex_;
  sample = std::move(out);
  return nullptr;
}

void ImageClipReader::SeekToMediaTime(double mediaMs) {
  double raw = 0;
  clip_->MapMediaTimeToSrcTime(mediaMs, nullptr, &raw);
  // Index 0 lies half a start transition before source time 0: raw 500 with a transition of 400 at
  // 30 fps gives 30 * 700 / 1000 = 21.
  frameIndex_ = static_cast<int>(std::floor(clip_->GetFps() * (raw + clip_->startCutscenesDuration / 2) / 1000));
}

void ImageClipReader::SeekToLastSample() {
  const Clip& c = *clip_;
  // Rounding up and taking one off keeps the index strictly before the end: 2900 ms at 30 fps
  // gives 87 - 1 = 86, which is 2866 ms.
  frameIndex_ = static_cast<int>(
                    std::ceil(clip_->GetFps() * (c.startCutscenesDuration / 2 + c.originMediaDuration -
                                                 c.endCutscenesDuration / 2) / 1000)) - 1;
}

}  // namespace kor
