#pragma once

// The timeline preview engine. The application hands it render track
// configurations, a video render callback and a notifier, prepares it at a
// media time and drives it with Play, Pause, Seek and Release. All heavy
// work runs on the previewer's own event thread: building the sources and
// readers, seeking, and a self-re-posting tick that pulls the next video
// group into the video queue (which paces it) and feeds the audio player up
// to 150 ms beyond the video. Results come back through the notifier; slow
// file sources turn into REBUFFER notices.
//
//   auto p = std::make_shared<kor::Previewer2>();
//   p->SetRenderTrackConfigs(configs);
//   p->SetVideoRender([](const std::shared_ptr<kor::VideoSampleGroup>& g) { ... });
//   p->SetNotifier(notifier);
//   p->PrepareAsync(0);  // PREPARE 0 once the first group is shown
//   p->Play();
//   ...
//   p->Release();        // before the last reference goes
//
// The render callback and the notifier must not call back into the
// previewer synchronously; Release must not be called from them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "av_toolbox/any/any.h"
#include "av_toolbox/error.h"
#include "av_toolbox/io_source.h"
#include "av_toolbox/video_sample_group.h"
#include "editor2/preview2/clip_config.h"
#include "editor2/utils/audio_mixer.h"
#include "eventloop/event.h"

namespace kor {

class AudioRender;
class AudioTrackReader;
class EventDispatcher;
class PreviewAudioPlayer;
class RenderTrack;
class SourceManager;
class VideoQueue;
class VideoTrackReader;

enum class PreviewerNotifyType : int { PREPARE = 1, COMPLETE = 2, SEEK = 3, FAIL = 4, REBUFFER = 5 };
std::ostream& operator<<(std::ostream& out, PreviewerNotifyType type);

class Previewer2 : public EventHandler, public std::enable_shared_from_this<Previewer2> {
 public:
  enum State : int { IDLE = 0, PREPARED = 1, PLAYING = 2 };

  using VideoRender = std::function<void(const std::shared_ptr<VideoSampleGroup>&)>;
  using Notifier = std::function<void(Previewer2*, PreviewerNotifyType, int value, int extra, const std::string& domain,
                                      const std::string& desc, const kor::any& data)>;
  // Keys: 1-3 decoder (hardware, copy, threads), 4/5 silence the left/right
  // channel, 7/8 buffered reading and its progress, 20-24 moved onto decoder
  // keys by the frame readers.
  using DecoderSettings = std::map<int, kor::any>;

  struct SourcePosition {
    std::string name;
    int clipIndex = 0;
    double srcTimeMs = 0;
    double repeatOffsetMs = 0;
    double mappedSrcTimeMs = 0;
  };
  struct PlaybackState {
    std::map<std::string, SourcePosition> sources;  // by track name
    double mediaTimeMs = 0;
  };

  Previewer2();
  // Release must have run.
  ~Previewer2() override;
  Previewer2(const Previewer2&) = delete;
  Previewer2& operator=(const Previewer2&) = delete;

  void SetCacheDirectory(const std::string& path);
  void SetDecoderSettings(const DecoderSettings& settings);
  void SetVolume(double volume);
  double GetVolume();
  void SetPlayRate(double rate);
  void SetRenderTrackConfigs(const std::vector<std::shared_ptr<RenderTrackConfig>>& configs);
  void SetRenderTracks(const std::vector<std::shared_ptr<RenderTrack>>& tracks);
  void SetNotifier(Notifier notifier);
  void SetVideoRender(VideoRender render);
  // Where the sound goes (default: OpenAL); before PrepareAsync.
  void SetAudioRenderFactory(std::function<std::shared_ptr<AudioRender>()> factory);

  // Once. The outcome is the PREPARE notice.
  void PrepareAsync(double startMs);
  void Play();
  void Pause();
  // The request's serial id (answered by SEEK with it as `extra`), or -1
  // before PrepareAsync and after Release.
  int Seek(double mediaTimeMs);
  PlaybackState GetPlaybackState();
  void Release();

