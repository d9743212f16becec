#pragma once

// Demultiplexes one opened file once for up to two decoded-frame outputs
// (the first video and the first audio track). The asking track gets its
// packets at once; the other track's wait in its sink, bounded and trimmed
// by whole groups of pictures until its output starts. Each track may start
// at a key frame at or after a given pts, and inside fast-forwarded
// segments of the clip the reader seeks ahead over frames never shown.
// Lock order: the reader's mutex before a sink's.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "av_toolbox/error.h"
#include "av_toolbox/media_asset.h"
#include "av_toolbox/media_sample.h"
#include "editor2/preview2/clip_config.h"
#include "editor2/reader/media_asset_reader.h"
#include "editor2/reader/media_asset_reader_output.h"

namespace kor {

extern const char* const kPreviewerAssetReaderErrorDomain;  // "com.korvani.zir.PreviewerAssetReader"

class PreviewerAssetReader : public IMediaAssetReader, public std::enable_shared_from_this<PreviewerAssetReader> {
 public:
  PreviewerAssetReader(std::shared_ptr<MediaAsset> asset, const std::set<int>& trackIndices);

  void AddOutput(const std::shared_ptr<MediaAssetReaderOutput>& output, const std::vector<TimeScale>& timeScales);
  void RemoveOutput(const std::shared_ptr<MediaAssetReaderOutput>& output);
  // First pts (track time base) the track's output receives; refused once
  // the track has started.
  void SetTrackStartPts(int trackIndex, int64_t pts);
  std::shared_ptr<Error> Seek(int trackIndex, int64_t timestamp, int flags);
  std::shared_ptr<Error> StartReading();
  void Reset();

  std::shared_ptr<Error> AppendOutputSample(int trackIndex, std::vector<std::shared_ptr<MediaSample>>& samples) override;
  bool IsTrackEOF(int trackIndex) override;

  // Packets a track whose output has not started keeps at most.
  int CacheCapacity(int trackIndex);

 private:
  struct Sink {
    std::shared_ptr<MediaAssetTrack> track;
    std::vector<TimeScale> timeScales;
    bool added = false;
    bool started = false;
    bool closed = false;
    bool mjpegOnly = false;
    AVRational timeBase{1, 1};
    double frameRate = 1.0;
    int64_t startPts;
    std::list<std::shared_ptr<MediaSample>> cachedPackets;
    int mediaType = -1;
    std::mutex mutex;
    Sink();
  };

  bool TakeCached(Sink& sink, std::vector<std::shared_ptr<MediaSample>>& samples);
  void SeekForNextPacketIfNecessary(int64_t pts, int trackIndex, Sink& sink);
  int GetVideoCacheCapacity();

  std::shared_ptr<MediaAsset> asset_;
  std::map<int, std::shared_ptr<Sink>> sinks_;
  std::mutex mutex_;
  bool eof_ = false;
};

}  // namespace kor
