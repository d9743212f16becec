/*
 * Detects objects with a YOLOv3 network of three output grids. The constructor reads the class
 * names, builds one parser per grid, loads the model and checks its outputs on a trial run; detect
 * refuses to work unless all of that succeeded. A picture is then letterboxed to the input size
 * and run, each grid is decoded into shared candidate lists, overlaps are removed on request, and
 * the remaining boxes are carried back to picture pixels.
 */
#include "detection/yolov3_detector.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <locale>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include "detection/private/network_runtime.h"

namespace bva {

// Row i belongs to output i, coarsest grid first, and holds three width and height pairs in input
// pixels. Reordering the rows would pair anchors with the wrong stride.
const AnchorTable kDefaultAnchors = {{{116, 90, 156, 198, 373, 326}, {30, 61, 62, 45, 59, 119}, {10, 13, 16, 30, 33, 23}}};
const AnchorTable kTrackingAnchors = {{{58, 188, 119, 254, 238, 326}, {19, 56, 36, 98, 87, 96}, {6, 12, 13, 24, 39, 37}}};

namespace {

const char* const kOutputNames[3] = {"feature0", "feature1", "feature2"};
const int kStrides[3] = {32, 16, 8};

}  // namespace

float sigmoid(float v) { return 1.f / (std::exp(-v) + 1.f); }

// Subtracting the largest value makes the biggest exponent 0, so exp cannot overflow and the sum
// is at least 1. Two values of 1000 come out as 0.5 each.
void softmax(std::vector<float>& values) {
  if (values.empty()) return;
  const float top = *std::max_element(values.begin(), values.end());
  float sum = 0;
  for (float& v : values) {
    v = std::exp(v - top);
    sum += v;
  }
  for (float& v : values) v /= sum;
}

void trim(std::string& text) {
  // The classic locale keeps the result independent of the global locale. A carriage return counts
  // as blank, so files with Windows line ends give the same names.
  const std::locale& classic = std::locale::classic();
  auto blank = [&](char c) { return std::isspace(c, classic) || std::isblank(c, classic); };
  while (!text.empty() && blank(text.back())) text.pop_back();
  size_t first = 0;
  while (first < text.size() && blank(text[first])) ++first;
  text.erase(0, first);
}

// A name's position among the non-blank lines is its class id: "person", an empty line, "car"
// gives car id 1. Names are appended, and an empty file still counts as read.
bool readClassNames(const std::string& path, std::vector<std::string>& names) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    trim(line);
    if (!line.empty()) names.push_back(line);
  }
  return true;
}

// Fits the picture into target without changing its shape and pads the rest with grey. A 1920 x
// 1080 picture in 416 x 416 gets scale 0.2167, becomes 416 x 234 and has padX 0 and padY 91.
// restoreBox needs these three values to undo the mapping.
cv::Mat letterbox(const cv::Mat& bgr, cv::Size target, float* scale, float* padX, float* padY) {
  if (bgr.cols == target.width && bgr.rows == target.height) {
    *scale = 1;
    *padX = *padY = 0;
    // The returned image shares its pixels with bgr here; the other path builds a new one.
    return bgr;
  }
  const float sx = static_cast<float>(target.width) / bgr.cols;
  const float sy = static_cast<float>(target.height) / bgr.rows;
  const bool byWidth = static_cast<float>(bgr.cols) / target.width >= static_cast<float>(bgr.rows) / target.height;
  *scale = byWidth ? sx : sy;
  cv::Mat resized;
  if (*scale != 1.f) {
    cv::resize(bgr, resized, cv::Size(), *scale, *scale, cv::INTER_LINEAR);
  } else {
    resized = bgr.clone();
  }
  *padX = (target.width - resized.cols) * 0.5f;
  *padY = (target.height - resized.rows) * 0.5f;
  cv::Mat out;
  // Adding 0.5 before the cut puts an odd leftover pixel on the bottom or right. For 235 rows in
  // 416, padY is 90.5, so 90 go above and 91 below.
  cv::copyMakeBorder(resized, out, static_cast<int>(*padY), static_cast<int>(*padY + 0.5f), static_cast<int>(*padX),
                     static_cast<int>(*padX + 0.5f), cv::BORDER_CONSTANT, cv::Scalar(127, 127, 127, 0));
  return out;
}

