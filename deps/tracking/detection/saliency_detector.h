#pragma once

// Salient regions of a frame from a fully convolutional two-class network
// (its only output: background, then foreground, per pixel). A 2:1 panorama
// in panorama mode is resized and extended across its seam first.

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "detection/detector.h"
#include "detection/feature_map.h"
#include "detection/saliency_regions.h"

namespace bva {

struct MNNParserSaliencyDetector;

class SaliencyDetecter {
 public:
  virtual ~SaliencyDetecter() = default;
  // 0 when ready, else the code construction ended with.
  virtual int open() const = 0;
  int status() const { return open(); }
  virtual int detect(const cv::Mat& frame, bool panorama, std::vector<SalientRegion>& out) = 0;
};

class MNNFcnSaliencyDetector : public SaliencyDetecter {
 public:
  // `device`: 1 runs the network through OpenCL, any other on the CPU. The
  // construction's result is open(): 20 (model), 21 (a run on a grey image
  // of the target size does not give one output of two channels).
  MNNFcnSaliencyDetector(const std::string& modelPath, cv::Size targetSize, float threshold, int device);
  ~MNNFcnSaliencyDetector() override;

  int open() const override { return status_; }
  // BGR or BGRA 8-bit frame. 0 with at least one region, kNoSalientRegion,
  // or a code; `out` keeps its content unless the network ran.
  int detect(const cv::Mat& frame, bool panorama, std::vector<SalientRegion>& out) override;

 private:
  int checkOutput();

  int status_ = kDetectorOk;
  int targetWidth_ = 0;
  int targetHeight_ = 0;
  float threshold_ = 0;
  float marginRatio_ = 0.125f;
  int alignment_ = 32;
  std::shared_ptr<MNNParserSaliencyDetector> runtime_;
};

// Foreground minus background of a two-channel output (one-channel float
// matrix of the output's height x width).
cv::Mat saliencyMapFromOutput(const FeatureMap& map);

}  // namespace bva
