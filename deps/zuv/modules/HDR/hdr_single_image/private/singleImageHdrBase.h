#pragma once

// The working-size analysis shared by the CPU and OpenCL implementations:
// a grey copy of 480 pixels on its longer side, two brighter exposures of it
// (arctangent curve, detail boost), their Laplacian-pyramid fusion and the
// full-frame conversions in and out of the pixel format.

#include <array>

#include <opencv2/core.hpp>

#include "HDR/mbb_hdr/hdr_tone.h"
#include "llog/status.h"

namespace zuv {

// 480 on the longer side, each side rounded and then made even.
cv::Size singleImageHdrWorkingSize(int width, int height);

class singleImageHdrBase {
 public:
  virtual ~singleImageHdrBase() = default;

  // Sizes the working members for a working size (the derived inits pass it).
  virtual Status init(int width, int height);
  virtual Status hdrImage(const cv::Mat& src, cv::Mat& dst) = 0;
  virtual Status hdrVideoFrame(const cv::Mat& src, cv::Mat& dst) = 0;

  Status setPixelFormat(int format);
  void setStrength(float strength) { m_strength = strength; }
  void setEffectLevel(int level) { m_effectLevel = level; }
  int pixelFormat() const { return m_pixelFormat; }

  // The working-size pipeline on one frame (src empty: rerun on the planes kept).
  void step1(const cv::Mat& src);

  const cv::Mat& frame() const { return m_frame; }
  const cv::Mat& plane(int k) const { return m_planes[k]; }
  const cv::Mat& weight(int k) const { return m_weights[k]; }
  const cv::Mat& fused() const { return m_fused; }
  const std::array<int, 256>& curveTable() const { return m_curveTable; }

 protected:
  // frame = src as BGR; plane 0 = its grey at the working size.
  void convertInput(const cv::Mat& src);
  // Plane 1 (tone curve) and plane 2 (detail boost) from plane 0.
  void makeExposures();
  void applyAtanCurve();
  void guidedEnhance();
  void computeWeights();
  void pyramidFusion();
  void normalizeFused();
  void blendEnhanced();
  void convertToPixelFormat(const cv::Mat& bgr, cv::Mat& dst) const;

  cv::Mat m_fused;
  cv::Mat m_planes[3];
  cv::Mat m_frame;
  cv::Mat m_weights[3];
  std::array<std::array<float, 256>, 3> m_curves{};
  float m_strength = 0.3f;
  float m_outputWeight = 1.0f;
  int m_pixelFormat = kPixelBGR24;
  int m_effectLevel = kHdrNormal;
  std::array<int, 256> m_curveTable{};
  DetailBoostPlanes m_boost;
};

}  // namespace zuv
