/*
 * Finds salient regions in a frame with a two-channel network. Construction loads the model and
 * tries it once; the outcome stays in status_, which detect returns at once if it is an error.
 * Otherwise the frame is converted to BGR, resized, run through the network, reduced to one score
 * per map cell and handed to extractSalientRegions, which turns the scores into boxes in frame
 * pixels.
 */
#include "detection/saliency_detector.h"

#include <opencv2/core/utils/logger.hpp>

#include "detection/private/network_runtime.h"

namespace bva {

// A cell is positive where channel 1 beats channel 0: 0.9 against 0.2 gives 0.7. salientContours
// later cuts at exactly 0, so the sign decides what counts as foreground.
cv::Mat saliencyMapFromOutput(const FeatureMap& map) {
  cv::Mat saliency(map.height(), map.width(), CV_32F);
  for (int y = 0; y < map.height(); ++y) {
    auto* row = saliency.ptr<float>(y);
    for (int x = 0; x < map.width(); ++x) row[x] = map.at(0, 1, y, x) - map.at(0, 0, y, x);
  }
  return saliency;
}

MNNFcnSaliencyDetector::MNNFcnSaliencyDetector(const std::string& modelPath, cv::Size targetSize, float threshold,
                                               int device)
    : targetWidth_(targetSize.width), targetHeight_(targetSize.height), threshold_(threshold) {
  runtime_ = std::make_shared<MNNParserSaliencyDetector>();
  runtime_->process = kSaliencyProcess;
  status_ = loadNetwork(modelPath, device, runtime_.get());
  if (status_ == kDetectorOk) status_ = checkOutput();
}

MNNFcnSaliencyDetector::~MNNFcnSaliencyDetector() = default;

// One run on grey: the map reads channels 0 and 1 of the only output.
int MNNFcnSaliencyDetector::checkOutput() {
  // A side shorter than alignment_ would round down to 0 below and make an empty input.
  if (targetWidth_ < alignment_ || targetHeight_ < alignment_) {
    CV_LOG_ERROR(NULL, "bva: a saliency target of " << targetWidth_ << " x " << targetHeight_ << " is too small");
    return kNetworkUnfit;
  }
  const cv::Mat grey(targetHeight_ - targetHeight_ % alignment_, targetWidth_ - targetWidth_ % alignment_, CV_8UC3,
                     cv::Scalar::all(127));
  std::vector<cv::Mat> outputs;
  if (runNetwork(*runtime_, grey, {}, &outputs) != kDetectorOk || outputs.size() != 1 ||
      MNNFeatureMap(outputs[0]).channels() != 2) {
    CV_LOG_ERROR(NULL, "bva: the saliency network must end in one output of two channels (background, foreground)");
    return kNetworkUnfit;
  }
  return kDetectorOk;
}

int MNNFcnSaliencyDetector::detect(const cv::Mat& frame, bool panorama, std::vector<SalientRegion>& out) {
  if (status_ != kDetectorOk) return status_;
  cv::Mat bgr;
  int rc = toBgr(frame, &bgr);
  if (rc != kDetectorOk) return rc;
  // Wrapping needs an exact 2:1 frame: 2048 x 1024 qualifies, while 2048 x 1000 is handled as an
  // ordinary picture even with panorama set.
  const bool wrap = panorama && bgr.cols == 2 * bgr.rows;
  cv::Mat input;
  rc = sizeSaliencyInput(bgr, cv::Size(targetWidth_, targetHeight_), marginRatio_, alignment_, input, wrap);
  if (rc != kDetectorOk) return rc;
  std::vector<cv::Mat> outputs;
  rc = runNetwork(*runtime_, input, {}, &outputs);
  if (rc != kDetectorOk) return rc;
  if (outputs.size() != 1) return kNetworkUnfit;
  const MNNFeatureMap map(outputs[0]);
  if (map.channels() < 2) return kNetworkUnfit;
  cv::Mat saliency = saliencyMapFromOutput(map);
  return extractSalientRegions(bgr, threshold_, saliency, wrap, out);
}

}  // namespace bva