  bool MapMediaTimeToSrcTime(double mediaTimeMs, int* clipIndex, double* srcTimeMs, double* rawSrcTimeMs);
  bool MapSrcTimeToMediaTime(int clipIndex, double srcTimeMs, double* mediaTimeMs);
  double GetDuration() const { return durationMs_; }
  bool IsSeeking() const { return seeking_; }
  bool IsPaused() const { return paused_; }
  int GetSerialId() const { return requestSerialId_; }
  int GetPreviewerId() const { return previewerId_; }
  double GetClipMediaEndTime(int index);

  void HandleEvent(std::shared_ptr<Event> event) override;

  // Event types.
  static constexpr int kPrepareEvent = 1;
  static constexpr int kPlayEvent = 2;
  static constexpr int kReleaseEvent = 4;
  static constexpr int kSeekEvent = 5;
  static constexpr int kRateEvent = 6;
  static constexpr int kTickEvent = 20;

 private:
  void Notify(PreviewerNotifyType type, int value, int extra, const std::string& domain, const std::string& desc);
  void NotifyError(PreviewerNotifyType type, const std::shared_ptr<Error>& error, int extra);
  std::shared_ptr<Error> NextSampleGroup(bool continuous);
  // Hands mixed audio to the player until it reaches `videoTimeMs` + 150.
  std::shared_ptr<Error> FeedAudio(double videoTimeMs);
  void BuildRenderTracks(const std::vector<std::shared_ptr<RenderTrack>>& tracks);
  void PerformPrepareAsync(const std::shared_ptr<Event>& event);
  void PerformPlay();
  void PerformRelease(const std::shared_ptr<Event>& event);
  void PerformSeek(const std::shared_ptr<Event>& event);
  void PerformRateChange();
  void OnNextSampleGroupEvent(const std::shared_ptr<Event>& event);
  void OnBufferIOCallback(BufferIOCBType type, int progress, int clipIndex, int fileIndex);
  // Clears the seek state of `serialId` when it is still the newest request.
  void EndSeekIfNewest(int serialId);
  void StartTick();

  std::atomic<bool> released_{false};
  std::atomic<bool> prepared_{false};
  State state_ = IDLE;
  std::vector<std::shared_ptr<RenderTrack>> renderTracks_;
  std::shared_ptr<RenderTrack> videoTrack_;
  double durationMs_ = 0;
  VideoRender videoRender_;
  Notifier notifier_;
  std::function<std::shared_ptr<AudioRender>()> audioRenderFactory_;
  std::shared_ptr<EventDispatcher> dispatcher_;
  std::string cacheDirectory_;
  DecoderSettings decoderSettings_;

  std::mutex sourceMutex_;
  std::mutex playMutex_;
  std::mutex audioMutex_;
  double playRate_ = 1.0;
  double volume_ = 1.0;
  std::atomic<bool> paused_{true};
  std::atomic<bool> seeking_{false};
  std::atomic<double> seekTargetMs_{-1.0};
  std::atomic<int> requestSerialId_{0};
  int outputSerialId_ = 0;
  int previewerId_ = 0;

  std::shared_ptr<SourceManager> sourceManager_;
  std::shared_ptr<VideoQueue> videoQueue_;
  std::shared_ptr<VideoTrackReader> videoTrackReader_;
  std::shared_ptr<AudioTrackReader> audioTrackReader_;
  std::shared_ptr<PreviewAudioPlayer> audioPlayer_;
  // The clip the video track reader reads, for the buffering reports of the
  // file source threads; -1 when there is no reader.
  std::atomic<int> videoClipIndex_{-1};

  std::shared_ptr<MixedAudioSample> pendingAudioSample_;
  double audioFedUntilMs_ = -0.1;
  bool audioEnded_ = false;
  bool videoEnded_ = false;
  bool completionPending_ = false;
  bool failed_ = false;
  std::atomic<int64_t> lastPullTimeMs_{0};
  std::atomic<bool> rebuffering_{false};
  int bufferProgress_[2] = {-1, -1};
};

}  // namespace kor
