#pragma once

// Follows visually salient targets ahead of the camera's direction of
// travel. While searching, every 5th frame is drawn as an 832 x 416
// stitched panorama turned by the lead direction (the reference heading,
// from the lead-direction result in the options) and given to the saliency
// network; the best box above 0.5 in the panorama's centre window becomes
// the target. While tracking, a 640 x 320 perspective view is drawn centred
// on the target every frame and a Staple tracker moves its box; the view
// turns onto the box's centre. Each followed target of at least 2 s is one
// sequence (ids from 2001) of view orientations.
//
// A sequence ends when the tracker loses the target, when it grows longer
// than the options' maxSequenceDuration, or when the view turns more than
// maxYawDeviation degrees from the reference heading. The renderers are
// made on demand and released between the two modes.

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <opencv2/core.hpp>

#include "vortra/tracker/abstract_analyzer.h"

namespace bva {
class MNNFcnSaliencyDetector;
class StapleTracker;
struct SalientRegion;
}  // namespace bva
namespace zetrender {
class Stabilizer;
}

namespace atelier {

class FlatRender;
class QuatTrackerController;
class SphericalRender;

class SaliencyTargetAnalyzer : public AbstractAnalyzer {
 public:
  static constexpr int kSearchWidth = 832;
  static constexpr int kSearchHeight = 416;
  static constexpr int kTrackWidth = 640;
  static constexpr int kTrackHeight = 320;
  static constexpr float kTrackFov = 1.2653637f;  // 72.5 degrees
  static constexpr float kTrackDistance = 0.8125f;
  static constexpr int kSearchInterval = 5;
  static constexpr float kMinScore = 0.5f;
  static constexpr int64_t kShortestSequence = 2000;  // ms

  SaliencyTargetAnalyzer();
  ~SaliencyTargetAnalyzer() override;

  // False without a saliency model or when the network cannot be opened.
  bool init(const AnalyzerOptions& options) override;
  void analyzeFrame(const std::shared_ptr<kor::VideoSampleGroup>& group, int64_t time) override;
  // Ends a sequence still followed.
  void finish() override;
  // The analyzer's own record (the same object every call); empty before init.
  VortraCorePtr result() override { return core_; }

  // Set by the task manager before the analysis; handed to both renderers.
  void setStabilizer(const std::shared_ptr<zetrender::Stabilizer>& stabilizer) { stabilizer_ = stabilizer; }
  bool tracking() const { return tracking_; }

  // The best box whose centre lies in the centre window x in [208, 624),
  // y in [104, 312) of an 832 x 416 panorama: the highest score, the first
  // of equal scores; none (false) unless its score is above 0.5.
  static bool chooseTarget(const std::vector<bva::SalientRegion>& regions, cv::Rect2d* box);
  // The target's size centred in the tracking view.
  static cv::Rect2d trackerBoxOf(const cv::Rect2d& target);
  // The view matrix towards the centre of a box of the search panorama.
  static glm::mat4 viewOfSearchBox(const cv::Rect2d& box);
  // Degrees between the headings of two views: the horizontal (x-z)
  // projections of their look directions; 0 when either looks at a pole.
  static float yawDifference(const glm::mat4& a, const glm::mat4& b);

 protected:
  // The steps that draw and look at pictures. Search: the panorama turned
  // by `reference`, a target box in `*box`. Start: the view `view` drawn
  // and the tracker set on the target's box. Track: the tracker moved on
  // the view through `*view`, which becomes the view onto its box.
  virtual bool searchTarget(const std::shared_ptr<kor::VideoSampleGroup>& group, const glm::mat4& reference,
                            cv::Rect2d* box);
  virtual bool startTracking(const std::shared_ptr<kor::VideoSampleGroup>& group, const glm::mat4& view,
                             const cv::Rect2d& target);
  virtual bool trackTarget(const std::shared_ptr<kor::VideoSampleGroup>& group, glm::mat4* view);
  virtual void releaseSearch();
  virtual void releaseTracking();

  const AnalyzerOptions& options() const { return options_; }

 private:
  void endSequence();
  void append(int64_t time, const glm::mat4& view);

  AnalyzerOptions options_;
  std::shared_ptr<bva::MNNFcnSaliencyDetector> detector_;
  std::shared_ptr<bva::StapleTracker> staple_;
  bool tracking_ = false;
  cv::Rect2d targetBox_;
  cv::Rect2d trackBox_;
  glm::mat4 referenceMatrix_{1.0f};
  glm::mat4 viewMatrix_{1.0f};
  std::shared_ptr<FlatRender> searchRender_;
  std::shared_ptr<SphericalRender> trackRender_;
  VortraCorePtr core_;
  TracksObjectPtr sequence_;
  std::shared_ptr<zetrender::Stabilizer> stabilizer_;
  std::shared_ptr<QuatTrackerController> reference_;
  int64_t frameCounter_ = 0;
};

// The saliency network's model file (local 8-bit): the environment's
// KOR_SALIENCY_MODEL when set, else the program's data folder.
std::string saliencyModelPath();

}  // namespace atelier
