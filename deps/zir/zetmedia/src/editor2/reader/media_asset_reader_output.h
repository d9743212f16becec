#pragma once

// The packet output of an asset reader: hands out one track's compressed
// packets in order. The frame output derives from it and decodes them.

#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "av_toolbox/error.h"
#include "av_toolbox/media_asset.h"
#include "av_toolbox/media_sample.h"

namespace kor {

class IMediaAssetReader;
class MediaAssetReader;

class MediaAssetReaderOutput {
 public:
  explicit MediaAssetReaderOutput(std::shared_ptr<MediaAssetTrack> track);
  virtual ~MediaAssetReaderOutput();

  // The next packet; a null sample with a null error ends the track.
  // kDiscontinuousPacketError after a seek.
  virtual std::shared_ptr<Error> NextSample(std::shared_ptr<MediaSample>& sample);
  virtual bool IsEnd();
  virtual int GetFormat();
  virtual void Reset();
  virtual std::shared_ptr<Error> Prepare() { return nullptr; }

  std::shared_ptr<MediaAssetTrack> GetTrack() const { return track_; }
  bool IsReaderEnd();
  std::shared_ptr<Error> FeedPacket(std::vector<std::shared_ptr<MediaSample>>& samples);
  // Positions the packet list so decoding from its front reaches `target`
  // (track time base), dropping what lies before the useful key packet.
  std::shared_ptr<Error> FeedAndDropPacketsForSample(int64_t target, bool allow_later, bool& found, bool& dropped);
  void DetachReader();
  // The reader the output pulls packets from (any IMediaAssetReader).
  void SetReader(std::weak_ptr<IMediaAssetReader> reader);

 protected:
  friend class MediaAssetReader;
  std::shared_ptr<Error> NextPacketLocked(std::shared_ptr<MediaSample>& sample);

  std::shared_ptr<MediaAssetTrack> track_;
  std::weak_ptr<IMediaAssetReader> reader_;
  std::list<std::shared_ptr<MediaSample>> packets_;
  std::recursive_mutex mutex_;
  bool leadingMarkersDropped_ = false;
};

}  // namespace kor
