#pragma once

// Single-image HDR of 8-bit video frames and stills: shadows and local
// contrast are lifted from one frame, without a bracket, on the CPU or with
// OpenCL.
//
//   auto hdr = std::make_shared<zuv::singleImageHdr>();
//   hdr->open(zuv::kComputeAuto);
//   hdr->setStrength(0.3f);
//   hdr->setEffectLevel(zuv::kHdrNormal);
//   hdr->setPixelFormat(zuv::kPixelYUV420);
//   zuv::Status s = hdr->hdrVideoFrame(frame, out);   // every frame answers at once
//
// The first frame sizes the implementation; later frames must keep its size
// (-10 "size change") and its media type. With `auto`, a device that passes
// the OpenCL 2 probe but cannot be set up gives way to the CPU once.

#include <memory>

#include <opencv2/core.hpp>

#include "llog/status.h"

namespace zuv {

class singleImageHdrBase;

class singleImageHdr {
 public:
  singleImageHdr();
  ~singleImageHdr();

  // auto picks opencl when an OpenCL 2 device exists, else cpu. cpu and
  // opencl create a new, unsized implementation; others answer -3.
  Status open(int computeType);
  void setStrength(float strength);
  void setEffectLevel(int level);
  // BGR24, BGRA32 or YUV420 (I420, height x 3/2 rows); -11 before open.
  Status setPixelFormat(int format);

  // dst receives the frame in the same pixel format and size; it is left
  // untouched by every failure. -21 for an empty frame. On OpenCL a device
  // step that fails after the set-up (an upload, a launch, the wait, the
  // download) stops the frame with -1 "HDR on the OpenCL device failed at
  // <step> (error <code>)"; the next frame tries the device again.
  Status hdrImage(const cv::Mat src, cv::Mat& dst);
  Status hdrVideoFrame(const cv::Mat src, cv::Mat& dst);

  // The compute type the frames run on (after a fall-back, cpu).
  int computeType() const { return m_computeType; }

 private:
  Status process(const cv::Mat& src, cv::Mat& dst, int mediaType);
  Status sizeImplementation(const cv::Mat& src);

  std::shared_ptr<singleImageHdrBase> m_impl;
  bool m_initialised = false;
  int m_mediaType = 0;
  int m_computeType = 0;
  bool m_autoRequested = false;
  cv::Size m_size;
  float m_strength = 0.3f;
  int m_effectLevel = 0;
  int m_pixelFormat = kPixelBGR24;
};

}  // namespace zuv
