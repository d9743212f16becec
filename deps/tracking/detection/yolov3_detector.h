#pragma once

// The YOLOv3 object detector: the image is letterboxed to the network's
// input, the network run, its three outputs ("feature0" to "feature2", grid
// strides 32, 16 and 8, each of 3 x (classes + 5) channels) decoded into
// classed, scored boxes, which are optionally suppressed and mapped back to
// the image.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "detection/detector.h"
#include "detection/feature_map.h"

namespace bva {

struct MNNParserDetector;

// Three rows (outputs 0, 1, 2) of three (width, height) anchor pairs in
// input pixels.
using AnchorRow = std::array<float, 6>;
using AnchorTable = std::array<AnchorRow, 3>;
extern const AnchorTable kDefaultAnchors;
extern const AnchorTable kTrackingAnchors;  // what the auto-tracking analyses pass

// Decodes one output scale. For anchor a of a cell, channel a(classes + 5) + k
// holds tx, ty, tw, th and the objectness logit (k = 0..4), the class logits
// from k = 5 on.
class FeatureMapParser {
 public:
  FeatureMapParser(int classCount, int scaleIndex, float threshold, const AnchorRow& anchors);
  // Appends, in step, the class ids, boxes (letterboxed pixels) and scores
  // of every anchor whose objectness reaches the threshold. A map with too
  // few channels decodes to nothing.
  void parse(int width, int height, const FeatureMap& map, std::vector<int>& classIds, std::vector<cv::Rect>& boxes,
             std::vector<float>& scores) const;

 private:
  int anchorsPerCell_ = 3;
  int scaleIndex_ = 0;
  int classCount_ = 0;
  float threshold_ = 0;
  std::vector<float> anchors_;
};

class MNNYolov3Detector : public Detector {
 public:
  // `device`: 1 runs the network through OpenCL, any other value on the CPU.
  // The construction's result is open(): 1 (class-name file), 20 (model),
  // 21 (a run on a grey image does not give the three outputs this class
  // list needs).
  MNNYolov3Detector(const std::string& modelPath, const std::string& namesPath, const AnchorTable& anchors,
                    float scoreThreshold, float nmsThreshold, cv::Size inputSize, int device);
  ~MNNYolov3Detector() override;

  int open() const override { return status_; }
  // BGR or BGRA 8-bit image; appends to `out` (never clears it). With `nms`
  // the overlapping boxes are suppressed (classes not told apart).
  int detect(const cv::Mat& image, std::vector<Detection>& out, bool nms) override;

  const std::vector<std::string>& classNames() const { return classNames_; }

 private:
  int decode(const std::vector<cv::Mat>& outputs, int width, int height, std::vector<int>& classIds,
             std::vector<cv::Rect>& boxes, std::vector<float>& scores) const;
  int checkOutputs();

  int status_ = kDetectorOk;
  int inputWidth_ = 0;
  int inputHeight_ = 0;
  float scoreThreshold_ = 0;
  float nmsThreshold_ = 0;
  std::vector<std::string> classNames_;
  std::shared_ptr<FeatureMapParser> parsers_[3];
  std::shared_ptr<MNNParserDetector> runtime_;
};

// The image scaled to fit `target` with its aspect kept and centred on grey
// (127); an image of the target's size is returned as it is. Writes the
// scale and the left and top padding.
cv::Mat letterbox(const cv::Mat& bgr, cv::Size target, float* scale, float* padX, float* padY);
// A letterboxed box in the source image's pixels, clamped to the image.
cv::Rect2d restoreBox(const cv::Rect2d& box, int cols, int rows, float scale, float padX, float padY);
// One name a line, blanks trimmed, empty lines skipped; false when the file
// cannot be opened.
bool readClassNames(const std::string& path, std::vector<std::string>& names);
float sigmoid(float v);
// exp(v - max) / sum, in place: large logits stay finite.
void softmax(std::vector<float>& values);
void trim(std::string& text);

}  // namespace bva
