/*
 * Reads an ONNX model into OpenCV's dnn and runs it on BGR images. loadNetwork has to succeed
 * before runNetwork, which builds the input blob with the runtime's process values; loading does
 * not set those. toBgr yields the three-channel image that imageToBlob relies on. OpenCV
 * exceptions from reading and running the network are caught here and returned as codes.
 */
#include "detection/private/network_runtime.h"

#include <fstream>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgproc.hpp>

#include "detection/detector.h"

namespace bva {

const ImageProcessConfig kYolov3Process = {{0, 0, 0}, {1 / 255.f, 1 / 255.f, 1 / 255.f}};
const ImageProcessConfig kSaliencyProcess = {{123.68f, 116.78f, 103.94f}, {0.01712f, 0.0175f, 0.01742f}};

int loadNetwork(const std::string& modelPath, int device, MNNParserDetector* runtime) {
  // Tested ahead of the parser so that an unopenable file gets its own message.
  if (!std::ifstream(modelPath, std::ios::binary)) {
    CV_LOG_ERROR(NULL, "bva: cannot open the model file " << modelPath);
    return kModelNotLoaded;
  }
  try {
    runtime->net = cv::dnn::readNetFromONNX(modelPath);
  } catch (const cv::Exception& e) {
    CV_LOG_ERROR(NULL, "bva: " << modelPath << " is not an ONNX network OpenCV reads: " << e.what());
    return kModelNotLoaded;
  }
  if (runtime->net.empty()) {
    CV_LOG_ERROR(NULL, "bva: " << modelPath << " holds no network");
    return kModelNotLoaded;
  }
  runtime->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  runtime->net.setPreferableTarget(device == 1 ? cv::dnn::DNN_TARGET_OPENCL : cv::dnn::DNN_TARGET_CPU);
  return kDetectorOk;
}

cv::Mat imageToBlob(const cv::Mat& bgr, const ImageProcessConfig& process) {
  const int sizes[4] = {1, 3, bgr.rows, bgr.cols};
  cv::Mat blob(4, sizes, CV_32F);
  cv::Mat planes[3];
  // split writes one plane per channel and there is room for three, so the image must have exactly
  // three.
  cv::split(bgr, planes);
  for (int c = 0; c < 3; ++c) {
    // RGB order: plane 2 - c of the BGR image.
    cv::Mat out(bgr.rows, bgr.cols, CV_32F, blob.ptr<float>(0, c));
    // The formula is multiplied out to value x normal - mean x normal, the scale and shift
    // convertTo takes. `out` wraps the blob's own memory and already has the right size and type,
    // so the values land in the blob.
    planes[2 - c].convertTo(out, CV_32F, process.normal[c], -process.mean[c] * process.normal[c]);
  }
  return blob;
}

int toBgr(const cv::Mat& image, cv::Mat* bgr) {
  if (image.data == nullptr || image.total() == 0 || image.dims == 0) return kEmptyImage;
  if (image.channels() == 4) {
    cv::cvtColor(image, *bgr, cv::COLOR_BGRA2BGR);
  } else if (image.channels() == 3) {
    image.copyTo(*bgr);
  } else {
    return kBadChannels;
  }
  return kDetectorOk;
}

int runNetwork(MNNParserDetector& runtime, const cv::Mat& bgr, const std::vector<std::string>& names,
               std::vector<cv::Mat>* outputs) {
  try {
    runtime.net.setInput(imageToBlob(bgr, runtime.process));
    runtime.net.forward(*outputs, names.empty() ? runtime.net.getUnconnectedOutLayersNames() : names);
  } catch (const cv::Exception& e) {
    CV_LOG_ERROR(NULL, "bva: the network run failed: " << e.what());
    outputs->clear();
    // A code of 0 would read as success, so StsError replaces it.
    return e.code != 0 ? e.code : cv::Error::StsError;
  }
  return kDetectorOk;
}

}  // namespace bva
