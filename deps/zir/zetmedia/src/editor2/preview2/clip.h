#pragma once

// The clips of a preview track: a stretch of media files, a still image or
// an empty gap. A track places each clip once (Build); afterwards the clip
// maps between media time (the timeline) and source time (inside the clip),
// in double milliseconds.
//
// Placement, with M = mediaStart, S = start cutscene, O = origin media
// duration, E = end cutscene (a transition is centred on the cut and owned
// by the incoming clip):
//   origin start  M + S/2          placement end  M + S/2 + O - E/2
//   origin end    M + S/2 + O      extended end   M + S/2 + O + E/2

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editor2/preview2/clip_config.h"

namespace kor {

class Clip {
 public:
  virtual ~Clip() = default;
  virtual void Build(const std::string& name, int index, double mediaStart, double startCutscenesDuration,
                     double endCutscenesDuration) = 0;
  virtual ClipType GetType() const = 0;
  virtual std::shared_ptr<ClipConfig> GetConfig() const = 0;
  virtual std::string DumpDesc() const;

  bool IsValid() const { return valid; }
  // The label, else "name[index][TYPE]".
  std::string GetDescription() const;

  double GetOriginStart() const { return mediaStart + startCutscenesDuration / 2; }
  double GetOriginEnd() const { return GetOriginStart() + originMediaDuration; }
  double GetPlacementEnd() const { return GetOriginEnd() - endCutscenesDuration / 2; }
  double GetPlacementLength() const { return startCutscenesDuration / 2 + originMediaDuration - endCutscenesDuration / 2; }
  double GetExtendedEnd() const { return GetOriginEnd() + endCutscenesDuration / 2; }

  int index = -1;
  std::string name;
  std::string label;
  double mediaStart = -1.0;
  double originMediaDuration = 0;
  double endCutscenesDuration = 0;
  double startCutscenesDuration = 0;
  bool valid = true;

 protected:
  void Place(const std::string& name, int index, const std::string& configName);
};

class FileClip : public Clip {
 public:
  explicit FileClip(const std::shared_ptr<FileClipConfig>& config);
  FileClip(const std::vector<std::string>& uris, double srcStart, double srcEnd, double totalSrcDuration, AVType type,
           const std::vector<TimeScale>& timeScales, double endCutscenesDuration = 0, double minScale = 0,
           double volume = 1.0, double afadeIn = 0, double afadeOut = 0, bool loop = false,
           double loopStartOffset = 0, double muteBelowScale = 1.0, bool needAudio = true);
  FileClip(const std::string& uri, double srcStart, double srcEnd, double totalSrcDuration, AVType type,
           const std::vector<TimeScale>& timeScales, double endCutscenesDuration = 0, double minScale = 0,
           double volume = 1.0, double afadeIn = 0, double afadeOut = 0, bool loop = false,
           double loopStartOffset = 0, double muteBelowScale = 1.0, bool needAudio = true);

  void Build(const std::string& name, int index, double mediaStart, double startCutscenesDuration,
             double endCutscenesDuration) override;
  ClipType GetType() const override { return ClipType::FILE; }
  std::shared_ptr<ClipConfig> GetConfig() const override;
  std::string DumpDesc() const override;

