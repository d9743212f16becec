/*
 * Feeds compressed packets from one shared asset to several track outputs, on demand and without a
 * thread of its own. The constructor creates the sinks and their map does not change afterwards,
 * so lookups need no lock; a sink's contents are guarded by its own mutex, and asset reads, seeks
 * and the end flag by the reader's. AddOutput must come before AppendOutputSample, which first
 * empties the asking sink's queue and otherwise reads on, queueing what belongs to other sinks.
 * Seeks move the one file position that the tracks share.
 */
#include "editor2/preview2/previewer_asset_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>

#include "llog/llog.h"

namespace kor {

const char* const kPreviewerAssetReaderErrorDomain = "com.korvani.zir.PreviewerAssetReader";

namespace {

// A discontinuity marker counts as no key frame; it is recognised by pointer before any packet
// flags are read.
bool IsKey(const std::shared_ptr<MediaSample>& sample) {
  return sample != kDiscontinuitySample && (sample->GetPacket()->flags & AV_PKT_FLAG_KEY) != 0;
}

const char* MediaTypeName(int type) {
  const char* name = av_get_media_type_string(static_cast<AVMediaType>(type));
  return name ? name : "unknown";
}

// Goes through whole nanoseconds: pts 3003 at 1/90000 becomes 33366667 ns, then 33.366667 ms.
double PtsToMs(int64_t pts, AVRational timeBase) {
  return av_rescale_q(pts, timeBase, AVRational{1, 1000000000}) / 1000000.0;
}

}  // namespace

PreviewerAssetReader::Sink::Sink() : startPts(AV_NOPTS_VALUE) {}

PreviewerAssetReader::PreviewerAssetReader(std::shared_ptr<MediaAsset> asset, const std::set<int>& trackIndices)
    : asset_(std::move(asset)) {
  for (int index : trackIndices) {
    auto sink = std::make_shared<Sink>();
    for (const auto& track : asset_->GetAllTracks()) {
      // An index that matches no track leaves mediaType at -1, which logs as unknown and gets the
      // non-video queue limit.
      if (track->GetStreamIndex() == index) sink->mediaType = track->GetMediaType();
    }
    sinks_[index] = sink;
    LOG(VERBOSE) << "track id: " << index << ", type: " << MediaTypeName(sink->mediaType);
  }
}

void PreviewerAssetReader::AddOutput(const std::shared_ptr<MediaAssetReaderOutput>& output,
                                     const std::vector<TimeScale>& timeScales) {
  const auto track = output->GetTrack();
  const int trackIndex = track->GetStreamIndex();
  const auto itr = sinks_.find(trackIndex);
  CHECK(itr != sinks_.end()) << "reader add output for invalid track: " << trackIndex;
  Sink& sink = *itr->second;
  {
    std::lock_guard<std::mutex> lock(sink.mutex);
    CHECK(!sink.closed) << "sink of track: " << trackIndex << " is closed";
    sink.track = track;
    sink.timeScales = timeScales;
    sink.timeBase = track->GetTimeBase();
    const AVRational rate = track->GetAvgFrameRate();
    // A missing rate becomes 1.0 because the skip-ahead code divides by it.
    sink.frameRate = rate.num == 0 || rate.den == 0 ? 1.0 : av_q2d(rate);
    sink.added = true;
    // Requires a single sink, as skipping frames moves the shared file position and would pass
    // over another track's packets.
    sink.mjpegOnly = track->GetCodecID() == AV_CODEC_ID_MJPEG && sinks_.size() == 1;
  }
  output->SetReader(weak_from_this());
}

// Closes the sink so that reads for other tracks discard its packets instead of queueing them.
// Once all sinks are closed, Reset reopens them for new outputs. The sink locks are released
// before that call because Reset takes the same non-recursive mutexes.
void PreviewerAssetReader::RemoveOutput(const std::shared_ptr<MediaAssetReaderOutput>& output) {
  const int trackIndex = output->GetTrack()->GetStreamIndex();
  const auto itr = sinks_.find(trackIndex);
  CHECK(itr != sinks_.end()) << "reader remove output for invalid track: " << trackIndex;
  {
    Sink& sink = *itr->second;
    std::lock_guard<std::mutex> lock(sink.mutex);
    sink.cachedPackets.clear();
    sink.added = false;
    sink.started = false;
    sink.track.reset();
    sink.closed = true;
  }
  output->DetachReader();
  bool allClosed = true;
  for (auto& [index, sink] : sinks_) {
    std::lock_guard<std::mutex> lock(sink->mutex);
    allClosed &= sink->closed;
  }
  if (allClosed) {
    LOG(VERBOSE) << "asset reader all consumer removed";
    Reset();
  }
}

void PreviewerAssetReader::SetTrackStartPts(int trackIndex, int64_t pts) {
  CHECK(sinks_.count(trackIndex) > 0) << "no this track: " << trackIndex;
  Sink& sink = *sinks_[trackIndex];
  std::lock_guard<std::mutex> lock(sink.mutex);
  if (sink.started) {
    LOG(ERROR) << "set track " << trackIndex << " start pts to: " << pts << ", but track has started";
    return;
  }
  sink.startPts = pts;
  // Drops queued packets up to the first one at or after the new start: with 600, 900 and 1200
  // queued and a start of 900, the 600 goes. AV_NOPTS_VALUE removes the start point and trims
  // nothing.
  while (pts != AV_NOPTS_VALUE && !sink.cachedPackets.empty() && sink.cachedPackets.front() != kDiscontinuitySample &&
         sink.cachedPackets.front()->GetPacket()->pts < pts) {
    sink.cachedPackets.pop_front();
  }
}

// Queued packets belong to the old position, so the queues are cleared even when the asset's seek
// fails. After a success a started track finds a discontinuity marker ahead of its new packets; an
// unstarted one has delivered nothing to break from.
std::shared_ptr<Error> PreviewerAssetReader::Seek(int trackIndex, int64_t timestamp, int flags) {
  std::lock_guard<std::mutex> lock(mutex_);
  eof_ = false;
  auto err = asset_->Seek(trackIndex, timestamp, flags);
  for (auto& [index, sink] : sinks_) {
    std::lock_guard<std::mutex> sinkLock(sink->mutex);
    sink->cachedPackets.clear();
    if (!err && sink->started) sink->cachedPackets.push_back(kDiscontinuitySample);
  }
  return err;
}

std::shared_ptr<Error> PreviewerAssetReader::StartReading() {
  std::lock_guard<std::mutex> lock(mutex_);
  return nullptr;
}

// Keeps the sinks themselves but clears their start points and closed flags; a track needs
// AddOutput again before it can be read.
void PreviewerAssetReader::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [index, sink] : sinks_) {
    std::lock_guard<std::mutex> sinkLock(sink->mutex);
    sink->cachedPackets.clear();
    sink->started = false;
    sink->added = false;
    sink->startPts = AV_NOPTS_VALUE;
    sink->closed = false;
    sink->track.reset();
  }
  eof_ = false;
  asset_->Flush();
}

