#pragma once

// The YOLOv3 detector of the hero-follow and multi-target analyzers.

#include <memory>
#include <string>

namespace bva {
class MNNYolov3Detector;
}

namespace atelier {

// Logs the model and class files (I) and creates the detector over them;
// the caller checks its open().
std::shared_ptr<bva::MNNYolov3Detector> createTrackingDetector();
// What to tell the user when that detector's open() answered `code`: the
// model file that could not be loaded and the code.
std::string trackingDetectorFailure(int code);

}  // namespace atelier
