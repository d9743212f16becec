#pragma once

// The YOLOv3 detector of the hero-follow and multi-target analyzers.

#include <memory>

namespace bva {
class MNNYolov3Detector;
}

namespace atelier {

// Logs the model and class files (I) and creates the detector over them;
// the caller checks its open().
std::shared_ptr<bva::MNNYolov3Detector> createTrackingDetector();

}  // namespace atelier
