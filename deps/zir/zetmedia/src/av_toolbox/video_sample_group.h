#pragma once

// The video frames presented together at one time: one sample per lens or
// stream, and the samples of a cutscene shown over them (usually none).

#include <memory>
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

 private:
  std::vector<std::shared_ptr<MediaSample>> samples_;
  std::vector<std::shared_ptr<MediaSample>> cutsceneSamples_;
};

}  // namespace kor
