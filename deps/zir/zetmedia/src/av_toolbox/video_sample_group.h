#pragma once

// The video frames presented together at one time: one sample per lens or
// stream, and the samples of a cutscene shown over them (usually none).

#include <memory>
#include <string>
#include <vector>

#include "av_toolbox/media_sample.h"

namespace kor {

class VideoSampleGroup {
 public:
  VideoSampleGroup() = default;
  explicit VideoSampleGroup(std::vector<std::shared_ptr<MediaSample>> samples,
                            std::vector<std::shared_ptr<MediaSample>> cutsceneSamples = {})
      : samples_(std::move(samples)), cutsceneSamples_(std::move(cutsceneSamples)) {}

  // Copies of the lists.
  std::vector<std::shared_ptr<MediaSample>> GetSamples() const { return samples_; }
  std::vector<std::shared_ptr<MediaSample>> GetCutsceneSamples() const { return cutsceneSamples_; }

  void SetSamples(std::vector<std::shared_ptr<MediaSample>> samples) { samples_ = std::move(samples); }
  void SetCutsceneSamples(std::vector<std::shared_ptr<MediaSample>> samples) { cutsceneSamples_ = std::move(samples); }

  // The id of the reader that made the group, -1 when none was given.
  int GetOwnerId() const { return ownerId_; }
  void SetOwnerId(int id) { ownerId_ = id; }

  // The sample time of the first sample, 0 for an empty group.
  double GetTimestamp() const {
    if (samples_.empty() || !samples_.front() || !samples_.front()->GetMeta()) return 0.0;
    return samples_.front()->GetMeta()->sampleTimeMs;
  }

 private:
  int ownerId_ = -1;
  std::vector<std::shared_ptr<MediaSample>> samples_;
  std::vector<std::shared_ptr<MediaSample>> cutsceneSamples_;
};

}  // namespace kor

namespace zetrender {

// "sample time: ..., part count: n" for log lines.
std::string FormatSampleGroup(const std::shared_ptr<kor::VideoSampleGroup>& group);

}  // namespace zetrender
