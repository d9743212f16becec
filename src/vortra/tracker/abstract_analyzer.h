#pragma once

// The analyzer interface of the auto-tracking analysis, the options each
// analyzer is set up with, the detector constants the analyzers share and
// the conversion of a subject's direction into a view orientation.
//
// A frame parser calls init once, analyzeFrame for every analysed frame in
// increasing time, finish once after the last frame; result is read after
// the analysis ended. All on the analysis thread.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "vortra/model/tracks_object.h"

namespace kor {
class VideoSampleGroup;
}

namespace atelier {

struct AnalyzerOptions {
  int width = 0;               // of the analysed image
  int height = 0;
  int64_t duration = 0;        // ms, end - start
  int frameRate = 0;           // given to the trackers
  std::string offset;          // lens offset text
  float saliencyThreshold = 0.5f;
  int64_t maxSequenceDuration = 300000;
  int64_t maxYawDeviation = 120;
  bool dualFile = false;       // two or more input files
  VortraCorePtr leadDirection;
};

class AbstractAnalyzer {
 public:
  virtual bool init(const AnalyzerOptions& options) = 0;
  // `group` holds one decoded or rendered image per lens or stream (the
  // first is analysed); `time` in ms.
  virtual void analyzeFrame(const std::shared_ptr<kor::VideoSampleGroup>& group, int64_t time) = 0;
  virtual void finish() {}
  virtual VortraCorePtr result() = 0;
  virtual ~AbstractAnalyzer() = default;
  // Why the last init failed, in words for the user; empty when there is
  // nothing to tell beyond the log.
  const std::string& failure() const { return failure_; }

 protected:
  std::string failure_;
};
using AnalyzerPtr = std::shared_ptr<AbstractAnalyzer>;

// Detector set-up shared by the hero-follow and multi-target analyzers.
extern const std::vector<std::string> kDetectorClassNames;  // "person", "car", "dog"
using DetectorAnchors = std::array<std::array<float, 6>, 3>;
extern const DetectorAnchors kStandardAnchors;  // YOLOv3's own, not used here
extern const DetectorAnchors kTrackingAnchors;  // what the analyzers pass
constexpr float kDetectorScoreThreshold = 0.4f;
constexpr float kDetectorNmsThreshold = 0.45f;
constexpr int kDetectorInputSize = 416;

// The detector's model and class-name files (local 8-bit): the environment's
// KOR_DETECTOR_MODEL and KOR_DETECTOR_CLASSES when set, else the program's
// data folder.
std::string detectorModelPath();
std::string detectorClassesPath();
// Those of the two files that are not there (empty: the analysis can start).
std::vector<std::string> missingDetectorFiles();

// (-sin a sin p, cos p, cos a sin p) for azimuth a and polar angle p: the
// render frame, y up, -z forward.
glm::vec3 anglesToDirection(float azimuth, float polar);
// The inverse of R_y(yaw) R_x(pitch), the camera rotation that turns the
// forward axis (0, 0, -1) onto `direction`.
glm::mat4 directionToViewMatrix(const glm::vec3& direction);
// The view orientation (x, y, z, w) of a subject seen at the two angles.
std::array<float, 4> viewOrientationOfAngles(double azimuth, double polar);

}  // namespace atelier
