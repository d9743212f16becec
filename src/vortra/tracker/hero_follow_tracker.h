#pragma once

// Follows the main subject ("hero") of a panoramic video: the YOLOv3
// detector under the hero tracker (largest solid angle, with switching
// hysteresis); each frame the tracker succeeds on adds the hero's smoothed
// direction, and the result is one sequence (id 9999) of view orientations.

#include <memory>
#include <vector>

#include "vortra/tracker/abstract_analyzer.h"

namespace bva {
class HeroTracker;
}

namespace atelier {

class HeroFollowTracker : public AbstractAnalyzer {
 public:
  HeroFollowTracker();
  ~HeroFollowTracker() override;

  // False (with an E line) when the detector cannot be opened.
  bool init(const AnalyzerOptions& options) override;
  void analyzeFrame(const std::shared_ptr<kor::VideoSampleGroup>& group, int64_t time) override;
  // A new record each call; empty when no frame gave a hero.
  VortraCorePtr result() override;

 private:
  struct Sample {
    double azimuth = 0;  // atan2(y, x) of the tracker's direction
    double polar = 0;    // from the upper pole
    int64_t time = 0;
  };

  AnalyzerOptions options_;
  std::shared_ptr<bva::HeroTracker> tracker_;
  std::vector<Sample> samples_;
};

}  // namespace atelier
