#pragma once

// A detector for the tests: every blob of saturated red, green or blue is
// one detection (classes person, car and dog, ids 0, 1, 2) with its
// bounding box and a fixed score.

#include <vector>

#include "detection/detector.h"

namespace bva_test {

class ColourDetector : public bva::Detector {
 public:
  // A pixel counts as its strongest channel's colour when that channel
  // exceeds both others by `excess`; blobs smaller than `minArea` pixels
  // are ignored.
  explicit ColourDetector(int excess = 60, int minArea = 6, float score = 0.9f)
      : excess_(excess), minArea_(minArea), score_(score) {}

  int open() const override { return 0; }
  // Appends one detection per blob; `nms` is not used.
  int detect(const cv::Mat& image, std::vector<bva::Detection>& out, bool nms) override;

  int calls() const { return calls_; }

 private:
  int excess_;
  int minArea_;
  float score_;
  int calls_ = 0;
};

const char* ColourClassName(int colour);  // 0 red: "person", 1 green: "car", 2 blue: "dog"

}  // namespace bva_test
