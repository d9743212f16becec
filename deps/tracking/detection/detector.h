#pragma once

// The common layer of the detection library: one detected object, the
// detector interface that every detector implements, and its result codes.
//
//   auto yolo = std::make_shared<bva::MNNYolov3Detector>(model, names, bva::kTrackingAnchors,
//                                                        0.4f, 0.45f, cv::Size(416, 416), -1);
//   if (yolo->open() != 0) return;          // the code construction ended with
//   std::vector<bva::Detection> found;
//   yolo->detect(image, found, true);       // appends classed, scored boxes

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace bva {

// Result codes of the detectors; 0 is ready, or success. Negative codes are
// OpenCV's own (cv::Exception::code) from a network run that failed.
enum DetectorCode : int {
  kDetectorOk = 0,
  kNoClassNames = 1,     // the class-name file cannot be opened
  kEmptyImage = 2,       // no data, no elements or no dimensions
  kBadChannels = 3,      // neither 3 nor 4 channels
  kModelNotLoaded = 20,  // the model file is missing or not a network OpenCV reads (ONNX)
  kNetworkUnfit = 21,    // the network's outputs do not fit the detector
  kNoSalientRegion = 60,
};

// One detected object. `box` is in pixels of the image given to the
// detector (of the panorama for the spherical detector, where x is cyclic
// with the panorama's width: a box may start left of 0 or end past W).
struct Detection {
  int classId = 0;        // line index in the class-name file
  std::string className;  // empty when the id names no class
  float score = 0;        // 0..1
  cv::Rect2d box;
};

class Detector {
 public:
  virtual ~Detector() = default;
  // 0 when the detector is ready, else the code its construction ended with.
  virtual int open() const = 0;
  // The same code, under the name the trackers use.
  int status() const { return open(); }
  // Finds objects in `image`; what `nms` switches is the detector's own.
  // Returns 0 or a code; a detector whose construction failed returns that.
  virtual int detect(const cv::Mat& image, std::vector<Detection>& out, bool nms) = 0;
};

}  // namespace bva
