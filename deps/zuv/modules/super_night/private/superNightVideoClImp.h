#pragma once

// The device side of night-mode video: a session with an out-of-order
// queue, the three colour planes of a frame and its gain map in, the three
// brightened planes out, and the kernel "brightnessAdjustmentTaskKernel"
// launched once per plane.
//
// Images lie over SVM (or imported host) storage where the device makes
// images over buffers; elsewhere they are plain device images with blocking
// copies (oclUtils::PlaneAccess). Each launch waits for the uploads of its
// plane and of the gain map, the download for the three launches. Results:
// 0, else an OpenCL code or -1 after one error line.

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "hpc/opencl/oclSession.h"
#include "hpc/opencl/oclUtils.h"

namespace zuv {

class superNightVideoClImp : public oclSession {
 public:
  superNightVideoClImp() = default;
  ~superNightVideoClImp();

  int32_t init(int width, int height, int, int);
  // frame: 8-bit BGR, gainMap: float, both continuous and width x height.
  int32_t uploadBrightnessAdjustmentTaskTextures(const cv::Mat& frame, const cv::Mat& gainMap);
  int32_t execBrightnessAdjustmentTask(int channel, float strength);
  int32_t initBrightnessAdjustmentTaskKernel(int channel, float strength);
  int32_t waitCompleted();
  int32_t downloadBrightnessAdjustmentTaskTextures(cv::Mat& frame);
  void releaseImages();

  // Debugging copies of three plane records into one BGR matrix (`bgr` must
  // already hold height x width x 3 bytes for the first).
  int32_t downloadSvmImg(const std::vector<oclUtils::MemDesc>& planes, cv::Mat& bgr);
  int32_t downloadDeviceImg(const std::vector<oclUtils::MemDesc>& planes, cv::Mat& bgr);
  // The record's pixels, packed, into `host`.
  int32_t dumpSingleDeviceImg(const oclUtils::MemDesc& desc, std::vector<uint8_t>& host);

  // The constant of the brightness law for `strength`.
  static float pedestal(float strength) { return (1.f - strength) * 255.f / strength; }

  int width = 0, height = 0;
  std::vector<oclUtils::MemDesc> inImgs;
  oclUtils::MemDesc gainMapImg;
  std::vector<oclUtils::MemDesc> outImgs;
  cl_sampler sampler = nullptr;
  cl_sampler normalizedSampler = nullptr;
  bool svmImages = true;

 private:
  void releaseEvents(std::vector<cl_event>& events);
  int32_t interleave(const std::vector<oclUtils::MemDesc>& planes, cv::Mat& bgr, cl_uint waitCount,
                     const cl_event* waitList);
  // Unmaps of the last upload (per plane, then the gain map) and the
  // launches of the last frame.
  std::vector<cl_event> planeReady = std::vector<cl_event>(3, nullptr);
  cl_event gainReady = nullptr;
  std::vector<cl_event> launches;
};

}  // namespace zuv
