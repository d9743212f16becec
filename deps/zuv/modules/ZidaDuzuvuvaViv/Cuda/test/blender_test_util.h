/*
 * Renders one synthetic dual-fisheye frame and keeps it as packed BGR and as two planar YUV
 * layouts, so a single scene can feed blenders of different codes. inputPlanes picks the planes
 * for a code and outputPlanes allocates zeroed destinations in the same layout, after which
 * samePlanes compares two results exactly. captureLog and capturedLog bracket the calls whose log
 * text is checked and have to be used in pairs.
 */
#pragma once

// Generated dual-fisheye frames and their planes for the CUDA blender tests.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "generator/camera_rig.h"
#include "generator/scene.h"

namespace cudatest {

struct Footage {
  std::string offset;
  cv::Mat bgr;                     // side-by-side frame
  std::vector<cv::Mat> nv12;       // Y, interleaved UV
  std::vector<cv::Mat> yuv420p;    // Y, U, V
};

inline Footage makeFootage(int frameHeight, int lensType) {
  const korv::LensRig rig = korv::MakeRig(frameHeight, lensType, 3, 5);
  Footage f;
  f.offset = rig.OffsetText();
  const cv::Mat scene = korv::MakeScene(512, 256, 11);
  f.bgr = korv::FisheyeRenderer(rig).Render(scene, cv::Matx33d::eye());
  cv::Mat yuv;
  cv::cvtColor(f.bgr, yuv, cv::COLOR_BGR2YUV);
  std::vector<cv::Mat> planes;
  cv::split(yuv, planes);
  cv::Mat u, v, uv;
  cv::resize(planes[1], u, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
  cv::resize(planes[2], v, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
  cv::merge(std::vector<cv::Mat>{u, v}, uv);
  // Both lists hold headers onto the same Y data, so a write through one layout would show in the
  // other.
  f.nv12 = {planes[0], uv};
  f.yuv420p = {planes[0], u, v};
  return f;
}

// Output planes of a W x H panorama for the frame's layout.
inline std::vector<cv::Mat> outputPlanes(int code, int W, int H) {
  // Codes here are the CPU ones: 0 and 4 are matched, and any other value gets three planes.
  if (code == 0) return {cv::Mat(H, W, CV_8UC3, cv::Scalar::all(0))};
  if (code == 4) return {cv::Mat(H, W, CV_8UC1, cv::Scalar(0)), cv::Mat(H / 2, W / 2, CV_8UC2, cv::Scalar::all(0))};
  return {cv::Mat(H, W, CV_8UC1, cv::Scalar(0)), cv::Mat(H / 2, W / 2, CV_8UC1, cv::Scalar(0)),
          cv::Mat(H / 2, W / 2, CV_8UC1, cv::Scalar(0))};
}

inline std::vector<cv::Mat> inputPlanes(const Footage& f, int code) {
  if (code == 0) return {f.bgr};
  return code == 4 ? f.nv12 : f.yuv420p;
}

inline bool samePlanes(const std::vector<cv::Mat>& a, const std::vector<cv::Mat>& b) {
  if (a.size() != b.size()) return false;
  // Size and type go first because cv::norm throws on images that do not match.
  for (size_t k = 0; k < a.size(); ++k)
    if (a[k].size() != b[k].size() || a[k].type() != b[k].type() || cv::norm(a[k], b[k], cv::NORM_INF) != 0)
      return false;
  return true;
}

inline void captureLog() {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
}
inline std::string capturedLog() {
  std::string out = testing::internal::GetCapturedStdout();
  return out + testing::internal::GetCapturedStderr();
}

}  // namespace cudatest
