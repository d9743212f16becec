#pragma once

// The camera's direction of travel over a footage ("lead direction"): the
// decoded lens images of each analysed frame, grey and 540 x 540 a lens,
// go with the stabilizer's orientation at that time to the camera-motion
// estimator; the result is one sequence (id 10000) of view orientations
// along the direction of travel, one sample per processed frame.
//
// Without a stabilizer nothing is processed. It reads the decoded frame
// group, not a rendered panorama.

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "vortra/tracker/abstract_analyzer.h"

namespace kor {
namespace autodirection {
class System;
}
}  // namespace kor
namespace zetrender {
class Stabilizer;
}

namespace atelier {

class LeadDirectionAnalyzer : public AbstractAnalyzer {
 public:
  static constexpr int kLensImageSize = 540;

  LeadDirectionAnalyzer();
  ~LeadDirectionAnalyzer() override;

  // False (with an E line) without a lens offset or an estimator for it.
  bool init(const AnalyzerOptions& options) override;
  void analyzeFrame(const std::shared_ptr<kor::VideoSampleGroup>& group, int64_t time) override;
  // A new record each call from the same processed times; empty when no
  // frame was processed.
  VortraCorePtr result() override;

  // Set by the task manager before the analysis; only read here.
  void setStabilizer(const std::shared_ptr<zetrender::Stabilizer>& stabilizer) { stabilizer_ = stabilizer; }
  const std::vector<int64_t>& times() const { return times_; }

 private:
  AnalyzerOptions options_;
  std::shared_ptr<kor::autodirection::System> system_;
  std::shared_ptr<zetrender::Stabilizer> stabilizer_;
  std::vector<int64_t> times_;
};

// The grey lens images of a decoded frame group, each `size` x `size`: a
// square frame is one lens, another frame two lenses side by side (left,
// then right); of two or more frames (one file per lens) the first two.
std::vector<cv::Mat> lensImagesOf(const std::shared_ptr<kor::VideoSampleGroup>& group, int size);

}  // namespace atelier