// The file may be at its end while this track still has queued packets, so its queue must be empty
// too. For an index without a sink the file's state alone decides.
bool PreviewerAssetReader::IsTrackEOF(int trackIndex) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto itr = sinks_.find(trackIndex);
  if (itr == sinks_.end()) return eof_;
  std::lock_guard<std::mutex> sinkLock(itr->second->mutex);
  if (!itr->second->cachedPackets.empty()) return false;
  return eof_;
}

// The caller holds sink.mutex. Handing over the queue marks the track as started, which fixes its
// start pts and lifts the queue limit.
bool PreviewerAssetReader::TakeCached(Sink& sink, std::vector<std::shared_ptr<MediaSample>>& samples) {
  if (sink.cachedPackets.empty()) return false;
  samples.insert(samples.end(), sink.cachedPackets.begin(), sink.cachedPackets.end());
  sink.cachedPackets.clear();
  sink.started = true;
  return true;
}

// Delivers either the whole queue or one freshly read packet. A null error with nothing appended
// means the file has ended.
std::shared_ptr<Error> PreviewerAssetReader::AppendOutputSample(int trackIndex,
                                                                std::vector<std::shared_ptr<MediaSample>>& samples) {
  const auto itr = sinks_.find(trackIndex);
  if (itr == sinks_.end()) return MakeError(-1, kPreviewerAssetReaderErrorDomain, "output not add to reader");
  Sink& asked = *itr->second;
  {
    std::lock_guard<std::mutex> lock(asked.mutex);
    if (!asked.added) return MakeError(-1, kPreviewerAssetReaderErrorDomain, "output not add to reader");
    if (TakeCached(asked, samples)) return nullptr;
  }
  // The sink lock was released first to keep the lock order. While this thread waited, a read for
  // another track may have queued packets for this one, so the queue is checked again; reading on
  // at once would deliver later packets before them.
  std::lock_guard<std::mutex> lock(mutex_);
  {
    std::lock_guard<std::mutex> sinkLock(asked.mutex);
    if (TakeCached(asked, samples)) return nullptr;
  }
  while (!eof_) {
    std::shared_ptr<MediaSample> sample;
    auto err = asset_->ReadPacket(sample);
    if (err) {
      // A file cut short ends in a partial packet: what came before it plays.
      if (err->code == AVERROR_INVALIDDATA) LOG(WARNING) << "read packet failed, taken as the end: " << err;
      if (err->code == AVERROR_EOF || err->code == AVERROR_INVALIDDATA) {
        // Stays set until Seek or Reset, so later calls do not read the file. Other errors leave
        // it alone, and the next call tries to read again.
        eof_ = true;
        return nullptr;
      }
      return err;
    }
    const auto& packet = sample->GetPacket();
    const int stream = packet->stream_index;
    const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    const int64_t pts = packet->pts;
    if (stream == trackIndex) {
      std::lock_guard<std::mutex> sinkLock(asked.mutex);
      // An unstarted track begins at a key frame not before its start pts: with a start of 900, a
      // key frame at 600 is dropped and one at 1200 is accepted with a warning.
      const bool startsHere = key && (asked.startPts == AV_NOPTS_VALUE || asked.startPts <= pts);
      if (!asked.started && !startsHere) continue;
      if (!asked.started && asked.startPts != AV_NOPTS_VALUE && asked.startPts != pts) {
        LOG(WARNING) << MediaTypeName(asked.mediaType) << " track " << " expect start from key frame: "
                     << asked.startPts << ", but now start from: " << pts;
      }
      asked.started = true;
      samples.push_back(sample);
      SeekForNextPacketIfNecessary(pts, trackIndex, asked);
      return nullptr;
    }
    const auto other = sinks_.find(stream);
    if (other == sinks_.end()) continue;
    Sink& sink = *other->second;
    std::lock_guard<std::mutex> sinkLock(sink.mutex);
    if (sink.closed) continue;
    // The first packet queued for an unstarted track must meet the same start condition; those
    // after it are taken as they come.
    if (!sink.started && sink.cachedPackets.empty()) {
      if (!key || (sink.startPts != AV_NOPTS_VALUE && sink.startPts > pts)) continue;
      if (sink.startPts != AV_NOPTS_VALUE && sink.startPts != pts) {
        LOG(WARNING) << MediaTypeName(sink.mediaType) << " track " << " expect start from key frame: " << sink.startPts
                     << ", but will start from: " << pts;
      }
    }
    sink.cachedPackets.push_back(sample);
    SeekForNextPacketIfNecessary(pts, stream, sink);
    const int capacity = sink.mediaType != AVMEDIA_TYPE_VIDEO ? 200 : GetVideoCacheCapacity();
    if (!sink.started && static_cast<int>(sink.cachedPackets.size()) >= capacity) {
      // Drops the front packet and those behind it up to the next key frame, so that decoding can
      // begin at the new front. If no other key frame is queued, the queue empties and the start
      // condition above applies anew.
      do {
        LOG(WARNING) << "drop " << MediaTypeName(sink.mediaType)
                     << " packets, caching queue full, pts: " << sink.cachedPackets.front()->GetPacket()->pts;
        sink.cachedPackets.pop_front();
      } while (!sink.cachedPackets.empty() && !IsKey(sink.cachedPackets.front()));
    }
  }
  return nullptr;
}