// Takes off the padding, divides by the scale and limits the corners to the picture. With scale
// 0.2167 and padY 91, the box (104, 143) of 52 x 26 in a 1920 x 1080 picture returns as (480, 240)
// of 240 x 120.
cv::Rect2d restoreBox(const cv::Rect2d& box, int cols, int rows, float scale, float padX, float padY) {
  const float x = static_cast<float>(box.x), y = static_cast<float>(box.y);
  const float w = static_cast<float>(box.width), h = static_cast<float>(box.height);
  const float x1 = std::max((x - padX) / scale, 0.f);
  const float x2 = std::min((x + w - padX) / scale, static_cast<float>(cols - 1));
  const float y1 = std::max((y - padY) / scale, 0.f);
  const float y2 = std::min((y + h - padY) / scale, static_cast<float>(rows - 1));
  return cv::Rect2d(x1, y1, x2 - x1, y2 - y1);
}

FeatureMapParser::FeatureMapParser(int classCount, int scaleIndex, float threshold, const AnchorRow& anchors)
    : scaleIndex_(scaleIndex), classCount_(classCount), threshold_(threshold), anchors_(anchors.begin(), anchors.end()) {}

// Appends one entry to each of the three lists per accepted anchor, so equal indices describe the
// same candidate and several grids can fill the same lists. Boxes are in pixels of the width x
// height network input.
void FeatureMapParser::parse(int width, int height, const FeatureMap& map, std::vector<int>& classIds,
                             std::vector<cv::Rect>& boxes, std::vector<float>& scores) const {
  // Each anchor owns a block of channels: four for the box, one for objectness, then one per
  // class. With 80 classes a block is 85 wide, and the objectness of anchor 1 is in channel 85 + 4
  // = 89.
  const int perAnchor = classCount_ + 5;
  if (map.channels() < anchorsPerCell_ * perAnchor) return;
  // This is one over the grid's stride: 1/32, 1/16 or 1/8. It turns an anchor from input pixels
  // into cells.
  const float f = static_cast<float>(1 << scaleIndex_) / 32.f;
  const int gh = map.height(), gw = map.width();
  const float W = static_cast<float>(width), H = static_cast<float>(height);
  std::vector<float> classes(classCount_);
  for (int y = 0; y < gh; ++y) {
    for (int x = 0; x < gw; ++x) {
      for (int a = 0; a < anchorsPerCell_; ++a) {
        const int base = a * perAnchor;
        const float objectness = sigmoid(map.at(0, base + 4, y, x));
        if (!(objectness >= threshold_)) continue;  // also skips NaN
        const float bx = sigmoid(map.at(0, base, y, x));
        const float by = sigmoid(map.at(0, base + 1, y, x));
        const float tw = map.at(0, base + 2, y, x);
        const float th = map.at(0, base + 3, y, x);
        for (int k = 0; k < classCount_; ++k) classes[k] = map.at(0, base + 5 + k, y, x);
        softmax(classes);
        // The first of equal probabilities wins.
        const int classId = classCount_ > 0 ? static_cast<int>(std::max_element(classes.begin(), classes.end()) -
                                                               classes.begin())
                                            : 0;
        // The product can fall below threshold_, which was tested against objectness alone: 0.6 *
        // 0.5 = 0.3 is still stored. With a single class the softmax gives 1, so it is left out.
        const float score = classCount_ > 1 ? objectness * classes[classId] : objectness;
        // The sigmoid keeps the centre inside its cell. In a 416 wide input with 13 cells, cell 6
        // with bx 0.5 gives 416 * 6.5 / 13 = 208.
        const int cx = static_cast<int>(W * ((bx + x) / gw));
        const int cy = static_cast<int>(H * ((by + y) / gh));
        // For tw 0, anchor 116 and the same 13 cells this is 416 * 116 / 32 / 13 = 116, the
        // anchor's own width.
        const int bw = static_cast<int>(W * (std::exp(tw) * anchors_[2 * a] * f / gw));
        const int bh = static_cast<int>(H * (std::exp(th) * anchors_[2 * a + 1] * f / gh));
        classIds.push_back(classId);
        boxes.emplace_back(cx - bw / 2, cy - bh / 2, bw, bh);
        scores.push_back(score);
      }
    }
  }
}

MNNYolov3Detector::MNNYolov3Detector(const std::string& modelPath, const std::string& namesPath,
                                     const AnchorTable& anchors, float scoreThreshold, float nmsThreshold,
                                     cv::Size inputSize, int device)
    : inputWidth_(inputSize.width),
      inputHeight_(inputSize.height),
      scoreThreshold_(scoreThreshold),
      nmsThreshold_(nmsThreshold) {
  // The names come first because their number fixes the channel layout that the parsers and
  // checkOutputs rely on.
  if (!readClassNames(namesPath, classNames_)) {
    CV_LOG_ERROR(NULL, "bva: cannot open the class-name file " << namesPath);
    status_ = kNoClassNames;
    return;
  }
  for (int i = 0; i < 3; ++i) {
    parsers_[i] = std::make_shared<FeatureMapParser>(static_cast<int>(classNames_.size()), i, scoreThreshold, anchors[i]);
  }
  runtime_ = std::make_shared<MNNParserDetector>();
  runtime_->process = kYolov3Process;
  status_ = loadNetwork(modelPath, device, runtime_.get());
  if (status_ == kDetectorOk) status_ = checkOutputs();
}

