/*
 * Turns the application's calls into events and handles them one at a time on the dispatcher
 * thread. Prepare builds the source manager, the video queue, the readers and the audio player; a
 * tick event then pulls one video group at a time into the queue and tops up the audio behind it.
 * A seek or a prepare stamps its serial id on the samples that follow, and a handler that finds a
 * newer id gives way to it. The play, audio and source mutexes guard what callers and file source
 * threads share with the handlers, while reading progress belongs to the event thread alone.
 * Release must be the last step, because it waits for the event thread to tear everything down.
 */
#include "editor2/preview2/previewer2.h"

#include <cmath>
#include <future>
#include <sstream>
#include <utility>

#include "av_toolbox/ffmpeg_setup.h"
#include "editor2/preview2/audio_track_reader.h"
#include "editor2/preview2/file_clip_frame_reader.h"
#include "editor2/preview2/play_clock.h"
#include "editor2/preview2/preview_audio_player.h"
#include "editor2/preview2/render_track.h"
#include "editor2/preview2/source_manager.h"
#include "editor2/preview2/video_queue.h"
#include "editor2/preview2/video_track_reader.h"
#include "eventloop/event_dispatcher.h"
#include "knifebase/StringUtil.h"
#include "llog/llog.h"
#include "llog/string_printf.h"

