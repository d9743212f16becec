/*
 * Opens one media file, chooses the streams to read and positions them for the clip's readers. The
 * first Prepare loads the asset, builds the packet reader over the chosen streams, seeks and
 * starts reading; after a Reset, Prepare reuses both objects and only seeks again. A new seek time
 * takes effect at the next Prepare, while a video start position also goes straight to a reader
 * that already exists. mutex_ covers this state and is held for the whole of a load, so
 * interruption works through a second mutex.
 */
#include "editor2/preview2/file_source.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <chrono>
#include <climits>
#include <cmath>
#include <set>

#include "editor2/preview2/play_clock.h"
#include "editor2/preview2/previewer_asset_reader.h"
#include "llog/llog.h"
#include "llog/string_printf.h"

namespace kor {

const char* const kFileSourceErrorDomain = "com.korvani.zir.FileSource";

namespace {

constexpr int kReadAheadBytes = 31457280;  // 30 MiB
constexpr int kReadBackBytes = 2097152;    // 2 MiB

// av_rescale_q that keeps "after the end" (INT64_MAX) as it is.
int64_t RescaleKeepingEnd(int64_t pts, AVRational from, AVRational to) {
  if (pts == INT64_MAX) return INT64_MAX;
  // Values other than the two int64 extremes round to the nearest tick: 1500 at 1/1000 becomes
  // 135000 at 1/90000.
  return av_rescale_q_rnd(pts, from, to,
                          static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

}  // namespace

FileSource::FileSource(const std::string& url, int64_t dataSize, double startTimeMs, bool needAudio, bool needVideo,
                       const Settings& settings)
    : url_(url),
      dataSize_(dataSize),
      startTimeMs_(startTimeMs),
      needAudio_(needAudio),
      needVideo_(needVideo),
      settings_(settings),
      videoStartPts_(INT64_MIN),
      lastProgressNs_(PlayClock::SteadyNowNs()) {}

// OnBufferIO reads these three fields without a lock, so they must be settled before loading can
// produce callbacks.
void FileSource::SetBufferCallback(BufferCallback callback, int clipIndex, int partIndex) {
  bufferCallback_ = std::move(callback);
  clipIndex_ = clipIndex;
  partIndex_ = partIndex;
}

// An absent key counts as off; a present one must hold a bool.
bool FileSource::SettingOn(int key) const {
  const auto it = settings_.find(key);
  return it != settings_.end() && kor::any_cast<bool>(it->second);
}

// One track decides the file position. When both are wanted, type 1 gives false, so a seek time or
// reset from the audio side leaves seekTimeMs_ alone.
bool FileSource::IsSeekTrack(int trackType) const {
  if (trackType == 0) return needVideo_;
  if (trackType == 1) return needAudio_ && !needVideo_;
  return false;
}

// The caller must hold mutex_.
bool FileSource::ReadsVideoLocked() const {
  return asset_ && assetReader_ && needVideo_ && !asset_->GetTracks(AVMEDIA_TYPE_VIDEO).empty();
}

// The result is kept until Reset, so the second reader of the clip gets the outcome of the first
// call; if the load is still running, it blocks on mutex_ until that is done.
std::shared_ptr<Error> FileSource::Prepare() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (prepared_) return prepareResult_;
  prepared_ = true;
  if (asset_) {
    // An asset without a reader means an earlier load failed or found no wanted track. The stored
    // error is returned again, even after Reset, and the load is not retried.
    if (!assetReader_) return prepareResult_;
  } else {
    std::optional<PerformanceTrackingObj> loadTimer;
    loadTimer.emplace("FileSource prepare: load clip: " + url_);
    {
      // Held while the flag is tested and asset_ is created, but released before Load. An
      // Interrupt that comes earlier is seen in the flag, and one that comes later finds the asset
      // and can stop the load.
      std::lock_guard<std::mutex> interruptLock(interruptMutex_);
      if (interrupted_) {
        prepareResult_ = MakeError(-1, kFileSourceErrorDomain, "prepare interrupted");
        return prepareResult_;
      }
      const bool buffered = SettingOn(kBufferedReadKey);
      asset_ = std::make_shared<MediaAsset>(url_, dataSize_);
      asset_->SetEnableMjpegDemuxer(true);
      asset_->SetEnableFastParse(true);
      if (buffered) {
        BufferIOCallback callback;
        if (SettingOn(kBufferProgressKey)) {
          // The callback holds a plain pointer to this source, which must outlive every buffer
          // report.
          callback = [this](BufferIOCBType type, int progress, kor::any extra) { OnBufferIO(type, progress, extra); };
        }
        asset_->SetBufferedIO(kReadAheadBytes, kReadBackBytes, callback);
      }
    }
    prepareResult_ = asset_->Load();
    if (prepareResult_) return prepareResult_;
    std::set<int> tracks;
    const auto videos = asset_->GetTracks(AVMEDIA_TYPE_VIDEO);
    const auto audios = asset_->GetTracks(AVMEDIA_TYPE_AUDIO);
    // Only the first stream of each kind is used, and one missing kind is accepted as long as the
    // other is there.
    if (needVideo_ && !videos.empty()) tracks.insert(videos.front()->GetStreamIndex());
    if (needAudio_ && !audios.empty()) tracks.insert(audios.front()->GetStreamIndex());
    if (tracks.empty()) {
      // Nothing the readers asked for is in the file: there is nothing to seek.
      prepareResult_ = MakeError(-1, kFileSourceErrorDomain, "no track to read");
      return prepareResult_;
    }
    assetReader_ = std::make_shared<PreviewerAssetReader>(asset_, tracks);
  }

  const auto videos = asset_->GetTracks(AVMEDIA_TYPE_VIDEO);
  const auto audios = asset_->GetTracks(AVMEDIA_TYPE_AUDIO);
  // audios.front() is valid here: a non-empty track set without a usable video stream must contain
  // an audio stream.
  const auto& seekTrack = needVideo_ && !videos.empty() ? videos.front() : audios.front();
  double t = seekTimeMs_ ? *seekTimeMs_ : startTimeMs_;
  if (videoStartPts_ != INT64_MIN && ReadsVideoLocked()) {
    const auto& video = videos.front();
    assetReader_->SetTrackStartPts(video->GetStreamIndex(),
                                   RescaleKeepingEnd(videoStartPts_, videoStartTimeBase_, video->GetTimeBase()));
    // Without audio, nothing before the video start is wanted, so the seek moves up to it: with t
    // = 2000 and a start of 270000 at 1/90000, t becomes 3000. With audio, t stays, because audio
    // is still needed from there.
    if (!needAudio_) {
      const double videoStartMs =
          RescaleKeepingEnd(videoStartPts_, videoStartTimeBase_, AVRational{1, 1000000000}) / 1000000.0;
      if (videoStartMs > t) t = videoStartMs;
    }
  }
  // Milliseconds go through microseconds to the track's time base: 2000 ms is 2000000 us, or
  // 180000 at 1/90000. The backward flag asks for a position at or before that, so decoding can
  // begin at a key frame.
  const int64_t timestamp =
      av_rescale_q(std::llround(t * 1000), AVRational{1, 1000000}, seekTrack->GetTimeBase());
  PerformanceTrackingObj seekTimer("prepare: seek clip: " + url_ + ", timestamp: " + StringPrintf("%f", t));
  prepareResult_ = assetReader_->Seek(seekTrack->GetStreamIndex(), timestamp, AVSEEK_FLAG_BACKWARD);
  if (!prepareResult_) prepareResult_ = assetReader_->StartReading();
  return prepareResult_;
}

// A value set after Prepare is stored but does not move the file. Reset of the seek track erases
// it, so the order is Reset, SetSeekTime, Prepare.
void FileSource::SetSeekTime(double ms, int trackType) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (prepared_) LOG(ERROR) << "source prepared, set seek time is invalid: " << ms;
  if (IsSeekTrack(trackType)) seekTimeMs_ = ms;
}

// Keeps the asset, the reader object and prepareResult_, which Prepare needs to repeat a failed
// load's error. An interruption is not cleared either.
void FileSource::Reset(int trackType) {
  std::lock_guard<std::mutex> lock(mutex_);
  prepared_ = false;
  if (IsSeekTrack(trackType)) seekTimeMs_.reset();
  if (assetReader_) assetReader_->Reset();
  if (trackType == 0) videoStartPts_ = INT64_MIN;
}

std::shared_ptr<MediaAsset> FileSource::GetAsset() {
  std::lock_guard<std::mutex> lock(mutex_);
  return asset_;
}

std::shared_ptr<PreviewerAssetReader> FileSource::GetAssetReader() {
  std::lock_guard<std::mutex> lock(mutex_);
  return assetReader_;
}

std::string FileSource::GetUrl() {
  std::lock_guard<std::mutex> lock(mutex_);
  return url_;
}

double FileSource::GetSeekTime() {
  std::lock_guard<std::mutex> lock(mutex_);
  return seekTimeMs_ ? *seekTimeMs_ : startTimeMs_;
}

// Must not take mutex_, or it would wait for the very load it is meant to stop. asset_ is assigned
// with both mutexes held, so holding either one is enough to read it.
void FileSource::Interrupt() {
  std::lock_guard<std::mutex> lock(interruptMutex_);
  interrupted_ = true;
  if (asset_) asset_->Interrupt();
}

void FileSource::SetVideoStartPts(int64_t pts, AVRational timeBase) {
  std::lock_guard<std::mutex> lock(mutex_);
  videoStartPts_ = pts;
  videoStartTimeBase_ = timeBase;
  if (ReadsVideoLocked()) {
    const auto video = asset_->GetTracks(AVMEDIA_TYPE_VIDEO).front();  // a copy: the list is a temporary
    assetReader_->SetTrackStartPts(video->GetStreamIndex(), RescaleKeepingEnd(pts, timeBase, video->GetTimeBase()));
  }
}

// The time base has no effect here, since rescaling passes INT64_MAX through unchanged.
void FileSource::SetVideoStartToEnd() { SetVideoStartPts(INT64_MAX, AVRational{1, 1}); }

// Calls are counted without regard to the track. With audio and video both requested, the second
// call resets the asset's buffer and starts a new round; with one requested, every call does.
void FileSource::NotifyTrackReady(int) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!asset_) return;
  if (++readyCount_ == RequestedTrackCount()) {
    asset_->ResetBuffer(RequestedTrackCount());
    readyCount_ = 0;
  }
}

// Drops a half-finished round, so that one old notification cannot complete the next round too
// early.
void FileSource::ResetReadyCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  readyCount_ = 0;
}

void FileSource::OnBufferIO(BufferIOCBType type, int progress, kor::any) {
  if (!bufferCallback_) return;
  // Progress from 5 to 95 is passed on at most once per 30 ms: a report of 40 arriving 10 ms after
  // the last one is dropped. Values outside that range go through at once and do not restart the
  // interval, so the start and the finish are not lost.
  if (progress >= 5 && progress <= 95) {
    const int64_t now = PlayClock::SteadyNowNs();
    if (now - lastProgressNs_ < 30000000) return;
    lastProgressNs_ = now;
  }
  bufferCallback_(type, progress, clipIndex_, partIndex_);
}

}  // namespace kor
