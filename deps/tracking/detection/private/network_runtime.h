#pragma once

// The network runtime a neural detector owns: the network OpenCV's dnn read
// from the model file and the conversion of a BGR image into its input.

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

namespace bva {

// How an 8-bit BGR image becomes the network's input: converted to RGB,
// then (value - mean) x normal per channel (RGB order), in one NCHW float
// blob of batch 1.
struct ImageProcessConfig {
  cv::Vec3f mean;
  cv::Vec3f normal;
};

// The YOLOv3 detector's: RGB values divided by 255.
extern const ImageProcessConfig kYolov3Process;
// The saliency detector's: RGB with the usual per-channel means taken out and scaled.
extern const ImageProcessConfig kSaliencyProcess;

// The detector's network (ONNX through OpenCV's dnn) and its image process.
struct MNNParserDetector {
  cv::dnn::Net net;
  ImageProcessConfig process;
};
struct MNNParserSaliencyDetector : MNNParserDetector {};

// Reads the model; device 1 runs it through OpenCL, any other on the CPU.
// 0, or kModelNotLoaded with an error line when the file is missing or not
// a network OpenCV reads.
int loadNetwork(const std::string& modelPath, int device, MNNParserDetector* runtime);

// The input blob (1 x 3 x rows x cols) of a BGR image.
cv::Mat imageToBlob(const cv::Mat& bgr, const ImageProcessConfig& process);

// The image as 3-channel BGR: a copy of a BGR image, BGRA converted.
// kEmptyImage or kBadChannels when it is neither.
int toBgr(const cv::Mat& image, cv::Mat* bgr);

// Runs the network on a BGR image and fetches the named outputs (none named:
// every output the network ends in). 0, or the code of the OpenCV exception
// the run raised (negative).
int runNetwork(MNNParserDetector& runtime, const cv::Mat& bgr, const std::vector<std::string>& names,
               std::vector<cv::Mat>* outputs);

}  // namespace bva
