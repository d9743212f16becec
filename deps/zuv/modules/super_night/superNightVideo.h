#pragma once

// Night-mode enhancement of a video stream, frame by frame: a gain map
// estimated on a 160 x 90 copy of each frame (three synthetic exposures
// fused) brightens its dark regions, then the temporal denoiser smooths the
// result and releases the frames with its own delay.
//
//   zuv::superNightVideo night;
//   night.open(zuv::kComputeAuto);
//   night.setPixelFormat(zuv::kPixelYUV420);
//   night.setNoiseLevel(3.f);
//   std::vector<cv::Mat> ready;
//   for (cv::Mat frame : frames) night.run(frame, ready);       // -20 while filling
//   cv::Mat end;
//   while (night.run(end, ready).code == 0) {}                   // empty frames until -21
//
// Every frame comes back at the size of the first, in the pixel format set.

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "llog/status.h"

namespace zuv {

class superNightVideoBase;

class superNightVideo {
 public:
  superNightVideo();
  ~superNightVideo();

  // Best first: opencl where an OpenCL 2 device is present, simd, cpu.
  std::vector<int> supportedComputeTypes() const;
  // Under auto, a device that cannot be set up at the first frame leaves
  // the work to the CPU.
  Status open(int computeType);
  // BGR24, BGRA32 or YUV420; before the first frame.
  Status setPixelFormat(int format);
  // Noise level of the denoiser (at least 0.0001); before the first frame.
  Status setNoiseLevel(float level);
  // `frame` is converted in place to the working BGR picture. An empty
  // frame means the input has ended.
  Status run(cv::Mat& frame, std::vector<cv::Mat>& out);

 private:
  Status initImpl(int width, int height);
  // Under auto: the CPU class takes over the stream after a device failure.
  Status continueOnCpu(cv::Mat& frame, std::vector<cv::Mat>& out);

  std::shared_ptr<superNightVideoBase> impl;
  bool inited = false;
  bool fallBackToCpu = false;
};

}  // namespace zuv
