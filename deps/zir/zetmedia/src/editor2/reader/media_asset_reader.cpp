/*
 * Deals the packets of one asset out to outputs by stream index, with a Sink queue per stream. A
 * request in AppendOutputSample takes what its sink has queued, or reads the asset until a packet
 * of its own track turns up and leaves the others to ParkPacket. readMutex_ serialises reading,
 * seeking and the end state; sinksMutex_ guards the map, and a sink's mutex its queue. Where locks
 * nest, the order is readMutex_, sinksMutex_, sink mutex, and new code has to follow it to avoid
 * deadlock.
 */
#include "editor2/reader/media_asset_reader.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/error.h>
}

#include "editor2/reader/media_asset_reader_output.h"
#include "llog/llog.h"

namespace kor {

MediaAssetReader::MediaAssetReader(std::shared_ptr<MediaAsset> asset) : asset_(std::move(asset)) {}

MediaAssetReader::~MediaAssetReader() = default;

void MediaAssetReader::AddOutput(const std::shared_ptr<MediaAssetReaderOutput>& output) {
  // Runs before a lock is taken; a failure is kept in the sink and surfaces in StartReading.
  // Packets parked before the output came stay queued for it.
  std::shared_ptr<Error> prepared = output->Prepare();
  const int id = output->GetTrack()->GetStreamIndex();
  std::shared_ptr<Sink> sink;
  {
    std::lock_guard<std::mutex> lock(sinksMutex_);
    auto it = sinks_.find(id);
    CHECK(!(it != sinks_.end() && it->second->hasOutput))
        << "a second output for track " << id;
    if (it == sinks_.end()) it = sinks_.emplace(id, std::make_shared<Sink>()).first;
    sink = it->second;
  }
  {
    std::lock_guard<std::mutex> lock(sink->mutex);
    sink->hasOutput = true;
    sink->outputError = prepared;
  }
  output->SetReader(std::weak_ptr<IMediaAssetReader>(shared_from_this()));
}

void MediaAssetReader::RemoveOutput(const std::shared_ptr<MediaAssetReaderOutput>& output) {
  const int id = output->GetTrack()->GetStreamIndex();
  std::shared_ptr<Sink> sink;
  {
    std::lock_guard<std::mutex> lock(sinksMutex_);
    auto it = sinks_.find(id);
    if (it == sinks_.end()) return;
    sink = it->second;
  }
  {
    std::lock_guard<std::mutex> lock(sink->mutex);
    // The sink itself stays in the map, so later packets are parked as for a stream that has no
    // output yet.
    sink->Clear();
    sink->awaitingKey = false;
    sink->hasOutput = false;
    sink->outputError.reset();
    sink->requested = false;
  }
  output->DetachReader();
}

std::shared_ptr<Error> MediaAssetReader::StartReading() {
  std::lock_guard<std::mutex> read_lock(readMutex_);
  status_ = kStatusReading;
  std::lock_guard<std::mutex> lock(sinksMutex_);
  for (auto& entry : sinks_) {
    std::lock_guard<std::mutex> sink_lock(entry.second->mutex);
    if (entry.second->outputError) return entry.second->outputError;
  }
  return nullptr;
}

std::shared_ptr<Error> MediaAssetReader::Seek(int stream_index, int64_t timestamp, int flags) {
  std::lock_guard<std::mutex> read_lock(readMutex_);
  status_ = kStatusReading;
  endReached_ = false;
  std::shared_ptr<Error> result = asset_->Seek(stream_index, timestamp, flags);
  std::lock_guard<std::mutex> lock(sinksMutex_);
  for (auto& entry : sinks_) {
    Sink& sink = *entry.second;
    std::lock_guard<std::mutex> sink_lock(sink.mutex);
    // Queues are emptied even when the seek fails. The marker goes to sinks that have been read
    // from, and only after a successful seek.
    sink.Clear();
    sink.awaitingKey = false;
    if (!result && sink.requested) sink.packets.push_back(kDiscontinuitySample);
  }
  return result;
}

void MediaAssetReader::IgnoreTrack(int track_id) {
  std::lock_guard<std::mutex> read_lock(readMutex_);
  // Affects streams without an output; ParkPacket looks at hasOutput first.
  ignoredTracks_.insert(track_id);
}

// Takes no lock: a read in progress holds readMutex_, and waiting for it would defeat the
// interrupt.
void MediaAssetReader::Interrupt() { asset_->Interrupt(); }

bool MediaAssetReader::IsTrackEOF(int track_id) {
  std::lock_guard<std::mutex> read_lock(readMutex_);
  std::lock_guard<std::mutex> lock(sinksMutex_);
  auto it = sinks_.find(track_id);
  if (it != sinks_.end()) {
    std::lock_guard<std::mutex> sink_lock(it->second->mutex);
    // Packets still queued mean the track has more to give, even after the asset has ended.
    if (!it->second->packets.empty()) return false;
  }
  return endReached_;
}

namespace {

size_t SampleBytes(const std::shared_ptr<MediaSample>& sample) {
  // The marker is told apart before GetPacket is called and counts 0 bytes, so pushing or popping
  // it leaves the byte total right.
  if (sample == kDiscontinuitySample) return 0;
  const int size = sample->GetPacket()->size;
  return size > 0 ? static_cast<size_t>(size) : 0;
}

bool IsKeyPacket(const std::shared_ptr<MediaSample>& sample) {
  return sample != kDiscontinuitySample && (sample->GetPacket()->flags & AV_PKT_FLAG_KEY) != 0;
}

}  // namespace

void MediaAssetReader::Sink::PopFront() {
  bytes -= SampleBytes(packets.front());
  packets.pop_front();
}

void MediaAssetReader::Sink::PushBack(const std::shared_ptr<MediaSample>& sample) {
  packets.push_back(sample);
  bytes += SampleBytes(sample);
}

bool MediaAssetReader::TakeSinkPackets(Sink& sink, std::vector<std::shared_ptr<MediaSample>>& samples) {
  if (sink.packets.empty()) return false;
  samples.insert(samples.end(), sink.packets.begin(), sink.packets.end());
  sink.Clear();
  return true;
}

// Runs with readMutex_ held, which also guards ignoredTracks_.
void MediaAssetReader::ParkPacket(int stream_index, const std::shared_ptr<MediaSample>& sample) {
  const bool ignored = ignoredTracks_.count(stream_index) != 0;
  std::shared_ptr<Sink> sink;
  {
    std::lock_guard<std::mutex> lock(sinksMutex_);
    auto it = sinks_.find(stream_index);
    if (it == sinks_.end()) {
      if (!ignored) LOG(INFO) << "add sink which has no ouput yet, id: " << stream_index;
      it = sinks_.emplace(stream_index, std::make_shared<Sink>()).first;
    }
    sink = it->second;
  }
  std::lock_guard<std::mutex> sink_lock(sink->mutex);
  if (sink->hasOutput) {
    if (sink->awaitingKey) {
      if (!IsKeyPacket(sample)) return;
      sink->awaitingKey = false;
    }
    sink->PushBack(sample);
    // With a limit of 4 packets, say, the fifth trims the queue to 3 or fewer, which leaves room
    // for the marker.
    if (sink->packets.size() > maxQueuedPackets_ || sink->bytes > maxQueuedBytes_) {
      // The output does not read: drop the oldest up to a key packet and
      // mark the gap, so it repositions as after a seek instead of
      // decoding across it.
      // The newest packet always stays.
      while (sink->packets.size() > 1 &&
             (sink->packets.size() >= maxQueuedPackets_ || sink->bytes > maxQueuedBytes_)) {
        sink->PopFront();
      }
      while (!sink->packets.empty() && !IsKeyPacket(sink->packets.front())) sink->PopFront();
      // Nothing left: packets up to the next key one cannot be decoded.
      sink->awaitingKey = sink->packets.empty();
      sink->packets.push_front(kDiscontinuitySample);
    }
    return;
  }
  if (ignored) return;
  // Parking starts at a key packet, since packets before it could not be decoded.
  if (sink->packets.empty() && !IsKeyPacket(sample)) return;
  sink->PushBack(sample);
  if (sink->packets.size() >= kMaxParkedPackets + 1) sink->PopFront();
}

std::shared_ptr<Error> MediaAssetReader::AppendOutputSample(int track_id,
                                                            std::vector<std::shared_ptr<MediaSample>>& samples) {
  std::shared_ptr<Sink> sink;
  {
    std::lock_guard<std::mutex> lock(sinksMutex_);
    auto it = sinks_.find(track_id);
    if (it == sinks_.end() || !it->second->hasOutput) {
      return MakeError(-1, kMediaAssetReaderErrorDomain, "output not add to reader");
    }
    sink = it->second;
  }
  {
    std::lock_guard<std::mutex> sink_lock(sink->mutex);
    sink->requested = true;
    // Served without readMutex_, so queued packets need not wait for another thread's read.
    if (TakeSinkPackets(*sink, samples)) return nullptr;
  }
  std::lock_guard<std::mutex> read_lock(readMutex_);
  {
    std::lock_guard<std::mutex> sink_lock(sink->mutex);
    // Another output's read may have parked packets for this track while this thread waited for
    // readMutex_; reading on without them would put newer packets first.
    if (TakeSinkPackets(*sink, samples)) return nullptr;
  }
  if (endReached_) return nullptr;
  while (true) {
    std::shared_ptr<MediaSample> sample;
    std::shared_ptr<Error> err = asset_->ReadPacket(sample);
    if (err) {
      if (err->code == AVERROR_EOF) {
        // End of file is not an error: samples stays as passed in, and later calls with an empty
        // queue return at the endReached_ check until a seek clears it.
        endReached_ = true;
        status_ = kStatusCompleted;
        return nullptr;
      }
      status_ = kStatusFailed;
      return err;
    }
    const int index = sample->GetPacket()->stream_index;
    if (index == track_id) {
      // Bypasses the sink: its queue was empty above and parking needs readMutex_, held here, so
      // packet order is kept.
      samples.push_back(sample);
      return nullptr;
    }
    ParkPacket(index, sample);
  }
}

}  // namespace kor