MNNYolov3Detector::~MNNYolov3Detector() = default;

// One run on a grey input: each output must have 3 x (classes + 5) channels
// on the grid of its stride, or decoding would read past it.
int MNNYolov3Detector::checkOutputs() {
  // The coarsest stride is 32, so a smaller side would leave that grid without cells.
  if (inputWidth_ < 32 || inputHeight_ < 32) {
    CV_LOG_ERROR(NULL, "bva: a network input of " << inputWidth_ << " x " << inputHeight_ << " is too small");
    return kNetworkUnfit;
  }
  const cv::Mat grey(inputHeight_, inputWidth_, CV_8UC3, cv::Scalar::all(127));
  std::vector<cv::Mat> outputs;
  if (runNetwork(*runtime_, grey, {kOutputNames, kOutputNames + 3}, &outputs) != 0 || outputs.size() != 3) {
    CV_LOG_ERROR(NULL, "bva: the detector network does not give the outputs feature0, feature1 and feature2");
    return kNetworkUnfit;
  }
  // 80 names need 255 channels, so a name file that does not fit the model is rejected here. A 416
  // input needs grids of 13, 26 and 52 cells.
  const int channels = 3 * (static_cast<int>(classNames_.size()) + 5);
  for (int i = 0; i < 3; ++i) {
    const MNNFeatureMap map(outputs[i]);
    const int gw = inputWidth_ / kStrides[i], gh = inputHeight_ / kStrides[i];
    if (map.channels() != channels || map.width() != gw || map.height() != gh) {
      CV_LOG_ERROR(NULL, "bva: " << kOutputNames[i] << " has " << map.channels() << " channels on " << map.width()
                                 << " x " << map.height() << " cells; " << classNames_.size() << " class names need "
                                 << channels << " on " << gw << " x " << gh);
      return kNetworkUnfit;
    }
  }
  return kDetectorOk;
}

// Outputs must arrive in the order of kOutputNames, as parsers_[i] carries the anchors and stride
// of output i.
int MNNYolov3Detector::decode(const std::vector<cv::Mat>& outputs, int width, int height, std::vector<int>& classIds,
                              std::vector<cv::Rect>& boxes, std::vector<float>& scores) const {
  if (outputs.size() != 3) return kNetworkUnfit;
  for (int i = 0; i < 3; ++i) parsers_[i]->parse(width, height, MNNFeatureMap(outputs[i]), classIds, boxes, scores);
  return kDetectorOk;
}

// Results are appended to out, which is not cleared. Without nms every decoded candidate is
// returned, even one whose score lies below scoreThreshold_.
int MNNYolov3Detector::detect(const cv::Mat& image, std::vector<Detection>& out, bool nms) {
  if (status_ != kDetectorOk) return status_;
  cv::Mat bgr;
  int rc = toBgr(image, &bgr);
  if (rc != kDetectorOk) return rc;
  float scale = 1, padX = 0, padY = 0;
  const cv::Mat input = letterbox(bgr, cv::Size(inputWidth_, inputHeight_), &scale, &padX, &padY);
  std::vector<cv::Mat> outputs;
  rc = runNetwork(*runtime_, input, {kOutputNames, kOutputNames + 3}, &outputs);
  if (rc != kDetectorOk) return rc;
  std::vector<int> classIds;
  std::vector<cv::Rect> boxes;
  std::vector<float> scores;
  rc = decode(outputs, input.cols, input.rows, classIds, boxes, scores);
  if (rc != kDetectorOk) return rc;
  std::vector<int> kept;
  if (nms) {
    // Class ids are not passed, so boxes of different classes can suppress each other. The last
    // two arguments keep the overlap threshold constant and set no limit on the number of boxes.
    cv::dnn::NMSBoxes(boxes, scores, scoreThreshold_, nmsThreshold_, kept, 1.f, 0);
  } else {
    kept.resize(boxes.size());
    for (size_t i = 0; i < kept.size(); ++i) kept[i] = static_cast<int>(i);
  }
  for (int i : kept) {
    Detection d;
    d.classId = classIds[i];
    // With an empty name list the parser reports class 0, which has no name to look up.
    if (d.classId >= 0 && d.classId < static_cast<int>(classNames_.size())) d.className = classNames_[d.classId];
    d.score = scores[i];
    d.box = restoreBox(cv::Rect2d(boxes[i]), bgr.cols, bgr.rows, scale, padX, padY);
    out.push_back(d);
  }
  return kDetectorOk;
}

}  // namespace bva
