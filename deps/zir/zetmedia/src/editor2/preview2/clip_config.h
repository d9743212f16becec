#pragma once

// The records in which the application describes a preview timeline: track
// configurations holding clip configurations (file stretches, still images,
// gaps), and the builder that assembles the usual video, audio and music
// tracks. Times are milliseconds; source time is inside a file, media time
// on the timeline.

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

struct AVFrame;

namespace kor {

enum AVType : int { VIDEO = 0, AUDIO = 1 };
// "VIDEO" for VIDEO, "AUDIO" for any other value.
const char* AVTypeName(int type);
std::ostream& operator<<(std::ostream& out, AVType type);

enum class ClipType : int { FILE = 1, EMPTY = 2, IMAGE = 3 };
const char* ClipTypeName(ClipType type);
std::ostream& operator<<(std::ostream& out, ClipType type);

// One speed segment of a file clip, in source time.
struct TimeScale {
  double scaleStartTimeMs = 0;
  double scaleEndTimeMs = 0;
  double scale = 1.0;      // media duration per source duration
  double repeatFps = 0;    // repeat samples at this rate when frames run short; <= 0: never
  bool extraFlag = false;  // the asset reader may jump to the next key frame inside
};

struct ClipConfig {
  virtual ~ClipConfig() = default;
  virtual ClipType GetClipType() const = 0;

  std::string name;
};

struct FileClipConfig : ClipConfig {
  explicit FileClipConfig(int avType) : type(avType) {}
  FileClipConfig(const FileClipConfig&) = default;
  ClipType GetClipType() const override { return ClipType::FILE; }

  int type;
  std::vector<std::string> uris;
  std::vector<int64_t> uriDataSizes;
  double srcStartTimeMs = 0;
  double srcEndTimeMs = 0;
  double totalSrcDurationMs = 0;
  std::vector<TimeScale> timeScales;
  double endCutscenesDurationMs = 0;
  double minScale = 0;
  double muteBelowScale = 1.0;
  bool loop = false;
  double loopStartOffsetMs = 0;
  double volume = 1.0;
  double afadeInMs = 0;
  double afadeOutMs = 0;
  bool denoise = false;
  float denoiseParam1 = 0.8f;
  float denoiseParam2 = 2.0f;
  bool needAudio = true;
  bool needVideo = true;
  int sourceKey = -1;
};

struct ImageClipConfig : ClipConfig {
  ImageClipConfig() = default;
  ImageClipConfig(const ImageClipConfig&) = default;  // the image object is shared
  ClipType GetClipType() const override { return ClipType::IMAGE; }

  std::string uri;
  int64_t readLimitBytes = 0;
  std::shared_ptr<AVFrame> imageObject;
  bool useImageObject = false;
  double durationMs = 0;
  double fps = 30;
  double endCutscenesDurationMs = 0;
};

struct EmptyClipConfig : ClipConfig {
  EmptyClipConfig() = default;
  EmptyClipConfig(const EmptyClipConfig&) = default;
  ClipType GetClipType() const override { return ClipType::EMPTY; }

  double durationMs = 0;
  double endCutscenesDurationMs = 0;
};

struct RenderTrackConfig {
  RenderTrackConfig(AVType type, std::string name, std::vector<std::shared_ptr<ClipConfig>> clips, double volume,
                    bool muteByHint);

  AVType type;
  std::string name;
  std::vector<std::shared_ptr<ClipConfig>> clips;
  double volume;
  bool muteByHint;
  bool isBgm = false;
};

std::shared_ptr<RenderTrackConfig> MakeVideoTrackConfig(std::vector<std::shared_ptr<ClipConfig>> clips);
std::shared_ptr<RenderTrackConfig> MakeAudioTrackConfig(std::vector<std::shared_ptr<ClipConfig>> clips, double volume);
std::shared_ptr<RenderTrackConfig> MakeBgmTrackConfig(std::vector<std::shared_ptr<ClipConfig>> clips, double volume);

// Media length of the source range [srcStart, srcEnd] played through the
// segments (rest at speed 1); 0 for an empty range.
double MediaLengthOfRange(double srcStartTimeMs, double srcEndTimeMs, const std::vector<TimeScale>& timeScales);

// Assembles one timeline. Not thread-safe. The configurations it makes stay
// shared with the track configurations Build returns.
class RenderTrackConfigBuilder {
 public:
  RenderTrackConfigBuilder& AddFileClip(const std::vector<std::string>& uris, bool needAudio, double srcStartTimeMs,
                                        double srcEndTimeMs, double totalSrcDurationMs, double endCutscenesDurationMs,
                                        const std::vector<TimeScale>& timeScales, double muteBelowScale = 1.0,
                                        double volume = 1.0, double afadeInMs = 0, double afadeOutMs = 0,
                                        bool denoise = false, const std::vector<int64_t>& uriDataSizes = {},
                                        float denoiseParam1 = 0.8f, float denoiseParam2 = 2.0f);
  RenderTrackConfigBuilder& AddImageClip(const std::string& uri, double durationMs, double endCutscenesDurationMs,
                                         double fps, int64_t readLimitBytes = 0);
  RenderTrackConfigBuilder& AddImageClip(std::shared_ptr<AVFrame> imageObject, double durationMs,
                                         double endCutscenesDurationMs, double fps);
  RenderTrackConfigBuilder& SetMuteClipAudio(bool mute);
  RenderTrackConfigBuilder& SetBgm(const std::string& uri, double durationMs, double loopStartOffsetMs, double mix,
                                   double volume, double fadeInMs, double fadeOutMs);
  RenderTrackConfigBuilder& SetMuteBgm(bool mute);
  RenderTrackConfigBuilder& Build(std::vector<std::shared_ptr<RenderTrackConfig>>& out);

  static constexpr int kBgmSourceKey = 10000;

 private:
  std::vector<std::shared_ptr<ClipConfig>> videoClips_;
  std::vector<std::shared_ptr<ClipConfig>> audioClips_;
  double lastEndCutscenesDurationMs_ = 0.0;
  bool muteClipAudio_ = false;
  std::string bgmUri_;
  bool muteBgm_ = false;
  double bgmLoopStartOffsetMs_ = 0.0;
  double bgmDurationMs_ = 0.0;
  double bgmMix_ = 0.0;
  double bgmVolume_ = 1.0;
  double bgmFadeInMs_ = 1.0;
  double bgmFadeOutMs_ = 1.0;
  int nextSourceKey_ = 0;
};

}  // namespace kor