  // srcTime is clamped to the file, rawSrcTime is not.
  bool MapMediaTimeToSrcTime(double mediaTime, double* srcTime, double* rawSrcTime) const;
  bool MapSrcTimeToMediaTime(double srcTime, double* mediaTime) const;
  void SeekToMediaTime(double mediaTime);
  void ClearReadStart() { readStart.reset(); }
  // {clamped, unclamped} start of the extended source range.
  std::pair<double, double> GetSrcExtendStart() const;
  std::pair<double, double> GetSrcReadStart() const;
  double GetSrcEndCutsceneStart() const;
  double GetSrcAllExtendEnd() const { return srcExtendEnd; }
  std::string GetStreamSpecifier() const { return config_.type == VIDEO ? "v:0" : "a:0"; }
  AVType GetAVType() const { return static_cast<AVType>(config_.type); }
  bool HasMultipleUris() const { return config_.uris.size() >= 2; }
  std::vector<std::shared_ptr<FileClip>> SplitByUri() const;
  std::string GetUri() const { return config_.uris.empty() ? std::string() : config_.uris.front(); }
  std::vector<std::string> GetUris() const { return config_.uris; }
  std::vector<int64_t> GetUriDataSizes() const { return config_.uriDataSizes; }
  int64_t GetUriDataSize(int i) const;
  bool NeedAudio(int uriIndex) const { return config_.needAudio && uriIndex == 0; }
  bool NeedVideo() const { return config_.needVideo; }
  int GetSourceKey() const { return config_.sourceKey; }
  bool IsInScaledSegment(double srcTime) const;
  double MapSrcDurationToMediaDuration(double srcStart, double srcDuration) const;
  std::vector<TimeScale> GetTimeScales() const { return scales_; }
  double GetMinScale() const { return config_.minScale; }
  bool GetSampleSkipInterval(double srcTime, double fps, int64_t* intervalMs) const;
  // Media times at which the current sample is shown again before the next
  // one arrives (slowed segments with a repeat rate).
  std::vector<double> GetRepeatedSamplesMediaTime(double srcTime, double mediaTime, double srcLimit,
                                                  double nextMediaTime) const;
  // Repeats of the final sample at 30 fps up to the clip's end.
  std::vector<double> GetTailRepeatedSamplesMediaTime(double mediaTime) const;
  bool IsTimeScalesEqual(const std::vector<TimeScale>& other) const;
  const FileClipConfig& config() const { return config_; }

  int uriIndex = 0;
  int uriCount = 0;
  std::optional<std::pair<double, double>> readStart;
  double srcExtendStart = 0;
  double srcExtendEnd = 0;
  bool built = false;
  bool backgroundDecoding = false;
  bool frontCacheEnabled = true;
  bool endCacheEnabled = true;

 private:
  FileClipConfig config_;
  std::vector<TimeScale> scales_;
};

class EmptyClip : public Clip {
 public:
  explicit EmptyClip(const std::shared_ptr<EmptyClipConfig>& config);
  EmptyClip(double durationMs, double endCutscenesDurationMs);

  void Build(const std::string& name, int index, double mediaStart, double startCutscenesDuration,
             double endCutscenesDuration) override;
  ClipType GetType() const override { return ClipType::EMPTY; }
  std::shared_ptr<ClipConfig> GetConfig() const override;

  bool built = false;

 private:
  EmptyClipConfig config_;
};

class ImageClip : public Clip {
 public:
  explicit ImageClip(const std::shared_ptr<ImageClipConfig>& config);
  ImageClip(const std::string& uri, double durationMs, double fps, double endCutscenesDurationMs);
  ImageClip(std::shared_ptr<AVFrame> imageObject, double durationMs, double fps, double endCutscenesDurationMs);

  void Build(const std::string& name, int index, double mediaStart, double startCutscenesDuration,
             double endCutscenesDuration) override;
  ClipType GetType() const override { return ClipType::IMAGE; }
  std::shared_ptr<ClipConfig> GetConfig() const override;
  std::string DumpDesc() const override;

  // Source time runs from the origin start over [-S/2, O + E/2].
  bool MapMediaTimeToSrcTime(double mediaTime, double* srcTime, double* rawSrcTime) const;
  bool MapSrcTimeToMediaTime(double srcTime, double* mediaTime) const;
  std::pair<double, double> GetSrcExtendStart() const { return {0, -startCutscenesDuration / 2}; }
  std::string GetUri() const { return config_.uri; }
  double GetFps() const { return config_.fps; }
  bool UsesImageObject() const { return config_.useImageObject; }
  std::shared_ptr<AVFrame> GetImageObject() const { return config_.imageObject; }
  int64_t GetReadLimit() const { return config_.readLimitBytes; }

  bool built = false;

 private:
  ImageClipConfig config_;
};

}  // namespace kor
