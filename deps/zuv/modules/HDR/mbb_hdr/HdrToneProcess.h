#pragma once

// Brightens and locally re-contrasts one 8-bit BGR frame, keeping its size
// and the ratios between its colour channels.
//
//   zuv::HdrToneProcess tone;
//   cv::Mat out;
//   tone.process(frame, out);   // CV_8UC3 of frame's size
//
// The analysis runs on a grey copy of 480 pixels on its longer side: the
// plain grey, the grey through a mean-adaptive arctangent curve and a
// detail-boosted grey are fused with well-exposedness weights; the fused
// luminance L is enlarged to the frame and each channel becomes
// (L + 1) * in / (g + 1), g the enlarged grey.

#include <array>

#include <opencv2/core.hpp>

#include "HDR/mbb_hdr/hdr_tone.h"
#include "fusion/FusionContext.h"

namespace zuv {

class HdrToneProcess {
 public:
  HdrToneProcess();
  ~HdrToneProcess();

  // input: non-empty CV_8UC3. Anything else prints
  // "error input,image must be 3 channel and 8 bit image!" to standard
  // output and leaves `output` untouched.
  void process(const cv::Mat& input, cv::Mat& output);

  // The working size of a frame: 480 on the longer side (area resize factor).
  static cv::Size workingSize(cv::Size frame);

  // Tables and planes of the last call, for inspection.
  const std::array<int, 256>& curveTable() const { return m_curve; }
  const cv::Mat& workingGrey() const { return m_grey; }
  const cv::Mat& curveCandidate() const { return m_curveGrey; }
  const cv::Mat& detailCandidate() const { return m_detailGrey; }
  const cv::Mat& luminance() const { return m_luminance; }
  const cv::Mat& weight(int k) const { return m_weights[k]; }

 private:
  void buildToneCurve();
  void enhanceDetail();
  void computeFusionWeights();
  void fuseCandidates();
  void restoreColour();

  FusionContext m_fusion;
  float m_weightCentre = 0.5f;
  float m_weightWidth = 0.25f;
  float m_ratioOffset = 1.0f;

  cv::Mat m_input;
  cv::Mat m_working;
  cv::Mat m_grey;        // G
  cv::Mat m_curveGrey;   // C
  cv::Mat m_detailGrey;  // E
  cv::Mat m_weights[3];
  cv::Mat m_luminance;   // L
  cv::Mat m_bigGrey;     // g
  cv::Mat m_output;

  std::array<int, 256> m_curve{};
  std::array<float, 256> m_tableA{};
  std::array<float, 256> m_tableB{};
  DetailBoostPlanes m_boost;
};

}  // namespace zuv