int PreviewerAssetReader::CacheCapacity(int trackIndex) {
  const auto itr = sinks_.find(trackIndex);
  if (itr == sinks_.end()) return 0;
  return itr->second->mediaType != AVMEDIA_TYPE_VIDEO ? 200 : GetVideoCacheCapacity();
}

int PreviewerAssetReader::GetVideoCacheCapacity() {
  const auto tracks = asset_->GetTracks(AVMEDIA_TYPE_VIDEO);
  if (tracks.empty()) return 0;
  const auto codec = tracks.front()->GetCodecID();
  if (codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_HEVC) {
    const AVRational rate = tracks.front()->GetAvgFrameRate();
    // A stream without a frame rate keeps ten packets, as other codecs do.
    if (rate.num <= 0 || rate.den <= 0) return 10;
    // One second of frames plus one, with the division cutting the fraction: 25/1 gives 26 and
    // 30000/1001 gives 30.
    return static_cast<int>(rate.num / rate.den) + 1;
  }
  return 10;
}

// Runs with the reader's and the sink's mutex held, so it seeks the asset directly: the reader's
// own Seek would lock again and clear queues that are still wanted.
void PreviewerAssetReader::SeekForNextPacketIfNecessary(int64_t pts, int trackIndex, Sink& sink) {
  if (sink.mediaType != AVMEDIA_TYPE_VIDEO || pts == AV_NOPTS_VALUE) return;
  const double t = PtsToMs(pts, sink.timeBase);
  const TimeScale* segment = nullptr;
  for (const auto& s : sink.timeScales) {
    // Both bounds are exclusive, so a packet exactly on a segment's edge triggers no skip.
    if (s.scaleStartTimeMs < t && t < s.scaleEndTimeMs) {
      segment = &s;
      break;
    }
  }
  if (!segment) return;
  int64_t target = 0;
  int flags = 0;
  if (sink.mjpegOnly) {
    flags = AVSEEK_FLAG_BACKWARD;
    const double interval = 1000 / sink.frameRate;
    const double shownRate = sink.frameRate <= 30.0 ? sink.frameRate : 30.0;
    // Source frames per shown frame, at no more than 30 shown a second. At 60 fps and scale 0.25,
    // frames play 16.67 * 0.25 = 4.17 ms apart, so a 33.33 ms slot gives step 8 and a target about
    // 133 ms ahead.
    const double step = (1000 / shownRate) / (interval * segment->scale);
    if (step < 2) return;
    const double targetMs = std::min(segment->scaleEndTimeMs, t + step * interval);
    // Near the segment's end the clamp can leave a target hardly beyond the next frame, which
    // plain reading reaches anyway.
    if (targetMs - t < 1.5 * interval) return;
    target = av_rescale_q(static_cast<int64_t>(targetMs * 1000000), AVRational{1, 1000000000}, sink.timeBase);
  } else {
    if (!segment->extraFlag || !sink.track) return;
    const auto& keys = sink.track->GetKeyFrameTimestamps();
    // The key list must be ascending. With keys at 0, 3000 and 6000, pts 3000 gives 6000. A key
    // frame beyond the segment is not used, as jumping there would lose frames that follow the
    // segment.
    const auto next = std::upper_bound(keys.begin(), keys.end(), pts);
    if (next == keys.end() || PtsToMs(*next, sink.timeBase) > segment->scaleEndTimeMs) return;
    target = *next;
  }
  if (auto err = asset_->Seek(trackIndex, target, flags)) {
    LOG(ERROR) << "seek to: " << target << " failed: " << err;
  }
}

}  // namespace kor
