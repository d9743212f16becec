/*
 * Builds the YOLOv3 detector from the configured paths, anchors and thresholds, and words the
 * message for one that does not open.
 */
#include "vortra/tracker/detector_setup.h"

#include "detection/yolov3_detector.h"
#include "llog/llog.h"
#include "vortra/tracker/abstract_analyzer.h"

namespace atelier {

std::shared_ptr<bva::MNNYolov3Detector> createTrackingDetector() {
  const std::string model = detectorModelPath();
  const std::string names = detectorClassesPath();
  LOG(INFO) << "create detector with model file: " << model << ", names path: " << names;
  bva::AnchorTable anchors;
  // The loop runs to the size of the detector's table, so kTrackingAnchors needs at least that
  // many entries.
  for (size_t i = 0; i < anchors.size(); ++i) anchors[i] = kTrackingAnchors[i];
  return std::make_shared<bva::MNNYolov3Detector>(model, names, anchors, kDetectorScoreThreshold,
                                                  kDetectorNmsThreshold,
                                                  cv::Size(kDetectorInputSize, kDetectorInputSize), -1);
}

// Asks for the model path again instead of taking it from the detector.
std::string trackingDetectorFailure(int code) {
  return "the person detector " + detectorModelPath() + " could not be loaded (error code " + std::to_string(code) +
         ")";
}

}  // namespace atelier
