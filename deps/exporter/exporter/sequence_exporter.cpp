/*
 * Runs the export as a state machine whose steps are events it posts to itself on one thread.
 * Prepare opens the writer, the music mixer and the clocks, then each next event fetches one frame
 * and queues its write. The write queue stamps the frame, writes it and produces audio until sound
 * has caught up with picture. Failures on that queue are parked in `writeError`, which the event
 * thread reads before each frame and again at completion. Complete, cancel and error all drain the
 * queue before they touch the output file, then report through `End`.
 */
#include "exporter/sequence_exporter.h"

#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include "audio/bgm_mixer.h"
#include "av_toolbox/ffmpeg_setup.h"
#include "av_toolbox/fps_logger.h"
#include "eventloop/event_dispatcher.h"
#include "exporter/exporter_clip.h"
#include "exporter/video_writer.h"
#include "jobweaver/DispatchQueue.h"
#include "llog/llog.h"
#include "util/time_managers.h"

namespace kor {

const char* const kSequenceExportDomain = "sequence export";

namespace {

// The pixel format asked of a hardware encoder (FFmpeg 4's VideoToolbox
// value); the application's input settings callback may replace it.
constexpr int kHardwarePixelFormat = 160;

// The music after loop expansion: the first looped clip fills the export
// (and two more copies), later clips are dropped. A looped clip without
// length counts as not looped.
std::vector<std::shared_ptr<ExporterFileClip>> ExpandMusic(const std::vector<std::shared_ptr<ExporterFileClip>>& clips,
                                                           int64_t duration) {
  // The copies share one clip object. With a 10000 ms export and a 3000 ms loop, 10000 / 3000 + 2
  // gives 5 entries, 15000 ms of music, so the integer division can't leave the end uncovered.
  std::vector<std::shared_ptr<ExporterFileClip>> out;
  for (const auto& clip : clips) {
    if (!clip) continue;
    const int64_t length = clip->GetEnd() - clip->GetStart();
    if (!clip->loop || length <= 0) {
      if (clip->loop) LOG(INFO) << "looped music clip without length, played once ~~~~";
      out.push_back(clip);
      continue;
    }
    const int64_t copies = duration / length + 2;
    for (int64_t i = 0; i < copies; ++i) out.push_back(clip);
    break;
  }
  return out;
}

}  // namespace

// The exact rational rate wins over `fps`. The duration is cut to whole milliseconds: 100 frames
// at 30000/1001 give 3336. A bad rate is just remembered here and reported by `PerformPrepare`,
// because no state callback can be set yet.
SequenceExporter::SequenceExporter(int32_t count, const std::vector<std::shared_ptr<ExporterFileClip>>& music,
                                   std::shared_ptr<ExporterInfo> info)
    : exporterInfo(std::move(info)), frameCount(count) {
  double rate = 0.0;
  if (exporterInfo->frameRate) {
    const AVRational r = *exporterInfo->frameRate;
    rate = r.num > 0 && r.den > 0 ? static_cast<double>(r.num) / r.den : 0.0;
  } else {
    rate = static_cast<double>(exporterInfo->fps);
  }
  rateValid = rate > 0.0;
  duration = rateValid ? static_cast<int64_t>(std::trunc(frameCount * 1000.0 / rate)) : 0;
  musicClips = ExpandMusic(music, duration);
  dispatcher = std::make_shared<EventDispatcher>();
  dispatcher->name_ = "SequenceExporter";
  dispatcher->Run();
  fpsLogger = std::make_shared<FPSLogger>("exporter", 1.0);
}

SequenceExporter::~SequenceExporter() {
  // The write queue first: its tasks use the writer, the mixer and the managers.
  writeQueue.reset();
  if (dispatcher) {
    dispatcher->Stop();
    if (std::this_thread::get_id() != loopThread.load()) {
      dispatcher->Release();
    } else {
      // Dropped by the event thread itself (the application let go without
      // Release while an event ran): that thread cannot join itself.
      std::thread([released = std::move(dispatcher)] { released->Release(); }).detach();
    }
  }
}

// Needs the exporter to be owned by a `shared_ptr`, because of `shared_from_this`. After `Release`
// the dispatcher is gone and the call does nothing.
void SequenceExporter::Post(int type) {
  if (!dispatcher) return;
  Event::Create(type, shared_from_this(), dispatcher)->Post();
}

void SequenceExporter::Start() { Post(kEventPrepare); }

// Just raises a flag, which `PerformNext` turns into the cancel event. Once the last frame has led
// to `kEventComplete`, the flag is no longer read and the export completes.
void SequenceExporter::Cancel() { canceled.store(true); }

// The event thread stops first because it is the one that fills the write queue; the wait then
// can't be prolonged by new frames.
void SequenceExporter::Release() {
  if (dispatcher) {
    dispatcher->Stop();
    dispatcher->Release();
    dispatcher.reset();
  }
  if (writeQueue) writeQueue->WaitUntilEmpty();
  LOG(VERBOSE) << "SequenceExporter release ~~~~";
}

int64_t SequenceExporter::GetEstimatedFileSize() {
  return EstimatedExportSize(duration, exporterInfo->bitrate, audioBitRate);
}

void SequenceExporter::HandleEvent(std::shared_ptr<Event> event) {
  // Remembered so that the destructor can tell whether it is running on the event thread.
  loopThread.store(std::this_thread::get_id());
  switch (event->type()) {
    case kEventPrepare:
      PerformPrepare();
      break;
    case kEventCancel:
      PerformCancel();
      break;
    case kEventNext:
      PerformNext();
      break;
    case kEventComplete:
      PerformComplete();
      break;
    case kEventError:
      PerformError();
      break;
    default:
      LOG(VERBOSE) << "unknown event: " << event->type();
  }
}

void SequenceExporter::PerformPrepare() {
  InitFFmpeg();
  ExporterInfo& info = *exporterInfo;
  if (!rateValid) {
    error = MakeError(AVERROR(EINVAL), kSequenceExportDomain, "frame rate not positive");
    Post(kEventError);
    return;
  }
  const int f = info.fps;
  // One frame lasts `den` ticks of the video time base: at 30 fps that is 1000 ticks of 1/30000 s,
  // at 30000/1001 it is 1001. `PtsManager` gets the same `den` below, so these values must change
  // together.
  outputFrameRate = AVRational{f * 1000, 1000};
  videoTimeBase = AVRational{1, f * 1000};
  if (info.frameRate) {
    ApplyExactFrameRate(&info);
    outputFrameRate = *info.frameRate;
    videoTimeBase = AVRational{1, info.frameRate->num};
  }
  const auto pixelFormat = info.softwareEncoder ? AV_PIX_FMT_NV12 : static_cast<AVPixelFormat>(kHardwarePixelFormat);

  writer = std::make_shared<VideoWriter>(exporterInfo);
  writer->SetInputSettingsCallback(inputSettingsCallback);
  writer->SetWriterSettingsCallback(writerSettingsCallback);
  writer->AddVideoInput(pixelFormat, !info.softwareEncoder, videoTimeBase, outputFrameRate);
  audioFrameSize = 1024;
  audioSampleRate = 48000;
  audioTimeBase = AVRational{1, 48000};
  writer->AddAudioInput(AV_SAMPLE_FMT_FLTP, audioSampleRate, AV_CH_LAYOUT_STEREO, audioBitRate, audioTimeBase);
  writeQueue = std::make_shared<knife::DispatchQueue>(info.writeQueueSize);

  error = writer->StartWriting();
  if (error) {
    LOG(VERBOSE) << "start writing failed ~~~~";
    // Dropping the writer keeps `PerformError` from calling `Discard` on one that never started.
    writer.reset();
    Post(kEventError);
    return;
  }

  bgmMixer = std::make_shared<BgmMixer>(AV_SAMPLE_FMT_FLTP, audioSampleRate, AV_CH_LAYOUT_STEREO, audioTimeBase);
  // Exports of up to 2 s get no fade. Otherwise it ends with the video: 10000 ms and a 2 s fade
  // start it at 8 s.
  if (duration > 2000) {
    const double fadeSeconds = static_cast<double>(info.bgmFadeOutSeconds);
    bgmMixer->SetFadeOut(std::make_shared<AudioSampleMixer::AfadeValue>(
        AudioSampleMixer::AfadeValue{0, true, false, duration / 1000.0 - fadeSeconds, fadeSeconds}));
  }
  error = bgmMixer->Open(musicClips, 1.0);
  if (error) {
    Post(kEventError);
    return;
  }
  audioTimeManager = std::make_shared<AudioTimeManager>();
  audioTimeManager->InitNextAudio(audioFrameSize, audioSampleRate, audioTimeBase);
  ptsManager = std::make_shared<PtsManager>(outputFrameRate.den, videoTimeBase);

  // Without a callback `sequenceRender` stays null, and the first frame request then fails with
  // `kSequenceRenderErrorCode`.
  if (renderCallback && !renderCallback(sequenceRender)) {
    error = MakeError(kSequenceConfigurationErrorCode, kSequenceExportDomain, "configuration render");
    Post(kEventError);
    return;
  }
  Post(kEventNext);
}

// Handles a single frame per event and then posts itself again, so a cancel or a write error takes
// effect between two frames.
void SequenceExporter::PerformNext() {
  if (canceled.load()) {
    Post(kEventCancel);
    return;
  }
  if (auto failed = writeError.Get()) {
    error = failed;
    Post(kEventError);
    return;
  }
  if (nextFrame < frameCount) {
    std::shared_ptr<MediaSample> sample;
    // A true answer without a frame counts as no answer.
    if (sequenceRender && sequenceRender->GetMediaSample(frameCount, nextFrame, sample) && sample &&
        sample->GetFrame()) {
      ++nextFrame;
      // The lambda's copy of `sample` keeps the frame alive until it is written. `this` is a plain
      // pointer, which is why the queue has to be gone before the members its tasks use.
      writeQueue->Dispatch([this, sample] { WriteTask(sample); });
      SetProgress(duration > 0 ? static_cast<double>(ptsManager->GetLastTime()) / static_cast<double>(duration) : 1.0);
      Post(kEventNext);
    } else {
      error = MakeError(kSequenceRenderErrorCode, kSequenceExportDomain, "render mediaSample");
      Post(kEventError);
    }
    return;
  }
  SetProgress(1.0);
  CallRenderEnd();
  Post(kEventComplete);
}

// After the first error the remaining queued frames are skipped, so draining the queue is quick
// and the original error is kept.
void SequenceExporter::WriteTask(const std::shared_ptr<MediaSample>& sample) {
  if (writeError) {
    LOG(VERBOSE) << "writer error";
    return;
  }
  if (auto result = WriteSample(sample)) writeError.Set(result);
}

std::shared_ptr<Error> SequenceExporter::WriteSample(const std::shared_ptr<MediaSample>& sample) {
  fpsLogger->Inc();
  sample->GetFrame()->pts = ptsManager->NextPts();
  if (auto failed = writer->WriteVideo(sample)) return failed;
  // Silence is the mixer's clock: each 1024-sample block, 21.3 ms at 48 kHz, pulls along the music
  // for that span. A 33.3 ms frame thus takes about 1.6 blocks on average. `NextPts` has to come
  // first, since it advances the time that ends the loop.
  while (audioTimeManager->OutputTime() < ptsManager->GetLastTime()) {
    audioTimeManager->NextPts();
    if (auto failed = bgmMixer->SendSilence(audioTimeManager->OutputPts(), audioTimeBase)) return failed;
    std::vector<std::shared_ptr<MediaSample>> mixed;
    bgmMixer->ReceiveSamples(mixed);
    for (const auto& audio : mixed) {
      if (auto failed = writer->WriteAudio(audio)) return failed;
    }
  }
  return nullptr;
}

void SequenceExporter::CallRenderEnd() {
  if (renderEndCallback) renderEndCallback();
}

void SequenceExporter::End(State state, const std::shared_ptr<Error>& endError) {
  if (ended) return;
  ended = true;
  NotifyState(state, endError);
}

void SequenceExporter::PerformComplete() {
  SetProgress(1.0);
  // Frames still queued after the last `PerformNext` can fail too, so the error slot is read once
  // the queue is empty. A failure here goes through `PerformError`, which calls the render end
  // hook again.
  writeQueue->WaitUntilEmpty();
  if (auto failed = writeError.Get()) {
    error = failed;
    Post(kEventError);
    return;
  }
  if (writer) {
    error = writer->FinishAndCommit();
    if (error) {
      LOG(INFO) << "writer finish error";
      Post(kEventError);
      return;
    }
  }
  LOG(INFO) << "finish..";
  End(kStateComplete, nullptr);
}

// Posted by `PerformNext` alone, hence after a successful prepare, so `writeQueue` exists without
// a check.
void SequenceExporter::PerformCancel() {
  writeQueue->WaitUntilEmpty();
  CallRenderEnd();
  // A cancelled export leaves no file.
  if (writer) writer->Discard();
  LOG(INFO) << "cancel..";
  End(kStateCanceled, nullptr);
}

void SequenceExporter::PerformError() {
  // An invalid frame rate ends prepare before the queue or the writer exists, hence both null
  // checks. Draining comes before `Discard` so that no task is still writing to the file being
  // dropped.
  if (writeQueue) writeQueue->WaitUntilEmpty();
  CallRenderEnd();
  if (writer) writer->Discard();
  LOG(INFO) << "error..";
  End(kStateError, error);
}

}  // namespace kor
