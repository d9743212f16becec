#pragma once

// The audio of one file clip as units: the clip's first file, its first
// audio track, from the clip's start to its end (a frame exactly at the
// end still comes).
//
//   AudioReader reader(clip);
//   if (auto error = reader.Init()) ...
//   std::shared_ptr<MediaUnit> unit;
//   while (!reader.ReadNext(unit) && unit) ...

#include <memory>

#include "av_toolbox/error.h"
#include "av_toolbox/media_asset.h"
#include "exporter/export_records.h"
#include "exporter/exporter_clip.h"

namespace kor {

class MediaAssetReader;
class MediaAssetReaderFrameOutput;

class AudioReader {
 public:
  explicit AudioReader(std::shared_ptr<ExporterFileClip> clip);
  ~AudioReader();

  std::shared_ptr<Error> Init();
  // The next unit, or an empty one at the end. Before a successful Init:
  // an error.
  std::shared_ptr<Error> ReadNext(std::shared_ptr<MediaUnit>& unit);
  std::shared_ptr<MediaAssetTrack> GetTrack() const { return track_; }

 private:
  bool firstRead_ = true;
  std::shared_ptr<ExporterFileClip> clip_;
  std::shared_ptr<MediaAsset> asset_;
  std::shared_ptr<MediaAssetReader> assetReader_;
  std::shared_ptr<MediaAssetTrack> track_;
  std::shared_ptr<MediaAssetReaderFrameOutput> output_;
  bool ready_ = false;
};

}  // namespace kor
