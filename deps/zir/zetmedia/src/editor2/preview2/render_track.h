#pragma once

// One lane of the preview timeline (video, audio or background music): the
// clips of its configuration laid end to end, a looping last clip expanded
// to the hint (video) track's length, and music cut out where the hint
// track plays fast. Every operation takes the track's recursive lock; an
// audio track takes its hint track's lock after its own.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "editor2/preview2/clip.h"
#include "editor2/preview2/clip_config.h"

namespace kor {

class RenderTrack {
 public:
  explicit RenderTrack(std::shared_ptr<RenderTrackConfig> config);
  RenderTrack(AVType type, const std::string& name, bool muteByHint);
  // Named "vtrack_N" or "atrack_N" from one process-wide counter.
  RenderTrack(AVType type, bool muteByHint);

  int AddClip(const std::shared_ptr<Clip>& clip);
  void BuildTrack(const std::shared_ptr<RenderTrack>& hintTrack);
  bool HasBuilt();
  bool IsValid();
  std::shared_ptr<Clip> GetClip(int index);
  int GetClipCount();
  double GetDuration();
  int64_t GetDurationRounded();
  std::string GetName();
  AVType GetAVType();
  double GetVolume() const { return config_->volume; }
  bool IsBgm() const { return config_->isBgm; }
  // Only changes inside BuildTrack.
  const std::vector<std::pair<double, double>>& GetMuteRanges();

  bool MapMediaTimeToSrcTime(double mediaTime, int* clipIndex, double* srcTime, double* rawSrcTime);
  bool MapSrcTimeToMediaTime(int clipIndex, double srcTime, double* mediaTime);
  bool AccurateMapMediaTimeToSrcTimeLocked(double mediaTime, int* clipIndex, double* srcTime, double* rawSrcTime);
  bool AccurateMapSrcTimeToMediaTimeLocked(int clipIndex, double srcTime, double* mediaTime);
  void DumpDesc();

 private:
  void BuildRenderTrack();
  void DecompressLoopClip(double hintDuration);
  void MuteRangeAccordingHint(const std::shared_ptr<RenderTrack>& hintTrack);
  bool AppendBuiltCopy(const FileClipConfig& config, double start);

  std::recursive_mutex mutex_;
  std::shared_ptr<RenderTrackConfig> config_;
  std::vector<std::shared_ptr<Clip>> clips_;
  std::vector<std::pair<double, double>> muteRanges_;
  bool built_ = false;
  bool valid_ = true;
};

}  // namespace kor