namespace kor {
namespace {

// Shared by all previewers of the process. Within one previewer the serial ids only grow: a
// constructor that draws 0 leaves the counter at 1, and the first seek, if nobody else draws in
// between, gets 2.
std::atomic<int> g_serialCounter{0};
std::atomic<int> g_previewerCounter{1000};

constexpr double kAudioLeadMs = 150.0;

int64_t SteadyNowMs() { return PlayClock::SteadyNowNs() / 1000000; }

// Keeps large times readable in the log: 1234567.5 comes out as 1234567.500000, where the default
// stream format gives 1.23457e+06.
std::string Fixed(double value) {
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out << value;
  return out.str();
}

}  // namespace

// There is no default label; a value outside the enumerators leaves the switch and prints as
// Unknown.
std::ostream& operator<<(std::ostream& out, PreviewerNotifyType type) {
  switch (type) {
    case PreviewerNotifyType::PREPARE: return out << "PREPARE";
    case PreviewerNotifyType::COMPLETE: return out << "COMPLETE";
    case PreviewerNotifyType::SEEK: return out << "SEEK";
    case PreviewerNotifyType::FAIL: return out << "FAIL";
    case PreviewerNotifyType::REBUFFER: return out << "REBUFFER";
  }
  return out << "Unknown";
}

// The render callback and the notifier start as empty functions, so they can be called without a
// check when the application sets none.
Previewer2::Previewer2()
    : videoRender_([](const std::shared_ptr<VideoSampleGroup>&) {}),
      notifier_([](Previewer2*, PreviewerNotifyType, int, int, const std::string&, const std::string&,
                   const kor::any&) {}),
      dispatcher_(std::make_shared<EventDispatcher>()) {
  LOG(INFO) << "Previewer2: " << this;
  InitFFmpeg();
  dispatcher_->name_ = "Previewer2";
  dispatcher_->Run();
  requestSerialId_ = g_serialCounter.fetch_add(1);
  previewerId_ = g_previewerCounter.fetch_add(1);
}

// The destructor cannot release by itself: Release posts an event with shared_from_this(), which
// no longer works once the last reference is gone.
Previewer2::~Previewer2() { CHECK(released_) << "Previewer2 MUST release before destruct: " << this; }

void Previewer2::SetCacheDirectory(const std::string& path) {
  cacheDirectory_ = knife::StartsWith(path, "file://") ? path.substr(7) : path;
}

// Belongs before PrepareAsync: the prepare handler hands the settings to the source manager and
// the readers when it builds them.
void Previewer2::SetDecoderSettings(const DecoderSettings& settings) { decoderSettings_ = settings; }

void Previewer2::SetVolume(double volume) {
  std::lock_guard<std::mutex> lock(audioMutex_);
  // Kept even without a player, since the prepare handler applies it to the player it creates.
  volume_ = volume;
  if (audioPlayer_) audioPlayer_->SetVolume(volume);
}

double Previewer2::GetVolume() {
  std::lock_guard<std::mutex> lock(audioMutex_);
  return audioPlayer_ ? audioPlayer_->GetVolume() : volume_;
}

void Previewer2::SetPlayRate(double rate) {
  LOG(INFO) << "set play rate: " << this << " " << rate;
  std::lock_guard<std::mutex> lock(playMutex_);
  // Stored as well as passed on: before prepare there is no queue, and the one built later takes
  // its rate from here.
  playRate_ = rate;
  if (videoQueue_) videoQueue_->SetRate(rate);
  // The sound queued for the old rate is dropped, so that what follows
  // starts in step with the picture (the player only drops audio that is
  // more than 100 ms late).
  if (prepared_ && !released_) Event::Create(kRateEvent, shared_from_this(), dispatcher_)->Post();
}

// audioFedUntilMs_ stays as it is, so the dropped stretch is not read again: if the last sample
// queued was the one at 1150 ms, feeding goes on with the sample after it.
void Previewer2::PerformRateChange() {
  if (audioPlayer_) audioPlayer_->Flush();
}

void Previewer2::SetRenderTrackConfigs(const std::vector<std::shared_ptr<RenderTrackConfig>>& configs) {
  std::vector<std::shared_ptr<RenderTrack>> tracks;
  for (const auto& config : configs) tracks.push_back(std::make_shared<RenderTrack>(config));
  SetRenderTracks(tracks);
}

// Tracks are built here on the caller's thread, so the duration and the time mapping can be used
// before prepare. After PrepareAsync the call is ignored, because the event thread may be reading
// renderTracks_.
void Previewer2::SetRenderTracks(const std::vector<std::shared_ptr<RenderTrack>>& tracks) {
  if (prepared_) {
    LOG(VERBOSE) << "set source after prepare";
    return;
  }
  LOG(INFO) << "set source: " << this;
  BuildRenderTracks(tracks);
  renderTracks_ = tracks;
}

void Previewer2::SetNotifier(Notifier notifier) {
  if (prepared_) {
    LOG(WARNING) << "set notifier after prepare";
    return;
  }
  LOG(INFO) << "set notifier: " << this;
  notifier_ = std::move(notifier);
}

void Previewer2::SetVideoRender(VideoRender render) {
  if (prepared_) {
    LOG(WARNING) << "set video render after prepare";
    return;
  }
  LOG(INFO) << "set video render: " << this;
  videoRender_ = std::move(render);
}

void Previewer2::SetAudioRenderFactory(std::function<std::shared_ptr<AudioRender>()> factory) {
  if (prepared_) {
    LOG(WARNING) << "set audio render after prepare";
    return;
  }
  audioRenderFactory_ = std::move(factory);
}

void Previewer2::BuildRenderTracks(const std::vector<std::shared_ptr<RenderTrack>>& tracks) {
  if (tracks.empty()) return;
  std::shared_ptr<RenderTrack> hint;
  double best = 0;
  for (const auto& track : tracks) {
    if (track->GetAVType() != VIDEO) continue;
    track->BuildTrack(nullptr);
    // The first video track with a positive duration becomes the reference. With durations 0, 5000
    // and 8000 the second one is kept; if none is positive, the last video track is.
    if (best <= 0) {
      hint = track;
      best = track->GetDuration();
    }
  }
  for (const auto& track : tracks) {
    if (track->GetAVType() != AUDIO) continue;
    // Audio is laid out against the video; without one it stays unbuilt
    // and the prepare refuses the configuration.
    if (hint) track->BuildTrack(hint);
  }
  videoTrack_ = hint;
  if (hint) durationMs_ = hint->GetDuration();
}

void Previewer2::PrepareAsync(double startMs) {
  CHECK(!prepared_) << "prepare multiple times";
  LOG(INFO) << "prepare async: " << this << ", start time: " << Fixed(startMs);
  // Set before the event is posted, so the setters refuse changes from here on even though the
  // handler has not run yet.
  prepared_ = true;
  Event::Create(kPrepareEvent, shared_from_this(), dispatcher_)
      ->SetData("mediaTimeMs", startMs)
      ->SetData("serialId", static_cast<int>(requestSerialId_))
      ->Post();
}

void Previewer2::Play() {
  LOG(INFO) << "play: " << this;
  if (released_) {
    LOG(VERBOSE) << "play on bad state, released: " << this;
    return;
  }
  if (!prepared_) {
    LOG(VERBOSE) << "play on bad state, not prepare: " << this;
    return;
  }
  std::lock_guard<std::mutex> lock(playMutex_);
  if (paused_) {
    paused_ = false;
    // The prepare handler sets PREPARED and looks at paused_ under the same lock. A Play that
    // comes earlier only clears the flag and the handler starts the queue; one that comes later
    // starts it here.
    if (state_ == PREPARED && videoQueue_) videoQueue_->Start(0.0);
  }
  // Gives the event thread the chance to send a COMPLETE that was held back while paused.
  Event::Create(kPlayEvent, shared_from_this(), dispatcher_)->Post();
}

void Previewer2::Pause() {
  if (released_) {
    LOG(VERBOSE) << "pause on bad state, released: " << this;
    return;
  }
  LOG(INFO) << "pause: " << this;
  // The audio player needs no call of its own, since it follows the queue's clock. Before the
  // queue exists only the flag changes.
  std::lock_guard<std::mutex> lock(playMutex_);
  if (!paused_) {
    paused_ = true;
    if (videoQueue_) videoQueue_->Pause();
  }
}

int Previewer2::Seek(double mediaTimeMs) {
  if (released_ || !prepared_) {
    LOG(VERBOSE) << "seek on bad state, released: " << released_ << ", prepared: " << prepared_ << ", " << this;
    return -1;
  }
  LOG(INFO) << "seek to: " << mediaTimeMs;
  // If seeks 5, 6 and 7 are requested before any of them is handled, the handlers of 5 and 6 see
  // that 7 is newest and answer -302; only 7 moves the readers and ends the flush.
  const int serialId = ++g_serialCounter;
  std::lock_guard<std::mutex> lock(playMutex_);
  // Set at once, not in the handler, so that GetPlaybackState reports the target and the tick
  // stops pulling old groups while the request waits its turn.
  seeking_ = true;
  seekTargetMs_ = mediaTimeMs;
  requestSerialId_ = serialId;
  if (videoQueue_) videoQueue_->BeginFlush();
  Event::Create(kSeekEvent, shared_from_this(), dispatcher_)
      ->SetData("serialId", serialId)
      ->SetData("seekTime", mediaTimeMs)
      ->Post();
  return serialId;
}

// While a seek is open the answer is its target time with no sources. Otherwise the video and
// audio positions are read one after the other, each under its own lock, so they may lie a moment
// apart.
Previewer2::PlaybackState Previewer2::GetPlaybackState() {
  PlaybackState state;
  if (seeking_) {
    state.mediaTimeMs = seekTargetMs_;
    return state;
  }
  VideoQueue::RenderedInfo video;
  {
    std::lock_guard<std::mutex> lock(playMutex_);
    if (videoQueue_) video = videoQueue_->GetLastRendered();
  }
  PreviewAudioPlayer::PlaybackInfo audio;
  {
    std::lock_guard<std::mutex> lock(audioMutex_);
    if (audioPlayer_) audio = audioPlayer_->GetPlaybackInfo();
  }
  // -1 marks a time that is not known yet. The video time is preferred, then the audio time, then
  // 0: video at -1 and audio at 480 give 480.
  auto known = [](double t) { return std::fabs(t - -1.0) > 1e-6; };
  state.mediaTimeMs = known(video.mediaTimeMs) ? video.mediaTimeMs : known(audio.mediaTimeMs) ? audio.mediaTimeMs : 0.0;
  if (!video.name.empty()) {
    const double mapped = known(video.mappedSrcTimeMs) ? video.mappedSrcTimeMs : video.srcTimeMs;
    state.sources[video.name] = {video.name, video.clipIndex, video.srcTimeMs, video.repeatOffsetMs, mapped};
  }
  // Audio sources have no repeat offset, shown as -1, and their mapped time equals their source
  // time. An audio source with the same name as the video entry replaces it.
  for (const auto& [name, info] : audio.sources) {
    if (info.name.empty()) continue;
    state.sources[info.name] = {info.name, info.clipIndex, info.srcTimeMs, -1.0, info.srcTimeMs};
  }
  return state;
}

void Previewer2::Release() {
  LOG(INFO) << "Previewer2 release: " << this;
  {
    // The flag and the interrupt share the lock under which prepare creates the source manager.
    // Either prepare sees released_ and builds nothing, or the manager already exists and is
    // interrupted here.
    std::lock_guard<std::mutex> lock(sourceMutex_);
    // A second call returns at once, even while the first is still waiting below.
    if (released_) return;
    released_ = true;
    if (sourceManager_) sourceManager_->Interrupt();
  }
  {
    std::lock_guard<std::mutex> lock(playMutex_);
    if (videoQueue_) videoQueue_->Stop();
  }
  // The promise lives on this stack and the event carries only its address, which holds because
  // this call waits for the answer. On the event thread the wait would never end, since it would
  // block the handler that has to answer.
  std::promise<void> reply;
  auto done = reply.get_future();
  Event::Create(kReleaseEvent, shared_from_this(), dispatcher_)->SetData("reply", &reply)->Post();
  done.wait();
  dispatcher_->Release();
  prepared_ = false;
  LOG(INFO) << "Previewer2 released: " << this;
}

bool Previewer2::MapMediaTimeToSrcTime(double mediaTimeMs, int* clipIndex, double* srcTimeMs, double* rawSrcTimeMs) {
  if (!videoTrack_) return false;
  return videoTrack_->MapMediaTimeToSrcTime(mediaTimeMs, clipIndex, srcTimeMs, rawSrcTimeMs);
}

bool Previewer2::MapSrcTimeToMediaTime(int clipIndex, double srcTimeMs, double* mediaTimeMs) {
  if (!videoTrack_) return false;
  return videoTrack_->MapSrcTimeToMediaTime(clipIndex, srcTimeMs, mediaTimeMs);
}

// An index out of range, or no video track, gives 0.0 instead of an error.
double Previewer2::GetClipMediaEndTime(int index) {
  if (!videoTrack_ || index < 0 || index >= videoTrack_->GetClipCount()) return 0.0;
  return videoTrack_->GetClip(index)->GetPlacementEnd();
}

// Since the handlers run one after another on this thread, fields such as outputSerialId_,
// audioFedUntilMs_ and videoEnded_ need no lock.
void Previewer2::HandleEvent(std::shared_ptr<Event> event) {
  switch (event->type()) {
    case kPrepareEvent: PerformPrepareAsync(event); break;
    case kPlayEvent: PerformPlay(); break;
    case kReleaseEvent: PerformRelease(event); break;
    case kSeekEvent: PerformSeek(event); break;
    case kRateEvent: PerformRateChange(); break;
    case kTickEvent: OnNextSampleGroupEvent(event); break;
    default: LOG(VERBOSE) << "unknown event: " << event->type(); break;
  }
}

// Reached from the event thread and, for REBUFFER, from the file source threads, so the notifier
// must cope with more than one calling thread. SEEK notices are left out of the log.
void Previewer2::Notify(PreviewerNotifyType type, int value, int extra, const std::string& domain,
                        const std::string& desc) {
  if (type != PreviewerNotifyType::SEEK) {
    LOG(INFO) << "previewer notify: " << type << ", value: " << value << ", extra: " << extra
              << ", domian: " << domain << ", desc: " << desc;
  }
  notifier_(this, type, value, extra, domain, desc, kor::any());
}

void Previewer2::NotifyError(PreviewerNotifyType type, const std::shared_ptr<Error>& error, int extra) {
  // The domain may be null, and a std::string must not be built from a null pointer.
  Notify(type, error->code, extra, error->domain ? error->domain : "", error->desc);
}

// The tick event posts itself again until the video ends, so this only begins a chain: after
// prepare, and after a seek that follows the end.
void Previewer2::StartTick() { Event::Create(kTickEvent, shared_from_this(), dispatcher_)->Post(); }

// Ends in one PREPARE notice, unless a release cuts it short. state_ becomes PREPARED only at the
// very end, so after a refusal or a failure it is still IDLE and later seeks are answered with
// "not prepared".
void Previewer2::PerformPrepareAsync(const std::shared_ptr<Event>& event) {
  double startMs = 0;
  int serialId = 0;
  CHECK(event->GetDataCopy("mediaTimeMs", startMs)) << "event->GetDataCopy(\"mediaTimeMs\", mediaTimeMs)";
  CHECK(event->GetDataCopy("serialId", serialId)) << "event->GetDataCopy(\"serialId\", serialId)";
  if (state_ != IDLE) {
    LOG(INFO) << "no need prepare";
    return;
  }
  {
    std::lock_guard<std::mutex> lock(sourceMutex_);
    if (released_) return;
    sourceManager_ = std::make_shared<SourceManager>(
        renderTracks_, decoderSettings_, [this](BufferIOCBType type, int progress, int clip, int file) {
          OnBufferIOCallback(type, progress, clip, file);
        });
  }
  {
    std::lock_guard<std::mutex> lock(playMutex_);
    // The clock waits for the first group to be on screen (step below), so
    // that the sound does not start ahead of the picture by the time the
    // first frame takes to decode.
    videoQueue_ = std::make_shared<VideoQueue>(videoRender_, startMs, playRate_, 1);
    videoQueue_->Pause();
  }
  bool invalid = false;
  std::vector<std::shared_ptr<RenderTrack>> video, audio;
  for (const auto& track : renderTracks_) {
    track->DumpDesc();
    if (!track->IsValid()) {
      LOG(INFO) << "track invalid";
      invalid = true;
    }
    if (track->GetAVType() == VIDEO) video.push_back(track);
    if (track->GetAVType() == AUDIO) audio.push_back(track);
  }
  const std::string domain = kPreviewErrorDomain;
  // A refused configuration is reported as -2, while a failure of the readers carries its own
  // error code and also sets failed_.
  auto refuse = [&](const std::string& desc) { Notify(PreviewerNotifyType::PREPARE, -2, 0, domain, desc); };
  if (video.size() != 1) {
    refuse(StringPrintf("unsupported video render track count: %d", static_cast<int>(video.size())));
    return;
  }
  if (invalid) {
    refuse("some track is invalid");
    return;
  }
  // Tracks the readers cannot play are refused here rather than ending the
  // process inside them.
  if (auto error = VideoTrackReader::CheckTrack(*video.front())) {
    refuse(error->desc);
    return;
  }
  if (auto error = AudioTrackReader::CheckTracks(audio)) {
    refuse(error->desc);
    return;
  }
  LOG(INFO) << "audio track count: " << audio.size() << ", video track count: " << 1;
  videoTrackReader_ = std::make_shared<VideoTrackReader>(sourceManager_.get(), video.front(), decoderSettings_,
                                                         cacheDirectory_);
  videoClipIndex_ = videoTrackReader_->GetCurrentClipIndex();
  if (!audio.empty()) {
    audioTrackReader_ = std::make_shared<AudioTrackReader>(sourceManager_.get(), audio, decoderSettings_);
    std::lock_guard<std::mutex> lock(audioMutex_);
    // The player gets a plain pointer to the queue as its clock, so the queue must outlive the
    // player; PerformRelease drops them in that order.
    audioPlayer_ = std::make_shared<PreviewAudioPlayer>(videoQueue_.get(), audioRenderFactory_);
    audioPlayer_->StartPlay();
    if (volume_ != 1.0) audioPlayer_->SetVolume(volume_);
  }
  if (auto error = videoTrackReader_->Prepare()) {
    failed_ = true;
    NotifyError(PreviewerNotifyType::PREPARE, error, 0);
    return;
  }
  videoTrackReader_->Seek(startMs);
  // Read again because the seek may have landed in another clip, and buffering reports are matched
  // against this index.
  videoClipIndex_ = videoTrackReader_->GetCurrentClipIndex();
  if (audioTrackReader_) audioTrackReader_->Seek(startMs);
  // Must be set before the first pull, which stamps it on the samples.
  outputSerialId_ = serialId;
  if (auto error = NextSampleGroup(false)) {
    if (!released_) NotifyError(PreviewerNotifyType::PREPARE, error, 0);
    failed_ = true;
    return;
  }
  if (audioTrackReader_) {
    // Read ahead of feeding so that an unreadable audio track fails the prepare. FeedAudio takes
    // this sample first, so it is not lost.
    if (auto error = audioTrackReader_->NextSample(pendingAudioSample_)) {
      if (!released_) NotifyError(PreviewerNotifyType::PREPARE, error, 0);
      failed_ = true;
      return;
    }
  }
  // The sound of the first stretch is queued before the clock starts, so
  // that it is not late from the start.
  if (auto error = FeedAudio(startMs)) {
    if (!released_) NotifyError(PreviewerNotifyType::PREPARE, error, 0);
    failed_ = true;
    return;
  }
  if (!videoEnded_) StartTick();
  {
    // State and pause flag are handled in one locked step, so a Play on another thread cannot fall
    // between them and leave the queue stopped.
    std::lock_guard<std::mutex> lock(playMutex_);
    state_ = PREPARED;
    if (!paused_) videoQueue_->Start(0.0);
  }
  Notify(PreviewerNotifyType::PREPARE, 0, 0, "", "");
}

// Pulls one group and queues it. The tick passes true and gets the audio topped up as well;
// prepare and seek pass false, wait until the group has been rendered, and feed the audio
// themselves afterwards.
std::shared_ptr<Error> Previewer2::NextSampleGroup(bool continuous) {
  // Taken before the read, so a buffering report can tell how long the current pull has been going
  // on.
  lastPullTimeMs_ = SteadyNowMs();
  if (!videoTrackReader_) return nullptr;
  std::shared_ptr<VideoSampleGroup> group;
  auto error = videoTrackReader_->NextSampleGroup(group);
  videoClipIndex_ = videoTrackReader_->GetCurrentClipIndex();
  if (error) return error;
  double videoTimeMs = 0;
  if (group) {
    videoTimeMs = group->GetTimestamp();
    for (const auto& sample : group->GetSamples()) sample->GetMeta()->serialId = outputSerialId_;
    for (const auto& sample : group->GetCutsceneSamples()) sample->GetMeta()->serialId = outputSerialId_;
    group->SetOwnerId(previewerId_);
    videoQueue_->QueueSampleGroup(group, !continuous);
    if (!continuous) videoQueue_->WaitRenderFinish();
  } else {
    LOG(INFO) << "wait video render finish: " << this;
    // The reader has no more groups, but queued ones may still be waiting for their time; COMPLETE
    // must not overtake them.
    videoQueue_->WaitRenderFinish();
    LOG(INFO) << "video render finished: " << this;
    videoEnded_ = true;
    if (videoQueue_->IsRunning()) {
      Notify(PreviewerNotifyType::COMPLETE, 0, outputSerialId_, "", "");
    } else {
      // A paused previewer does not announce its end; PerformPlay sends the notice on the next
      // Play, and a seek cancels it.
      completionPending_ = true;
    }
  }
  if (continuous && group) return FeedAudio(videoTimeMs);
  return nullptr;
}

std::shared_ptr<Error> Previewer2::FeedAudio(double videoTimeMs) {
  if (!audioTrackReader_ || audioEnded_) return nullptr;
  // Compares with the start time of the last sample handed over. For video at 1000 the limit is
  // 1150: a last sample at 1130 asks for one more, a last sample at 1150 stops the loop.
  while (videoTimeMs + kAudioLeadMs > audioFedUntilMs_) {
    std::shared_ptr<MixedAudioSample> sample = std::move(pendingAudioSample_);
    pendingAudioSample_.reset();
    if (!sample) {
      if (auto readError = audioTrackReader_->NextSample(sample)) {
        // Ends the audio for good until a seek clears the flag, so the same error is not returned
        // on each tick.
        audioEnded_ = true;
        return readError;
      }
    }
    if (!sample) {
      audioEnded_ = true;
      LOG(INFO) << "audio tracks end";
      break;
    }
    audioPlayer_->EnqueueSample(sample);
    audioFedUntilMs_ = sample->sample->GetMeta()->sampleTimeMs;
  }
  return nullptr;
}

void Previewer2::OnNextSampleGroupEvent(const std::shared_ptr<Event>& event) {
  if (videoEnded_) return;
  if (seeking_) {
    // Posts itself again without pulling, which keeps the chain alive and lets the seek handler
    // have its turn.
    event->Post();
    return;
  }
  if (rebuffering_) {
    // While the sources refill there is nothing to gain from pulling, so the tick looks again
    // every 10 ms until the buffering report clears the flag.
    event->PostWithDelay(10);
    return;
  }
  if (auto error = NextSampleGroup(true)) {
    // Marks the chain as stopped, which is what makes a later seek start a new one. failed_ keeps
    // FAIL from being sent a second time.
    videoEnded_ = true;
    if (!released_ && !failed_) NotifyError(PreviewerNotifyType::FAIL, error, 0);
    failed_ = true;
    return;
  }
  if (!videoEnded_) event->Post();
}

void Previewer2::PerformPlay() {
  if (completionPending_) {
    completionPending_ = false;
    Notify(PreviewerNotifyType::COMPLETE, 0, outputSerialId_, "", "");
  }
}

// The comparison and the reset share the lock under which Seek writes these fields. Without it a
// new request arriving in between would have its seeking state wiped and its flush ended early.
void Previewer2::EndSeekIfNewest(int serialId) {
  std::lock_guard<std::mutex> lock(playMutex_);
  if (requestSerialId_ != serialId) return;
  seekTargetMs_ = -1.0;
  if (videoQueue_) videoQueue_->EndFlush();
  seeking_ = false;
}

void Previewer2::PerformSeek(const std::shared_ptr<Event>& event) {
  int newest = 0;
  {
    std::lock_guard<std::mutex> lock(playMutex_);
    newest = requestSerialId_;
  }
  int serialId = 0;
  double seekTime = 0.0;
  event->GetDataCopy("serialId", serialId);
  event->GetDataCopy("seekTime", seekTime);
  // A newer request is already waiting, so the readers are not moved for this one; its caller
  // still gets an answer.
  if (serialId != newest) {
    Notify(PreviewerNotifyType::SEEK, -302, serialId, "", "");
    return;
  }
  if (state_ == IDLE) {
    // Nothing to seek (the prepare failed or was refused): the request ends
    // here and says so.
    EndSeekIfNewest(serialId);
    Notify(PreviewerNotifyType::SEEK, -1, serialId, kPreviewErrorDomain, "not prepared");
    return;
  }
  // Without this reset a seek backwards would stay silent: after feeding up to 60000, a seek to
  // 1000 would test 1150 > 60000 and queue nothing.
  audioFedUntilMs_ = -1.0;
  audioEnded_ = false;
  pendingAudioSample_.reset();
  completionPending_ = false;
  if (audioPlayer_) {
    audioPlayer_->Flush();
    // The clock is taken away while the queue is cleared and restarted, so the feeding thread does
    // not time audio by a clock in transition. It is given back once the queue is held at the
    // target.
    audioPlayer_->SetClock(nullptr);
  }
  {
    std::lock_guard<std::mutex> lock(playMutex_);
    videoQueue_->Clear();
    videoQueue_->Start(seekTime);
    // Held until the target group is on screen, as at prepare.
    videoQueue_->Pause();
  }
  if (audioPlayer_) audioPlayer_->SetClock(videoQueue_.get());
  // True means the tick chain has stopped; otherwise its event is still under way and goes on from
  // the new position.
  if (videoEnded_) {
    videoEnded_ = false;
    StartTick();
  }
  if (videoTrackReader_) {
    videoTrackReader_->Seek(seekTime);
    videoClipIndex_ = videoTrackReader_->GetCurrentClipIndex();
  }
  if (audioTrackReader_) audioTrackReader_->Seek(seekTime);
  outputSerialId_ = serialId;
  auto error = NextSampleGroup(false);
  if (!error) error = FeedAudio(seekTime);
  {
    std::lock_guard<std::mutex> lock(playMutex_);
    // Stays held if the user paused, with the target picture shown, or if a newer seek came in,
    // whose own handler then decides.
    if (!paused_ && requestSerialId_ == serialId) videoQueue_->Start(0.0);
  }
  EndSeekIfNewest(serialId);
  if (error) {
    NotifyError(PreviewerNotifyType::SEEK, error, serialId);
    // A failed seek is answered with SEEK first and then, unless a failure was noted before, with
    // FAIL.
    if (!failed_ && !released_) {
      NotifyError(PreviewerNotifyType::FAIL, error, serialId);
      failed_ = true;
    }
    return;
  }
  Notify(PreviewerNotifyType::SEEK, 0, serialId, "", "");
}

// The order follows the plain pointers: the player uses the queue as its clock and the readers use
// the source manager, so each user goes before what it points to.
void Previewer2::PerformRelease(const std::shared_ptr<Event>& event) {
  {
    std::lock_guard<std::mutex> lock(audioMutex_);
    audioPlayer_.reset();
  }
  {
    std::lock_guard<std::mutex> lock(playMutex_);
    videoQueue_.reset();
  }
  // The buffering reports read the clip index from here, not from the
  // reader that goes now.
  videoClipIndex_ = -1;
  videoTrackReader_.reset();
  audioTrackReader_.reset();
  {
    std::lock_guard<std::mutex> lock(sourceMutex_);
    sourceManager_.reset();
  }
  dispatcher_->Stop();
  std::promise<void>* reply = nullptr;
  event->GetDataCopy("reply", reply);
  // Must come last: it wakes Release, whose stack holds the promise and which goes on to release
  // the dispatcher.
  if (reply) reply->set_value();
}

// Called on the file source threads. Reports count only for the clip being read, and for file
// index 0 or 1, as bufferProgress_ has two places.
void Previewer2::OnBufferIOCallback(BufferIOCBType type, int progress, int clipIndex, int fileIndex) {
  const int current = videoClipIndex_;
  if (current < 0 || clipIndex != current || fileIndex > 1) return;
  std::lock_guard<std::mutex> lock(playMutex_);
  if (!videoQueue_) return;
  if (videoQueue_->IsRenderStarted() && !seeking_) {
    if (!rebuffering_ && progress >= 0 && progress < 5 && type != kBufferIOEnd) {
      // Low progress alone is no stall. The queue must have run dry and the current pull must have
      // been going for more than 100 ms, so short waits stay unreported.
      if (videoQueue_->IsRenderTaskEmpty() && SteadyNowMs() - lastPullTimeMs_ > 100) {
        LOG(INFO) << "Notify.Buffering: start, progress: " << progress;
        Notify(PreviewerNotifyType::REBUFFER, kBufferIOStart, progress, "", "");
        // Clears the values of an earlier stall, so they do not count towards this one.
        bufferProgress_[0] = bufferProgress_[1] = -1;
        rebuffering_ = true;
      }
      return;
    }
    if (rebuffering_) {
      int p = std::min(progress, 100);
      bufferProgress_[fileIndex] = p;
      if (bufferProgress_[1] > 0) p = (p + bufferProgress_[1]) / 2;
      // A negative progress or an end report finishes the stall whatever the percentage; otherwise
      // the tick would keep idling on rebuffering_.
      if (p >= 100 || progress < 0 || type == kBufferIOEnd) {
        LOG(INFO) << "Notify.Buffering: end, progress: " << p;
        Notify(PreviewerNotifyType::REBUFFER, kBufferIOEnd, p, "", "");
        rebuffering_ = false;
      } else {
        Notify(PreviewerNotifyType::REBUFFER, kBufferIOProgress, p, "", "");
      }
    }
    return;
  }
  if (rebuffering_) {
    LOG(INFO) << "clear rebuffering state. isRenderStarted " << (videoQueue_->IsRenderStarted() ? 1 : 0)
              << "; isSeeking " << (seeking_ ? 1 : 0);
    // During a seek or before rendering starts, the flag is dropped without a notice, so that it
    // cannot hold up the tick afterwards.
    rebuffering_ = false;
  }
}

}  // namespace kor
