#pragma once

// Temporal denoising of a video stream, or of a burst of still images.
// Neighbouring frames are aligned to a reference by dense optical flow on
// downscaled luma; the reference luma becomes a per-pixel weighted mean of
// the aligned frames, the weights falling with the grey-level difference.
// Chroma is the reference's.
//
//   zuv::sequenceDenoise denoiser;
//   denoiser.open(zuv::kComputeAuto);
//   denoiser.setPixelFormat(zuv::kPixelYUV420);
//   denoiser.setNoiseLevel(6.f);
//   std::vector<cv::Mat> ready;
//   for (const cv::Mat& frame : frames) denoiser.denoiseVideoFrame(frame, ready);  // -20 while filling
//   while (denoiser.denoiseVideoFrame(cv::Mat(), ready).code == 0) {}              // flush, then -21
//
// Over a stream, exactly one frame comes back for every frame fed, in order.
// Every frame must have the size of the first (else -10 "frame size change").

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "llog/status.h"

namespace zuv {

class sequenceDenoiseBase;

class sequenceDenoise {
 public:
  sequenceDenoise();
  ~sequenceDenoise();

  // The compute types this machine serves, best first: opencl where an
  // OpenCL 2 device is present, then simd and cpu.
  std::vector<int> supportedComputeTypes() const;
  // 0 (auto) takes the first supported type; cpu and simd run on the CPU,
  // opencl on the device (windows of 5, 7, 8 or 9 frames); others answer
  // -3. Under auto, a device that cannot be set up at the first frame, or
  // that fails on a video frame, leaves the work to the CPU.
  Status open(int computeType);

  // Take effect at the first frame or image set (ignored before open; a
  // frame count below 1 is ignored).
  void setNoiseLevel(float level);
  void setFlowScale(float scale);
  void setFrameCount(int count);
  // BGR24, BGRA32 or YUV420 (I420 in one plane of 3/2 the picture height).
  Status setPixelFormat(int format);

  // `out` is cleared, then receives the frames that became ready, oldest
  // first. An empty frame ends the stream.
  Status denoiseVideoFrame(const cv::Mat& frame, std::vector<cv::Mat>& out);
  // Denoises images[reference] with all the others; the images are released
  // as they are taken in. One image set per object.
  Status denoiseImage(std::vector<cv::Mat>& images, unsigned reference, cv::Mat& out);

 private:
  Status initImpl(int width, int height, int mediaType);
  std::shared_ptr<sequenceDenoiseBase> cpuTwin() const;
  // Under auto: the CPU class takes over the stream after a device failure.
  Status continueOnCpu(const cv::Mat& frame, std::vector<cv::Mat>& out);

  std::shared_ptr<sequenceDenoiseBase> impl;
  bool inited = false;
  bool fallBackToCpu = false;
  int mediaType = 0;
};

}  // namespace zuv
