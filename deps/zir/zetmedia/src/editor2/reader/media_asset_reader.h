#pragma once

// Reads one media asset for several consumers at once. Each consumer is an
// output bound to one track; the asset is read in file order by whichever
// output needs data, and packets of other tracks wait in their track's
// sink. Seeking repositions the asset for all outputs and leaves a
// discontinuity marker in every queue whose output has read.

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "av_toolbox/error.h"
#include "av_toolbox/media_asset.h"
#include "av_toolbox/media_sample.h"

namespace kor {

class MediaAssetReaderOutput;

class IMediaAssetReader {
 public:
  // Appends the next packets of the track to `samples`.
  virtual std::shared_ptr<Error> AppendOutputSample(int track_id,
                                                    std::vector<std::shared_ptr<MediaSample>>& samples) = 0;
  virtual bool IsTrackEOF(int track_id) = 0;
  virtual ~IMediaAssetReader() {}
};

class MediaAssetReader : public IMediaAssetReader, public std::enable_shared_from_this<MediaAssetReader> {
 public:
  enum Status { kStatusUnknown = 0, kStatusReading = 1, kStatusCompleted = 2, kStatusFailed = 3 };

  // Packets a track without an output keeps for a future one (oldest
  // dropped beyond that).
  static constexpr size_t kMaxParkedPackets = 99;
  // Packets an attached output that does not read may have waiting; beyond
  // that the oldest are dropped and the output is told of the gap by a
  // discontinuity marker.
  static constexpr size_t kMaxQueuedPackets = 4096;
  // The same for the bytes those packets hold (high-bitrate video reaches
  // the packet count only after gigabytes).
  static constexpr size_t kMaxQueuedBytes = size_t{256} << 20;

  // Must be owned by a shared pointer before AddOutput.
  explicit MediaAssetReader(std::shared_ptr<MediaAsset> asset);
  ~MediaAssetReader() override;

  void AddOutput(const std::shared_ptr<MediaAssetReaderOutput>& output);
  void RemoveOutput(const std::shared_ptr<MediaAssetReaderOutput>& output);
  std::shared_ptr<Error> StartReading();
  // `timestamp` in the stream's time base; callers pass AVSEEK_FLAG_BACKWARD.
  std::shared_ptr<Error> Seek(int stream_index, int64_t timestamp, int flags);
  void IgnoreTrack(int track_id);
  void Interrupt();
  int GetStatus() const { return status_; }
  // Change kMaxQueuedPackets and kMaxQueuedBytes for this reader; at least
  // one packet is always kept.
  void SetMaxQueuedPackets(size_t count) { maxQueuedPackets_ = count > 0 ? count : 1; }
  void SetMaxQueuedBytes(size_t bytes) { maxQueuedBytes_ = bytes; }
  std::shared_ptr<MediaAsset> GetAsset() const { return asset_; }

  std::shared_ptr<Error> AppendOutputSample(int track_id, std::vector<std::shared_ptr<MediaSample>>& samples) override;
  bool IsTrackEOF(int track_id) override;

 private:
  struct Sink {
    bool hasOutput = false;
    bool requested = false;
    std::shared_ptr<Error> outputError;
    std::list<std::shared_ptr<MediaSample>> packets;
    size_t bytes = 0;           // packet bytes in `packets`
    bool awaitingKey = false;   // dropped up to a gap: only a key packet may follow
    std::mutex mutex;

    void Clear() {
      packets.clear();
      bytes = 0;
    }
    void PopFront();
    void PushBack(const std::shared_ptr<MediaSample>& sample);
  };

  // Moves the sink's packets into `samples`; true when there were any.
  static bool TakeSinkPackets(Sink& sink, std::vector<std::shared_ptr<MediaSample>>& samples);
  void ParkPacket(int stream_index, const std::shared_ptr<MediaSample>& sample);

  std::string name_;
  size_t maxQueuedPackets_ = kMaxQueuedPackets;
  size_t maxQueuedBytes_ = kMaxQueuedBytes;
  int status_ = kStatusUnknown;
  std::set<int> ignoredTracks_;
  bool endReached_ = false;
  std::shared_ptr<MediaAsset> asset_;
  std::map<int, std::shared_ptr<Sink>> sinks_;
  std::mutex sinksMutex_;
  std::mutex readMutex_;
};

}  // namespace kor
